// The residual and analytic Jacobian of the coupled set, each shared by its two calling interfaces and by
// the solve functions, which keep the constants of a solve and the last iterate in the record.
#include "model/coupled_set.h"

#include <cmath>

#include "model/equation_set_terms.h"
#include "numerics/elementary.h"

namespace permalith::model {

constinit coupled_record coupled_block{};

namespace {

using namespace set_terms;
using namespace coupled_set;
static_assert(coupled_set::stress == layout::stress && coupled_set::P_star_Y0 == layout::P_star_Y0 &&
              coupled_set::hardening_law == layout::hardening_law);

// c1 couples the threshold to the plastic volumetric strain of the yield surface.
double plastic_threshold_coefficient(const coupled_record& b) noexcept {
  return (b.void_ratio + 1.0) / (b.kappa_s_liquid + b.lambda_s);
}

using memo_type = iterate_memo<size, surface_values>;

coupled_constants constants_of(const coupled_record& b) noexcept {
  return {.surface = surface_constants_of(b),
          .c1 = plastic_threshold_coefficient(b),
          .c2 = threshold_coefficient(b)};
}

// The set's values at x: the yield surface there and the hardening term of the residual, which the
// softening exponential divides.
const surface_values& values_at(const coupled_record& b, const surface_constants& k, memo_type& memo,
                                const double* x) noexcept {
  return surface_values_at(b, k, memo, x, [&](surface_values& s) {
    s.hardening_argument = (x[yield_multiplier] * k.h) * s.tr_n;
    s.E7 = (b.P_star_Y0_start * numerics::exp(s.hardening_argument)) /
           numerics::exp(k.h * x[threshold_multiplier]);
  });
}

void residual_at(const coupled_record& b, const coupled_constants& c, memo_type& memo, const double* x,
                 double* f) noexcept {
  const surface_constants& k = c.surface;
  const surface_values& s = values_at(b, k, memo, x);
  // The stress is the trial stress less the elastic response to the plastic strain yield_multiplier * N,
  // to the suction strain Qds and to the threshold mechanism's strain -threshold_multiplier / 3, each
  // normal direction.
  for (int i = 0; i < 6; ++i) {
    f[stress + i] =
        (((x[stress + i] - b.trial_stress[i]) + s.Dn[i] * x[yield_multiplier]) + k.Qds * k.D1[i]) -
        k.D1[i] * (x[threshold_multiplier] / 3.0);
  }
  // P_star_Y0 hardens with the plastic volumetric strain and softens with the threshold multiplier.
  f[hardening_law] = x[P_star_Y0] - s.E7;
  // The threshold law, linear in the two multipliers and anchored at S_seg_start.
  f[threshold_law] = ((((x[yield_multiplier] * c.c1) * (1.0 - b.suction / x[S_seg])) * s.tr_n) -
                      x[threshold_multiplier] * c.c2) *
                         (b.one_atm + b.S_seg_start) +
                     (x[S_seg] - b.S_seg_start);
  // The stress lies on the yield surface; the threshold equals the current suction.
  f[yield_condition] = s.F;
  f[threshold_condition] = b.suction - x[S_seg];
}

// The nonzero entries of J; its zeros are already there.
void write_jacobian(const coupled_record& b, const coupled_constants& c, memo_type& memo, const double* x,
                    double* J, std::ptrdiff_t ld) noexcept {
  const surface_constants& k = c.surface;
  const surface_values& s = values_at(b, k, memo, x);
  const surface_derivatives d = surface_derivatives_at(b, k, s, x);
  const double x_Y = x[yield_multiplier];
  const double x_S = x[S_seg];
  // The Jacobian's own grouping of the argument; the residual's E7 serves where the two have the same bits.
  const double argument = k.h * x_Y * s.tr_n;
  const double E7 =
      same_bits<1>(&argument, &s.hardening_argument)
          ? s.E7
          : b.P_star_Y0_start * numerics::exp(argument) / numerics::exp(k.h * x[threshold_multiplier]);
  const double K8 = (b.one_atm + b.S_seg_start) * x_Y * c.c1 * (1.0 - b.suction / x_S);
  write_stress_rows(k, s, d, x_Y, yield_multiplier, J, ld);
  for (int i = 0; i < 6; ++i) entry(J, ld, stress + i, threshold_multiplier) = -k.D1[i] / 3.0;
  write_hardening_row(E7, k.h, s, d, x_Y, yield_multiplier, J, ld);
  entry(J, ld, hardening_law, threshold_multiplier) = E7 * k.h;
  // tr n does not depend on the shear components: their columns keep their 0 for every x.
  for (int j = 0; j < 3; ++j) entry(J, ld, threshold_law, stress + j) = K8 * d.t[j];
  entry(J, ld, threshold_law, P_star_Y0) = K8 * d.t7;
  entry(J, ld, threshold_law, S_seg) =
      1.0 + (b.one_atm + b.S_seg_start) * x_Y * c.c1 * (b.suction / (x_S * x_S)) * s.tr_n;
  entry(J, ld, threshold_law, yield_multiplier) =
      (b.one_atm + b.S_seg_start) * c.c1 * (1.0 - b.suction / x_S) * s.tr_n;
  entry(J, ld, threshold_law, threshold_multiplier) = -(b.one_atm + b.S_seg_start) * c.c2;
  write_yield_row(d, yield_condition, J, ld);
  entry(J, ld, threshold_condition, S_seg) = -1.0;
}

using calls = record_calls<coupled_block, constants_of, residual_at, write_jacobian>;

}  // namespace

void coupled_residual(const std::int32_t&, const double* x, double* f) noexcept { calls::residual(x, f); }

void coupled_jacobian(const std::int32_t& n, const double* x, double* J, const std::int32_t& ldJ) noexcept {
  calls::jacobian(x, J, n, ldJ);
}

void coupled_residual_b(const double* x, double* f, const std::int32_t&) noexcept { calls::residual(x, f); }

void coupled_jacobian_b(const std::int32_t& n, const double* x, double* J) noexcept {
  calls::jacobian(x, J, n, n);
}

void refresh_coupled_block() noexcept { calls::refresh(); }

void refresh_coupled_block(const step_surface& step) noexcept {
  coupled_block.constants = {.surface = surface_constants_of_step(coupled_block, step),
                             .c1 = plastic_threshold_coefficient(coupled_block),
                             .c2 = threshold_coefficient(coupled_block)};
  coupled_block.memo.held = false;
}

void coupled_solve_residual(const std::int32_t&, const double* x, double* f) noexcept {
  calls::solve_residual(x, f);
}

void coupled_solve_jacobian(const std::int32_t&, const double* x, double* J,
                            const std::int32_t& ldJ) noexcept {
  calls::solve_jacobian(x, J, ldJ);
}

void coupled_solve_residual_b(const double* x, double* f, const std::int32_t&) noexcept {
  calls::solve_residual(x, f);
}

void coupled_solve_jacobian_b(const std::int32_t& n, const double* x, double* J) noexcept {
  calls::solve_jacobian(x, J, n);
}

}  // namespace permalith::model
