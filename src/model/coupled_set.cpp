// The residual and analytic Jacobian of the coupled set, each shared by its two calling interfaces.
#include "model/coupled_set.h"

#include <cmath>

#include "model/equation_set_terms.h"

namespace permalith::model {

constinit coupled_record coupled_block{};

namespace {

using namespace set_terms;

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
  // The stress is the trial stress less the elastic response to the plastic strain x(9) * N, to the
  // suction strain Qds and to the threshold mechanism's strain -x(10) / 3, each normal direction.
  for (int i = 0; i < 6; ++i) {
    const double D1 = set_terms::D1(b.stiffness, i);
    const double DN = D_times(b.stiffness, i, s.n);
    f[i] = (((x[i] - b.trial_stress[i]) + DN * x[8]) + Qds * D1) - D1 * (x[9] / 3.0);
  }
  // P_star_Y0 hardens with the plastic volumetric strain and softens with the threshold multiplier.
  f[6] = x[6] - (b.P_star_Y0_start * std::exp((x[8] * h) * s.tr_n)) / std::exp(h * x[9]);
  // The threshold law, linear in the two multipliers and anchored at S_seg_start.
  f[7] = ((((x[8] * c1) * (1.0 - b.suction / x[7])) * s.tr_n) - x[9] * c2) * (b.one_atm + b.S_seg_start) +
         (x[7] - b.S_seg_start);
  // The stress lies on the yield surface; the threshold equals the current suction.
  f[8] = s.F;
  f[9] = b.suction - x[7];
}

void jacobian(const double* x, double* J, std::int32_t columns, std::int32_t ld) noexcept {
  const coupled_record& b = coupled_block;
  clear_columns(J, columns, ld);
  const double h = set_terms::h(b);
  const double c1 = plastic_threshold_coefficient(b);
  const double c2 = threshold_coefficient(b);
  const surface_derivatives d = surface_derivatives_at(b, x);
  const double E7 = b.P_star_Y0_start * std::exp(h * x[8] * d.tr_n) / std::exp(h * x[9]);
  const double K8 = (b.one_atm + b.S_seg_start) * x[8] * c1 * (1.0 - b.suction / x[7]);
  write_stress_rows(b.stiffness, d, x[8], 8, J, ld);
  for (int i = 0; i < 6; ++i) entry(J, ld, i, 9) = -D1(b.stiffness, i) / 3.0;
  write_hardening_row(E7, h, d, x[8], 8, J, ld);
  entry(J, ld, 6, 9) = E7 * h;
  // tr n does not depend on the shear components: columns 4 to 6 keep their 0 for every x.
  for (int j = 0; j < 3; ++j) entry(J, ld, 7, j) = K8 * d.t[j];
  entry(J, ld, 7, 6) = K8 * d.t7;
  entry(J, ld, 7, 7) = 1.0 + (b.one_atm + b.S_seg_start) * x[8] * c1 * (b.suction / (x[7] * x[7])) * d.tr_n;
  entry(J, ld, 7, 8) = (b.one_atm + b.S_seg_start) * c1 * (1.0 - b.suction / x[7]) * d.tr_n;
  entry(J, ld, 7, 9) = -(b.one_atm + b.S_seg_start) * c2;
  write_yield_row(d, 8, J, ld);
  entry(J, ld, 9, 7) = -1.0;
}

}  // namespace

void coupled_residual(const std::int32_t&, const double* x, double* f) noexcept { residual(x, f); }

void coupled_jacobian(const std::int32_t& n, const double* x, double* J, const std::int32_t& ldJ) noexcept {
  jacobian(x, J, n, ldJ);
}

void coupled_residual_b(const double* x, double* f, const std::int32_t&) noexcept { residual(x, f); }

void coupled_jacobian_b(const std::int32_t& n, const double* x, double* J) noexcept { jacobian(x, J, n, n); }

}  // namespace permalith::model
