// The residual and analytic Jacobian of the yield set, each shared by its two calling interfaces.
#include "model/yield_set.h"

#include <cmath>

#include "model/equation_set_terms.h"
#include "numerics/elementary.h"

namespace permalith::model {

constinit yield_record yield_block{};

namespace {

using namespace set_terms;
using namespace yield_set;
static_assert(yield_set::stress == layout::stress && yield_set::P_star_Y0 == layout::P_star_Y0 &&
              yield_set::hardening_law == layout::hardening_law);

void residual(const double* x, double* f) noexcept {
  const yield_record& b = yield_block;
  const double Qds = set_terms::Qds(b);
  const double h = set_terms::h(b);
  const surface_at_iterate s = surface_at(b, x);
  // The stress is the trial stress less the elastic response to the plastic strain multiplier * n and
  // to the suction strain Qds in each normal direction.
  for (int i = 0; i < 6; ++i) {
    const double D1 = set_terms::D1(b.stiffness, i);
    const double Dn = D_times(b.stiffness, i, s.n);
    f[stress + i] = ((x[stress + i] - b.trial_stress[i]) + Dn * x[multiplier]) + D1 * Qds;
  }
  // P_star_Y0 hardens exponentially with the plastic volumetric strain multiplier * tr n.
  f[hardening_law] = x[P_star_Y0] - b.P_star_Y0_start * numerics::exp((x[multiplier] * h) * s.tr_n);
  // The stress lies on the yield surface of the new P_star_Y0.
  f[yield_condition] = s.F;
}

void jacobian(const double* x, double* J, std::int32_t columns, std::int32_t ld) noexcept {
  const yield_record& b = yield_block;
  clear_columns(J, columns, ld);
  const double h = set_terms::h(b);
  const surface_derivatives d = surface_derivatives_at(b, x);
  const double E7 = b.P_star_Y0_start * numerics::exp(x[multiplier] * h * d.tr_n);
  write_stress_rows(b.stiffness, d, x[multiplier], multiplier, J, ld);
  write_hardening_row(E7, h, d, x[multiplier], multiplier, J, ld);
  write_yield_row(d, yield_condition, J, ld);
}

}  // namespace

void yield_residual(const std::int32_t&, const double* x, double* f) noexcept { residual(x, f); }

void yield_jacobian(const std::int32_t& n, const double* x, double* J, const std::int32_t& ldJ) noexcept {
  jacobian(x, J, n, ldJ);
}

void yield_residual_b(const double* x, double* f, const std::int32_t&) noexcept { residual(x, f); }

void yield_jacobian_b(const std::int32_t& n, const double* x, double* J) noexcept { jacobian(x, J, n, n); }

}  // namespace permalith::model
