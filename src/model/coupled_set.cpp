// The residual and analytic Jacobian of the coupled set, each shared by its two calling interfaces.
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

void residual(const double* x, double* f) noexcept {
  const coupled_record& b = coupled_block;
  const double Qds = set_terms::Qds(b);
  const double h = set_terms::h(b);
  const double c1 = plastic_threshold_coefficient(b);
  const double c2 = threshold_coefficient(b);
  const surface_at_iterate s = surface_at(b, x);
  // The stress is the trial stress less the elastic response to the plastic strain yield_multiplier * N,
  // to the suction strain Qds and to the threshold mechanism's strain -threshold_multiplier / 3, each
  // normal direction.
  for (int i = 0; i < 6; ++i) {
    const double D1 = set_terms::D1(b.stiffness, i);
    const double DN = D_times(b.stiffness, i, s.n);
    f[stress + i] = (((x[stress + i] - b.trial_stress[i]) + DN * x[yield_multiplier]) + Qds * D1) -
                    D1 * (x[threshold_multiplier] / 3.0);
  }
  // P_star_Y0 hardens with the plastic volumetric strain and softens with the threshold multiplier.
  f[hardening_law] = x[P_star_Y0] - (b.P_star_Y0_start * numerics::exp((x[yield_multiplier] * h) * s.tr_n)) /
                                        numerics::exp(h * x[threshold_multiplier]);
  // The threshold law, linear in the two multipliers and anchored at S_seg_start.
  f[threshold_law] = ((((x[yield_multiplier] * c1) * (1.0 - b.suction / x[S_seg])) * s.tr_n) -
                      x[threshold_multiplier] * c2) *
                         (b.one_atm + b.S_seg_start) +
                     (x[S_seg] - b.S_seg_start);
  // The stress lies on the yield surface; the threshold equals the current suction.
  f[yield_condition] = s.F;
  f[threshold_condition] = b.suction - x[S_seg];
}

void jacobian(const double* x, double* J, std::int32_t columns, std::int32_t ld) noexcept {
  const coupled_record& b = coupled_block;
  clear_columns(J, columns, ld);
  const double h = set_terms::h(b);
  const double c1 = plastic_threshold_coefficient(b);
  const double c2 = threshold_coefficient(b);
  const surface_derivatives d = surface_derivatives_at(b, x);
  const double x_Y = x[yield_multiplier];
  const double x_S = x[S_seg];
  const double E7 =
      b.P_star_Y0_start * numerics::exp(h * x_Y * d.tr_n) / numerics::exp(h * x[threshold_multiplier]);
  const double K8 = (b.one_atm + b.S_seg_start) * x_Y * c1 * (1.0 - b.suction / x_S);
  write_stress_rows(b.stiffness, d, x_Y, yield_multiplier, J, ld);
  for (int i = 0; i < 6; ++i) entry(J, ld, stress + i, threshold_multiplier) = -D1(b.stiffness, i) / 3.0;
  write_hardening_row(E7, h, d, x_Y, yield_multiplier, J, ld);
  entry(J, ld, hardening_law, threshold_multiplier) = E7 * h;
  // tr n does not depend on the shear components: their columns keep their 0 for every x.
  for (int j = 0; j < 3; ++j) entry(J, ld, threshold_law, stress + j) = K8 * d.t[j];
  entry(J, ld, threshold_law, P_star_Y0) = K8 * d.t7;
  entry(J, ld, threshold_law, S_seg) =
      1.0 + (b.one_atm + b.S_seg_start) * x_Y * c1 * (b.suction / (x_S * x_S)) * d.tr_n;
  entry(J, ld, threshold_law, yield_multiplier) =
      (b.one_atm + b.S_seg_start) * c1 * (1.0 - b.suction / x_S) * d.tr_n;
  entry(J, ld, threshold_law, threshold_multiplier) = -(b.one_atm + b.S_seg_start) * c2;
  write_yield_row(d, yield_condition, J, ld);
  entry(J, ld, threshold_condition, S_seg) = -1.0;
}

}  // namespace

void coupled_residual(const std::int32_t&, const double* x, double* f) noexcept { residual(x, f); }

void coupled_jacobian(const std::int32_t& n, const double* x, double* J, const std::int32_t& ldJ) noexcept {
  jacobian(x, J, n, ldJ);
}

void coupled_residual_b(const double* x, double* f, const std::int32_t&) noexcept { residual(x, f); }

void coupled_jacobian_b(const std::int32_t& n, const double* x, double* J) noexcept { jacobian(x, J, n, n); }

}  // namespace permalith::model
