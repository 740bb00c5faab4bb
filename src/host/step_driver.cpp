// Task 2 of the task call: the host's values in the model's convention, one stress update for the
// whole increment, and sub-steps when it fails.
#include "host/step_driver.h"

#include <cmath>
#include <type_traits>

#include "host/fields.h"
#include "host/flag.h"
#include "host/model_parameters.h"
#include "numerics/elementary.h"

namespace permalith {

constinit stress_update_fn stress_update_routine = model::stress_update;
static_assert(std::is_trivially_default_constructible_v<decltype(stress_update_routine)> &&
              std::is_trivially_destructible_v<decltype(stress_update_routine)>);

namespace {

// Each division makes the sub-steps still to do five times as many: at every failure, until the
// sub-step limit that the failure set is passed.
constexpr std::int32_t division_factor = 5;

// The increments of the whole step, or the current shares of them.
struct increments {
  double d[6];  // strain, compression-positive
  double ds;    // suction
  double dT;    // temperature
  double du;    // liquid fraction
};

// The last accepted state of the point, from which the next sub-step starts.
struct running_state {
  double stress[6];
  double PY;
  double Sseg;
  double e;
  double suction;
  double temperature;
  double liquid_fraction;
};

// The (sub)step's own values: the increments, the end values and the state it starts from.
void set_step(const increments& step, const double& suction, const double& liquid_fraction,
              const double& temperature, const double* stress_start, const double& PY, const double& Sseg,
              const double& void_ratio, model::stress_update_input& in) noexcept {
  for (int j = 0; j < 6; ++j) in.strain_increment[j] = step.d[j];
  in.suction_increment = step.ds;
  in.suction = suction;
  in.ice_weight = 1.0 - liquid_fraction;
  in.temperature = temperature;
  for (int j = 0; j < 6; ++j) in.stress_start[j] = stress_start[j];
  in.P_star_Y0_start = PY;
  in.S_seg_start = Sseg;
  in.void_ratio = void_ratio;
}

// The sub-steps still to do, end - i + 1, become five times as many, numbered on from i.
void divide(std::int32_t& end, const std::int32_t& i, std::int32_t& abort_code, increments& share) noexcept {
  end = division_factor * (end - i + 1) + i - 1;
  abort_code = model::failure_codes::success;
  for (int j = 0; j < 6; ++j) share.d[j] = share.d[j] / division_factor;
  share.ds = share.ds / division_factor;
  share.dT = share.dT / division_factor;
  share.du = share.du / division_factor;
}

void write_results(const model::stress_update_output& out, const double& void_ratio, std::int32_t flag,
                   double* stress_end, double* state_end) noexcept {
  for (int j = 0; j < 6; ++j) stress_end[j] = -out.stress_end[j];
  state_end[state_var::P_star_Y0] = -out.P_star_Y0_end;
  state_end[state_var::S_seg] = out.S_seg_end;
  state_end[state_var::e_0] = void_ratio;
  state_end[state_var::Flag] = static_cast<double>(flag);
}

// The whole step as the host gives it, in the model's signs: its increments, the state it starts from,
// its end values and the point's Flag.
struct step_start {
  increments whole;
  running_state start;
  double suction;
  double temperature;
  double liquid_fraction;
  std::int32_t flag;
};

// Reads everything the step needs from the host's arrays, before anything is written, so that the host
// may pass one array for a start and an end value.
step_start start_of_step(const double* point_vars, const double* state_start,
                         const double* strain_increment) noexcept {
  step_start s;
  for (int j = 0; j < 6; ++j) s.whole.d[j] = -strain_increment[j];
  for (int j = 0; j < 6; ++j) s.start.stress[j] = -point_vars[point_var::stress_start + j];
  s.start.PY = -state_start[state_var::P_star_Y0];
  s.start.Sseg = state_start[state_var::S_seg];
  s.start.e = state_start[state_var::e_0];
  s.start.suction = point_vars[point_var::suction_start];
  s.start.temperature = point_vars[point_var::temperature_start];
  s.start.liquid_fraction = point_vars[point_var::liquid_fraction_start];
  s.flag = flag_integer_part(state_start[state_var::Flag]);
  s.suction = point_vars[point_var::suction];
  s.temperature = point_vars[point_var::temperature];
  s.liquid_fraction = point_vars[point_var::liquid_fraction];
  s.whole.ds = s.suction - s.start.suction;
  s.whole.dT = s.temperature - s.start.temperature;
  s.whole.du = s.liquid_fraction - s.start.liquid_fraction;
  return s;
}

// After the whole step failed: sub-steps from the state at the start of the step, each carrying the
// last accepted state on, divided five times finer at every failure until a failure past the sub-step
// limit ends the task.
void sub_steps(const step_start& s, model::stress_update_input& in, model::stress_update_output& out,
               double* stress_end, double* state_end, std::int32_t& yield_mode, std::int32_t& abort_code) {
  increments share = s.whole;
  running_state running = s.start;
  std::int32_t i = 1;
  std::int32_t end = 1;
  divide(end, i, abort_code, share);
  for (;;) {
    const double suction_i = running.suction + share.ds;
    const double temperature_i = running.temperature + share.dT;
    const double liquid_fraction_i = running.liquid_fraction + share.du;
    set_step(share, suction_i, liquid_fraction_i, temperature_i, running.stress, running.PY, running.Sseg,
             void_ratio_after(running.e, share.d), in);
    stress_update_routine(in, out, yield_mode, abort_code);
    if (abort_code == model::failure_codes::success) {
      for (int j = 0; j < 6; ++j) running.stress[j] = out.stress_end[j];
      running.PY = out.P_star_Y0_end;
      running.Sseg = out.S_seg_end;
      running.e = in.void_ratio;
      running.suction = suction_i;
      running.temperature = temperature_i;
      running.liquid_fraction = liquid_fraction_i;
      i = i + 1;
      if (i > end) {
        write_results(out, in.void_ratio, s.flag, stress_end, state_end);
        return;
      }
      continue;
    }
    if (end > model::substep_limit) {
      abort_code = abort_code + abort_codes::failure_offset;
      return;
    }
    divide(end, i, abort_code, share);
  }
}

// The whole step in one stress update, or in sub-steps where that fails.
void integrate_step(const double* Props, const double* point_vars, const double* state_start,
                    const double* strain_increment, double* stress_end, double* state_end,
                    std::int32_t& yield_mode, std::int32_t& abort_code) {
  model::stress_update_input in;
  set_stress_update_parameters(Props, in);
  const step_start s = start_of_step(point_vars, state_start, strain_increment);
  model::stress_update_output out;
  set_step(s.whole, s.suction, s.liquid_fraction, s.temperature, s.start.stress, s.start.PY, s.start.Sseg,
           void_ratio_after(s.start.e, s.whole.d), in);
  stress_update_routine(in, out, yield_mode, abort_code);
  if (abort_code == model::failure_codes::success) {
    write_results(out, in.void_ratio, s.flag, stress_end, state_end);
    return;
  }
  sub_steps(s, in, out, stress_end, state_end, yield_mode, abort_code);
}

}  // namespace

void set_stress_update_parameters(const double* Props, model::stress_update_input& in) noexcept {
  set_shared_parameters(Props, in);
  in.G_0 = Props[prop::G_0];
  in.gamma = Props[prop::gamma];
  in.lambda_s = Props[prop::lambda_s];
  in.kappa_s = Props[prop::kappa_s];
}

double void_ratio_after(const double& e, const double* d) noexcept {
  const double n = e / (1.0 + e);
  const double n_after = 1.0 - (1.0 - n) * numerics::exp((d[0] + d[1]) + d[2]);
  return n_after / (1.0 - n_after);
}

void step_driver_task(const double* Props, const double* point_vars, const double* state_start,
                      const double* strain_increment, double* stress_end, double* state_end,
                      std::int32_t& yield_mode, std::int32_t& abort_code) noexcept {
  try {
    integrate_step(Props, point_vars, state_start, strain_increment, stress_end, state_end, yield_mode,
                   abort_code);
  } catch (...) {
    // The outputs are written only once the last stress update has succeeded, so they still hold
    // what the host passed.
    abort_code = abort_codes::internal_error;
  }
}

}  // namespace permalith
