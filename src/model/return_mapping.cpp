// The return mapping: the records of the equation sets, the solve and its acceptance, the threshold
// update after a yield-surface step, and the passes on the coupled, suction-threshold and yield sets.
#include "model/return_mapping.h"

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

#include "model/coupled_set.h"
#include "model/equation_set_terms.h"
#include "model/seg_set.h"
#include "model/yield_set.h"
#include "model/yield_surface.h"
#include "numerics/dense.h"
#include "numerics/elementary.h"

namespace permalith::model {

constinit std::int32_t substep_limit = 0;
static_assert(std::is_trivially_default_constructible_v<decltype(substep_limit)> &&
              std::is_trivially_destructible_v<decltype(substep_limit)>);

namespace {

constexpr double largest_accepted_ratio = 0.01;

using namespace failure_codes;

// F at a stress for a P_star_Y0, with the step's suction, kappa_eff, beta and ice weight: the exponent
// of p0 and the ice factor C are those of the step's surface.
double F_at(const double* stress, const double& P_star_Y0, const stress_update_input& in,
            const step_quantities& q) noexcept {
  const double p0 = yield_surface_size_of_exponent(q.pc, P_star_Y0, q.surface.a);
  return yield_function_of_size(stress, p0, q.surface.C, q.s, in.k_t, in.M);
}

// What the return mapping carries from pass to pass.
struct pass_state {
  equation_set active_set;
  double trial_stress[6];
  double suction_increment_in_use;
  double P;
  double S;
};

// The fields that the yield and coupled records share, under the same names.
template <class Record>
void fill_surface_fields(Record& b, const stress_update_input& in, const step_quantities& q,
                         const double* trial_stress, const double& P) noexcept {
  copy_stress(trial_stress, b.trial_stress);
  for (int k = 0; k < 36; ++k) b.stiffness[k] = q.D[k];
  b.suction = q.s;
  b.kappa_s_liquid = q.kappa_s_liquid;
  b.void_ratio = q.e;
  b.one_atm = one_atm;
  b.k_t = in.k_t;
  b.M = in.M;
  b.p_star_c = q.pc;
  b.P_star_Y0_start = P;
  b.lambda_0 = in.lambda_0;
  b.gamma = in.gamma;
  b.kappa_eff = q.kappa_eff;
  b.r = in.r;
  b.beta = q.beta;
  b.ice_weight = q.w;
  b.kappa_0 = in.kappa_0;
  b.m = in.m;
}

// The four solve functions of an equation set: they rely on the fill just before the solve and on the
// solver's clearing of J.
struct set_functions {
  numerics::residual_fn residual;
  numerics::jacobian_fn jacobian;
  numerics::residual_fn_b residual_b;
  numerics::jacobian_fn_b jacobian_b;
};

constexpr set_functions yield_functions{yield_solve_residual, yield_solve_jacobian, yield_solve_residual_b,
                                        yield_solve_jacobian_b};
constexpr set_functions seg_functions{seg_solve_residual, seg_solve_jacobian, seg_solve_residual_b,
                                      seg_solve_jacobian_b};
constexpr set_functions coupled_functions{coupled_solve_residual, coupled_solve_jacobian,
                                          coupled_solve_residual_b, coupled_solve_jacobian_b};

// newton_solve from x0, judged by the set's own residual at its solution (the last residual of the
// solve, whose sum of squares the report carries); when rejected, the same Newton algorithm from the
// same x0 through interface B, judged by its residual_ssq. True when one of the two is accepted; x
// then holds it.
// Either solve counts only when it settled: a solve that ran out of iterations far from a root can
// still show a small ratio, its multipliers having run away with the norm of x.
template <std::size_t n>
bool solve(const set_functions& set, const std::array<double, n>& x0, std::array<double, n>& x) {
  static constexpr std::int32_t size = n;
  const numerics::const_vector_view start{x0.data(), size};
  numerics::solve_report report;
  numerics::newton_solve(set.residual, set.jacobian, {x.data(), size}, std::nullopt, start, &report);
  if (solve_settled(report) && solution_accepted(report.residual_ssq, x.data(), size)) return true;
  double residual_ssq;
  numerics::newton_solve_b(set.residual_b, set.jacobian_b, {x.data(), size}, std::nullopt, start,
                           &residual_ssq, &report);
  return solve_settled(report) && solution_accepted(residual_ssq, x.data(), size);
}

void fail(std::int32_t code, std::int32_t limit, std::int32_t& failure_code) noexcept {
  failure_code = code;
  substep_limit = limit;
}

// The update of the suction threshold after a return to the yield surface with the plastic
// multiplier dl: the plastic volumetric strain dl * tr n carries S_seg + one_atm along
// exponentially, scaled by how far the suction stands below the threshold; S_seg_end is never
// below one atmosphere or the suction.
double threshold_after_yield(const stress_update_input& in, const step_quantities& q, const double& S,
                             const double* n, const double& dl) noexcept {
  const double dev = (dl * n[0] + dl * n[1]) + dl * n[2];
  const double a = (-dev) * ((1.0 + q.e) / (q.kappa_s_liquid + in.lambda_s)) * (1.0 - q.s / S);
  const double v = (S + one_atm) * numerics::exp(a) - one_atm;
  const double t = q.s > v ? q.s : v;
  return one_atm > t ? one_atm : t;
}

// The stress, P_star_Y0 and S_seg of a pass all finite.
bool results_finite(const stress_update_output& out) noexcept {
  for (const double& component : out.stress_end) {
    if (!std::isfinite(component)) return false;
  }
  return std::isfinite(out.S_seg_end) && std::isfinite(out.P_star_Y0_end);
}

// The seg set's state before its consistency test: finite throughout, and a yield surface that has
// not collapsed to no size from one that had a size.
bool seg_result_sound(const stress_update_output& out, const double& P) noexcept {
  return results_finite(out) && !(out.P_star_Y0_end == 0.0 && P != 0.0);
}

// The start of a solve of the yield or coupled set: the pass's trial stress and P_star_Y0, every other
// unknown 0.
template <std::size_t n>
std::array<double, n> start_on_the_surface(const pass_state& p) noexcept {
  std::array<double, n> x0{};
  copy_stress(p.trial_stress, &x0[set_terms::layout::stress]);
  x0[set_terms::layout::P_star_Y0] = p.P;
  return x0;
}

// What a pass leaves: another pass, or the end of the call (results scaled, or a failure).
enum class after_pass { next_pass, done };

struct pass_context {
  const stress_update_input& in;
  const step_quantities& q;
  const mechanism_selection& sel;
  stress_update_output& out;
  std::int32_t& yield_mode;
  std::int32_t& failure_code;
};

// The end of a pass on its results: scaled to host units, where a value that the scaling carries past
// the largest double is no result either, and the pass's set fails with its code.
after_pass end_with_results(const pass_context& c, std::int32_t failure_if_not_finite) noexcept {
  scale_to_host_units(c.out, c.q.U);
  if (!results_finite(c.out)) fail(failure_if_not_finite, substep_limit_after_failure, c.failure_code);
  return after_pass::done;
}

// The size p0(s) = pc (P_star_Y0 / pc)^a of the yield surface grows with P_star_Y0 only for a
// positive, finite exponent a = (lambda_0 - kappa_eff) / (lambda(s) - kappa_eff). Where lambda(s) and
// lambda_0 lie on different sides of kappa_eff (lambda(s) fallen below it at a high suction, or risen
// above lambda_0 past an elastic compressibility that ice has raised), a is negative and the surface
// shrinks as P_star_Y0 grows: the sets on the surface then have roots with the stress collapsed under
// a compression, which are no result. The yield and coupled sets fail there without a solve, as they
// do where lambda(s) equals kappa_eff and a is infinite or NaN.
bool surface_hardens(const step_quantities& q) noexcept {
  return q.surface.a > 0.0 && q.surface.a < std::numeric_limits<double>::infinity();
}

after_pass coupled_pass(const pass_context& c, pass_state& p) {
  using namespace coupled_set;
  if (!surface_hardens(c.q)) {
    fail(coupled_set_unsolved, substep_limit_after_failure, c.failure_code);
    return after_pass::done;
  }
  fill_coupled_block(c.in, c.q, p.trial_stress, p.P, p.S);
  std::array<double, size> x0 = start_on_the_surface<size>(p);
  x0[S_seg] = p.S;
  std::array<double, size> x;
  if (!solve(coupled_functions, x0, x)) {
    fail(coupled_set_unsolved, substep_limit_after_failure, c.failure_code);
    return after_pass::done;
  }
  // A negative plastic multiplier: the yield surface is not active after all.
  if (x[yield_multiplier] < 0.0) {
    c.yield_mode = yield_modes::suction_threshold;
    p.active_set = equation_set::seg_set;
    return after_pass::next_pass;
  }
  copy_stress(&x[stress], c.out.stress_end);
  c.out.P_star_Y0_end = x[P_star_Y0];
  c.out.S_seg_end = x[S_seg];
  return end_with_results(c, coupled_set_unsolved);
}

after_pass seg_pass(const pass_context& c, pass_state& p) {
  fill_seg_block(c.in, c.q, p.S);
  std::array<double, seg_set::size> x0;
  x0[seg_set::S_seg] = p.S;
  x0[seg_set::multiplier] = 0.0;
  std::array<double, seg_set::size> x;
  if (!solve(seg_functions, x0, x)) {
    fail(seg_set_unsolved, substep_limit_after_failure, c.failure_code);
    return after_pass::done;
  }
  c.out.S_seg_end = x[seg_set::S_seg];
  p.S = x[seg_set::S_seg];
  // The threshold mechanism strains -1/3 of its multiplier in each normal direction, and P_star_Y0
  // follows the volumetric part of that strain.
  constexpr double minus_one_third = -1.0 / 3.0;
  const double normal = x[seg_set::multiplier] * minus_one_third;
  const double plastic_strain[6] = {normal, normal, normal, 0.0, 0.0, 0.0};
  const double eps_v = (plastic_strain[0] + plastic_strain[1]) + plastic_strain[2];
  const double h = hardening_factor(c.q.e, c.in.lambda_0, c.in.kappa_0);
  c.out.P_star_Y0_end = p.P * numerics::exp(eps_v * h);
  double strain[6];
  strain_less_suction_strain(c.in, c.q, p.suction_increment_in_use, strain);
  for (int j = 0; j < 6; ++j) strain[j] = strain[j] - plastic_strain[j];
  stress_from_start(c.q, strain, c.out.stress_end);
  // Without a range for plastic hardening (lambda_0 = kappa_0) the threshold's strain leaves P_star_Y0
  // NaN or 0, a yield surface of no size; such a state is no result.
  if (!seg_result_sound(c.out, p.P)) {
    fail(seg_set_unsolved, substep_limit_after_failure, c.failure_code);
    return after_pass::done;
  }
  // Inside the yield surface (or not judged, for a NaN F) the step ends on the threshold.
  const double F = F_at(c.out.stress_end, c.out.P_star_Y0_end, c.in, c.q);
  if (!(F >= 0.0)) return end_with_results(c, seg_set_unsolved);
  c.yield_mode = yield_modes::both;
  p.active_set = equation_set::yield_set;
  p.suction_increment_in_use = 0.0;
  p.P = c.out.P_star_Y0_end;
  copy_stress(c.out.stress_end, p.trial_stress);
  return after_pass::next_pass;
}

after_pass yield_pass(const pass_context& c, pass_state& p) {
  using namespace yield_set;
  if (!surface_hardens(c.q)) {
    fail(yield_set_unsolved, substep_limit_after_failure, c.failure_code);
    return after_pass::done;
  }
  fill_yield_block(c.in, c.q, p.trial_stress, p.suction_increment_in_use, p.P);
  const std::array<double, size> x0 = start_on_the_surface<size>(p);
  std::array<double, size> x;
  if (!solve(yield_functions, x0, x)) {
    fail(yield_set_unsolved, substep_limit_after_failure, c.failure_code);
    return after_pass::done;
  }
  // A negative plastic multiplier: once more from the suction-corrected trial, whose suction strain
  // is already in it; a second one, or one after a failure the caller passed, fails.
  if (x[multiplier] < 0.0) {
    if (c.failure_code != success) {
      fail(negative_multiplier, substep_limit_after_negative_multiplier, c.failure_code);
      return after_pass::done;
    }
    c.failure_code = retry_marker;
    copy_stress(c.sel.suction_trial, p.trial_stress);
    p.suction_increment_in_use = 0.0;
    return after_pass::next_pass;
  }
  copy_stress(&x[stress], c.out.stress_end);
  c.out.P_star_Y0_end = x[P_star_Y0];
  // The flow direction at the solution, which the solve has already met as its last iterate.
  double n[6];
  yield_solve_flow_direction(x.data(), n);
  c.out.S_seg_end = threshold_after_yield(c.in, c.q, p.S, n, x[multiplier]);
  // The update divides by S and scales it exponentially: a threshold of 0, or a tiny one under a
  // falling suction, has no finite update, and the step fails rather than hand it back.
  c.failure_code = success;
  return end_with_results(c, yield_set_unsolved);
}

// One pass after another, each on the set that the one before left active, until one ends the call.
void run_passes(const pass_context& c) {
  pass_state p{.active_set = c.sel.active_set,
               .trial_stress = {},
               .suction_increment_in_use = c.sel.suction_increment_in_use,
               .P = c.q.P,
               .S = c.q.S};
  copy_stress(c.sel.trial_stress, p.trial_stress);
  after_pass next = after_pass::next_pass;
  while (next == after_pass::next_pass) {
    copy_stress(p.trial_stress, c.out.stress_end);
    switch (p.active_set) {
      case equation_set::coupled_set:
        next = coupled_pass(c, p);
        break;
      case equation_set::seg_set:
        next = seg_pass(c, p);
        break;
      case equation_set::yield_set:
        next = yield_pass(c, p);
        break;
      case equation_set::none:
        next = after_pass::done;
        break;
    }
  }
}

}  // namespace

void fill_yield_block(const stress_update_input& in, const step_quantities& q, const double* trial_stress,
                      const double& suction_increment, const double& P) noexcept {
  fill_surface_fields(yield_block, in, q, trial_stress, P);
  yield_block.suction_increment = suction_increment;
  refresh_yield_block(q.surface);
}

void fill_seg_block(const stress_update_input& in, const step_quantities& q, const double& S) noexcept {
  seg_block.suction = q.s;
  seg_block.kappa_s_liquid = q.kappa_s_liquid;
  seg_block.void_ratio = q.e;
  seg_block.one_atm = one_atm;
  seg_block.lambda_s = in.lambda_s;
  seg_block.S_seg_start = S;
  seg_block.ice_weight = q.w;
  refresh_seg_block();
}

void fill_coupled_block(const stress_update_input& in, const step_quantities& q, const double* trial_stress,
                        const double& P, const double& S) noexcept {
  fill_surface_fields(coupled_block, in, q, trial_stress, P);
  coupled_block.suction_increment = q.ds;
  coupled_block.S_seg_start = S;
  coupled_block.lambda_s = in.lambda_s;
  refresh_coupled_block(q.surface);
}

bool solve_settled(const numerics::solve_report& report) noexcept {
  return report.stop_test_met || report.residual_l1 <= stagnation_allowance * report.tolerance;
}

bool solution_accepted(const double& residual_sum_of_squares, const double* x, std::int32_t n) noexcept {
  const double ratio =
      numerics::sqrt(residual_sum_of_squares) / numerics::sqrt(numerics::sum_of_squares(x, n));
  return !(ratio > largest_accepted_ratio) && !std::isnan(ratio);
}

void return_mapping(const stress_update_input& in, const step_quantities& q, const mechanism_selection& sel,
                    stress_update_output& out, std::int32_t& yield_mode, std::int32_t& failure_code) {
  run_passes({in, q, sel, out, yield_mode, failure_code});
}

}  // namespace permalith::model
