// The residual and analytic Jacobian of the yield set, each shared by its two calling interfaces and by
// the solve functions, which keep the constants of a solve and the last iterate in the record.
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

using memo_type = iterate_memo<size, surface_values>;

// The set's values at x: the yield surface there and the hardening term of the residual.
const surface_values& values_at(const yield_record& b, const surface_constants& k, memo_type& memo,
                                const double* x) noexcept {
  return surface_values_at(b, k, memo, x, [&](surface_values& s) {
    s.hardening_argument = (x[multiplier] * k.h) * s.tr_n;
    s.E7 = b.P_star_Y0_start * numerics::exp(s.hardening_argument);
  });
}

void residual_at(const yield_record& b, const surface_constants& k, memo_type& memo, const double* x,
                 double* f) noexcept {
  const surface_values& s = values_at(b, k, memo, x);
  // The stress is the trial stress less the elastic response to the plastic strain multiplier * n and
  // to the suction strain Qds in each normal direction.
  for (int i = 0; i < 6; ++i) {
    f[stress + i] = ((x[stress + i] - b.trial_stress[i]) + s.Dn[i] * x[multiplier]) + k.D1[i] * k.Qds;
  }
  // P_star_Y0 hardens exponentially with the plastic volumetric strain multiplier * tr n.
  f[hardening_law] = x[P_star_Y0] - s.E7;
  // The stress lies on the yield surface of the new P_star_Y0.
  f[yield_condition] = s.F;
}

// The nonzero entries of J; its zeros are already there.
void write_jacobian(const yield_record& b, const surface_constants& k, memo_type& memo, const double* x,
                    double* J, std::ptrdiff_t ld) noexcept {
  const surface_values& s = values_at(b, k, memo, x);
  const surface_derivatives d = surface_derivatives_at(b, k, s, x);
  // The Jacobian's own argument; the residual's E7 serves where the two have the same bits.
  const double argument = x[multiplier] * k.h * s.tr_n;
  const double E7 =
      same_bits<1>(&argument, &s.hardening_argument) ? s.E7 : b.P_star_Y0_start * numerics::exp(argument);
  write_stress_rows(k, s, d, x[multiplier], multiplier, J, ld);
  write_hardening_row(E7, k.h, s, d, x[multiplier], multiplier, J, ld);
  write_yield_row(d, yield_condition, J, ld);
}

using calls = record_calls<yield_block, surface_constants_of<yield_record>, residual_at, write_jacobian>;

}  // namespace

void yield_residual(const std::int32_t&, const double* x, double* f) noexcept { calls::residual(x, f); }

void yield_jacobian(const std::int32_t& n, const double* x, double* J, const std::int32_t& ldJ) noexcept {
  calls::jacobian(x, J, n, ldJ);
}

void yield_residual_b(const double* x, double* f, const std::int32_t&) noexcept { calls::residual(x, f); }

void yield_jacobian_b(const std::int32_t& n, const double* x, double* J) noexcept {
  calls::jacobian(x, J, n, n);
}

void refresh_yield_block() noexcept { calls::refresh(); }

void refresh_yield_block(const step_surface& step) noexcept {
  yield_block.constants = surface_constants_of_step(yield_block, step);
  yield_block.memo.held = false;
}

void yield_solve_residual(const std::int32_t&, const double* x, double* f) noexcept {
  calls::solve_residual(x, f);
}

void yield_solve_jacobian(const std::int32_t&, const double* x, double* J, const std::int32_t& ldJ) noexcept {
  calls::solve_jacobian(x, J, ldJ);
}

void yield_solve_residual_b(const double* x, double* f, const std::int32_t&) noexcept {
  calls::solve_residual(x, f);
}

void yield_solve_jacobian_b(const std::int32_t& n, const double* x, double* J) noexcept {
  calls::solve_jacobian(x, J, n);
}

void yield_solve_flow_direction(const double* x, double* direction) noexcept {
  const surface_values& s = values_at(yield_block, yield_block.constants, yield_block.memo, x);
  for (int i = 0; i < 6; ++i) direction[i] = s.n[i];
}

}  // namespace permalith::model
