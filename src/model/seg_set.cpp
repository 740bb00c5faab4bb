// The residual and analytic Jacobian of the suction-threshold set, each shared by its two calling
// interfaces and by the solve functions, which keep the threshold coefficient and the last iterate in
// the record.
#include "model/seg_set.h"

#include <cmath>

#include "model/equation_set_terms.h"
#include "numerics/elementary.h"

namespace permalith::model {

constinit seg_record seg_block{};

namespace {

using set_terms::entry;
using set_terms::record_calls;
using set_terms::threshold_coefficient;
using namespace seg_set;

using memo_type = iterate_memo<size, seg_values>;

seg_constants constants_of(const seg_record& b) noexcept { return {.c = threshold_coefficient(b)}; }

// E at x, from the memo when it holds x.
double E_at(const seg_constants& k, memo_type& memo, const double* x) noexcept {
  if (memo.held && set_terms::same_bits<size>(memo.x, x)) return memo.values.E;
  memo.values.E = numerics::exp(k.c * x[multiplier]);
  for (int i = 0; i < size; ++i) memo.x[i] = x[i];
  memo.held = true;
  return memo.values.E;
}

void residual_at(const seg_record& b, const seg_constants& k, memo_type& memo, const double* x,
                 double* f) noexcept {
  const double E = E_at(k, memo, x);
  // The hardening law of the threshold in integrated form: S_seg + one_atm = (S_seg_start + one_atm) * E.
  f[threshold_law] = (b.one_atm - (b.S_seg_start + b.one_atm) * E) + x[S_seg];
  // The threshold equals the current suction.
  f[threshold_condition] = b.suction - x[S_seg];
}

// The nonzero entries of J; its zeros are already there.
void write_jacobian(const seg_record& b, const seg_constants& k, memo_type& memo, const double* x, double* J,
                    std::ptrdiff_t ld) noexcept {
  entry(J, ld, threshold_law, S_seg) = 1.0;
  entry(J, ld, threshold_law, multiplier) = -(b.S_seg_start + b.one_atm) * k.c * E_at(k, memo, x);
  entry(J, ld, threshold_condition, S_seg) = -1.0;
}

using calls = record_calls<seg_block, constants_of, residual_at, write_jacobian>;

}  // namespace

void seg_residual(const std::int32_t&, const double* x, double* f) noexcept { calls::residual(x, f); }

void seg_jacobian(const std::int32_t& n, const double* x, double* J, const std::int32_t& ldJ) noexcept {
  calls::jacobian(x, J, n, ldJ);
}

void seg_residual_b(const double* x, double* f, const std::int32_t&) noexcept { calls::residual(x, f); }

void seg_jacobian_b(const std::int32_t& n, const double* x, double* J) noexcept {
  calls::jacobian(x, J, n, n);
}

void refresh_seg_block() noexcept { calls::refresh(); }

void seg_solve_residual(const std::int32_t&, const double* x, double* f) noexcept {
  calls::solve_residual(x, f);
}

void seg_solve_jacobian(const std::int32_t&, const double* x, double* J, const std::int32_t& ldJ) noexcept {
  calls::solve_jacobian(x, J, ldJ);
}

void seg_solve_residual_b(const double* x, double* f, const std::int32_t&) noexcept {
  calls::solve_residual(x, f);
}

void seg_solve_jacobian_b(const std::int32_t& n, const double* x, double* J) noexcept {
  calls::solve_jacobian(x, J, n);
}

}  // namespace permalith::model
