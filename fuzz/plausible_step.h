// Task 2 for the fuzz targets, with the checks that hold for every call, and the ranges of a plausible
// step of frozen soil (host units and signs) within which a success must be finite throughout.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "host/fields.h"
#include "host/step_driver.h"

namespace permalith::fuzzing {

// The host's values of one task-2 call.
struct host_values {
  std::array<double, prop::array_length> Props;
  std::array<double, point_var::array_length> point_vars;
  std::array<double, state_var::count> state_start;
  std::array<double, 6> strain_increment;
};

struct range {
  double low;
  double high;
  bool contains(double x) const { return x >= low && x <= high; }  // false for NaN
};

// Parameters that enter task 2, and their plausible ranges (kPa, degrees Celsius).
struct parameter_range {
  int index;
  range values;
};
inline constexpr parameter_range parameter_ranges[] = {
    {prop::T_Ref, {-20.0, 20.0}},   {prop::E_fRef, {1e4, 1e7}},    {prop::E_fIncr, {0.0, 1e5}},
    {prop::nu_f, {0.0, 0.45}},      {prop::G_0, {10.0, 1e6}},      {prop::kappa_0, {1e-3, 0.2}},
    {prop::p_star_c, {-1e3, -1.0}}, {prop::lambda_0, {2e-3, 1.0}}, {prop::gamma, {0.0, 4.0}},
    {prop::k_t, {0.0, 1.0}},        {prop::M, {0.3, 2.5}},         {prop::lambda_s, {1e-3, 0.5}},
    {prop::kappa_s, {0.0, 0.2}},    {prop::r, {0.05, 1.0}},        {prop::beta, {0.0, 0.05}},
    {prop::m, {0.0, 4.0}},          {prop::P_at, {-110.0, -90.0}},
};

inline constexpr range stress_range{-1e4, 1e4};
inline constexpr range liquid_fraction_range{0.0, 1.0};
inline constexpr range temperature_range{-30.0, 0.0};
inline constexpr range suction_range{0.0, 1e4};
inline constexpr range P_star_Y0_range{-1e4, -1.0};
inline constexpr range S_seg_range{1.0, 1e4};
inline constexpr range void_ratio_range{0.2, 3.0};
inline constexpr range strain_range{-1e-2, 1e-2};

// Within the ranges, with plastic hardening left some range (lambda_0 at least 1.05 kappa_0) and an ice
// modulus that stays positive at the step's temperatures.
inline bool plausible(const host_values& v) {
  for (const parameter_range& p : parameter_ranges) {
    if (!p.values.contains(v.Props[p.index])) return false;
  }
  if (!(v.Props[prop::lambda_0] >= 1.05 * v.Props[prop::kappa_0])) return false;
  for (int i = 0; i < 6; ++i) {
    if (!stress_range.contains(v.point_vars[point_var::stress_start + i])) return false;
    if (!strain_range.contains(v.strain_increment[i])) return false;
  }
  for (const int k : {+point_var::liquid_fraction, +point_var::liquid_fraction_start}) {
    if (!liquid_fraction_range.contains(v.point_vars[k])) return false;
  }
  for (const int k : {+point_var::temperature, +point_var::temperature_start}) {
    if (!temperature_range.contains(v.point_vars[k])) return false;
    const double E_f =
        v.Props[prop::E_fRef] - (v.point_vars[k] - v.Props[prop::T_Ref]) * v.Props[prop::E_fIncr];
    if (!(E_f > 0.0)) return false;
  }
  for (const int k : {+point_var::suction, +point_var::suction_start}) {
    if (!suction_range.contains(v.point_vars[k])) return false;
  }
  return P_star_Y0_range.contains(v.state_start[state_var::P_star_Y0]) &&
         S_seg_range.contains(v.state_start[state_var::S_seg]) &&
         void_ratio_range.contains(v.state_start[state_var::e_0]);
}

// Task 2 on the values, its outputs starting as a value that it never writes; aborts on a code that it
// does not know, and on a failed step that wrote an output.
struct task_2_result {
  static constexpr double unwritten = -9999.25;
  std::array<double, 6> stress_end;
  std::array<double, state_var::count> state_end;
  std::int32_t yield_mode = -1;
  std::int32_t abort_code = abort_codes::none;
};

inline task_2_result run_task_2(const host_values& v) {
  task_2_result r;
  r.stress_end.fill(task_2_result::unwritten);
  r.state_end.fill(task_2_result::unwritten);
  step_driver_task(v.Props.data(), v.point_vars.data(), v.state_start.data(), v.strain_increment.data(),
                   r.stress_end.data(), r.state_end.data(), r.yield_mode, r.abort_code);
  const std::int32_t code = r.abort_code;
  const bool known_code = code == abort_codes::none || code == abort_codes::yield_set_unsolved ||
                          code == abort_codes::negative_multiplier || code == abort_codes::seg_set_unsolved ||
                          code == abort_codes::coupled_set_unsolved;
  if (!known_code || r.yield_mode < model::yield_modes::elastic || r.yield_mode > model::yield_modes::both) {
    std::abort();
  }
  if (code != abort_codes::none) {
    for (const double x : r.stress_end) {
      if (x != task_2_result::unwritten) std::abort();
    }
    for (const double x : r.state_end) {
      if (x != task_2_result::unwritten) std::abort();
    }
  }
  return r;
}

// A successful step of plausible values: every output finite.
inline void check_plausible_success(const task_2_result& r) {
  if (r.abort_code != abort_codes::none) return;
  for (const double x : r.stress_end) {
    if (!std::isfinite(x)) std::abort();
  }
  for (const double x : r.state_end) {
    if (!std::isfinite(x)) std::abort();
  }
}

}  // namespace permalith::fuzzing
