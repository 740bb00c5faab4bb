// The residual and analytic Jacobian of the suction-threshold set, each shared by its two calling
// interfaces.
#include "model/seg_set.h"

#include <cmath>

#include "model/equation_set_terms.h"
#include "numerics/elementary.h"

namespace permalith::model {

constinit seg_record seg_block{};

namespace {

using set_terms::entry;
using set_terms::threshold_coefficient;
using namespace seg_set;

void residual(const double* x, double* f) noexcept {
  const seg_record& b = seg_block;
  const double c = threshold_coefficient(b);
  const double E = numerics::exp(c * x[multiplier]);
  // The hardening law of the threshold in integrated form: S_seg + one_atm = (S_seg_start + one_atm) * E.
  f[threshold_law] = (b.one_atm - (b.S_seg_start + b.one_atm) * E) + x[S_seg];
  // The threshold equals the current suction.
  f[threshold_condition] = b.suction - x[S_seg];
}

void jacobian(const double* x, double* J, std::int32_t columns, std::int32_t ld) noexcept {
  const seg_record& b = seg_block;
  set_terms::clear_columns(J, columns, ld);
  const double c = threshold_coefficient(b);
  entry(J, ld, threshold_law, S_seg) = 1.0;
  entry(J, ld, threshold_law, multiplier) =
      -(b.S_seg_start + b.one_atm) * c * numerics::exp(c * x[multiplier]);
  entry(J, ld, threshold_condition, S_seg) = -1.0;
}

}  // namespace

void seg_residual(const std::int32_t&, const double* x, double* f) noexcept { residual(x, f); }

void seg_jacobian(const std::int32_t& n, const double* x, double* J, const std::int32_t& ldJ) noexcept {
  jacobian(x, J, n, ldJ);
}

void seg_residual_b(const double* x, double* f, const std::int32_t&) noexcept { residual(x, f); }

void seg_jacobian_b(const std::int32_t& n, const double* x, double* J) noexcept { jacobian(x, J, n, n); }

}  // namespace permalith::model
