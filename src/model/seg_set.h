// The suction-threshold set: two equations in the new threshold S_seg x(1) and the threshold
// multiplier x(2), and its record. Stress-like values in stress_unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "model/solve_memo.h"

namespace permalith::model {

// Where the suction-threshold set keeps its unknowns in x and its equations in f (and the rows and
// columns of J), 0-based.
namespace seg_set {
inline constexpr int S_seg = 0;
inline constexpr int multiplier = 1;  // the threshold multiplier
inline constexpr int threshold_law = 0;
inline constexpr int threshold_condition = 1;  // the threshold equals the suction
inline constexpr std::int32_t size = 2;
}  // namespace seg_set

// The return of a step to the suction threshold alone; the stress update fills the record before each
// solve. The fields from suction to ice_weight are the set's input. After them come the constants of the
// solve and the memo of the last iterate, which only the solve functions below read: every fill sets them
// afresh (refresh_seg_block), and the four functions above never read them, so that a field changed
// directly, as a test does, is seen at once by those four and by the solve functions after a refresh.
struct seg_record {
  double suction;
  double kappa_s_liquid;  // kappa_s * (1 - ice_weight)
  double void_ratio;
  double one_atm;  // 0.1
  double lambda_s;
  double S_seg_start;
  double ice_weight;
  seg_constants constants;
  iterate_memo<seg_set::size, seg_values> memo;
};
static_assert(offsetof(seg_record, constants) == 7 * sizeof(double));
static_assert(std::is_trivial_v<seg_record> && std::is_standard_layout_v<seg_record>);
static_assert(std::is_trivially_destructible_v<seg_record>);

// The one record of the process, read by the four functions below.
extern seg_record seg_block;

// Interface A. The residual writes f(1..2) whatever n is. The Jacobian clears the first n columns
// (ldJ entries each) and writes its entries at (k - 1) * ldJ + i; it needs n >= 2 and ldJ >= 2.
void seg_residual(const std::int32_t& n, const double* x, double* f) noexcept;
void seg_jacobian(const std::int32_t& n, const double* x, double* J, const std::int32_t& ldJ) noexcept;

// Interface B: the same values, bit for bit, with leading dimension n.
void seg_residual_b(const double* x, double* f, const std::int32_t& n) noexcept;
void seg_jacobian_b(const std::int32_t& n, const double* x, double* J) noexcept;

// The constants of the solve from the record's fields, and no iterate held.
void refresh_seg_block() noexcept;

// The functions that the stress update's solves pass: the values of the four above, bit for bit, for
// a record that has not changed since its last refresh. They take the threshold coefficient from the
// record, and the residual and the Jacobian at the same iterate compute its exponential once. The
// Jacobian writes only its nonzero entries, into a J that the solver has cleared.
void seg_solve_residual(const std::int32_t& n, const double* x, double* f) noexcept;
void seg_solve_jacobian(const std::int32_t& n, const double* x, double* J, const std::int32_t& ldJ) noexcept;
void seg_solve_residual_b(const double* x, double* f, const std::int32_t& n) noexcept;
void seg_solve_jacobian_b(const std::int32_t& n, const double* x, double* J) noexcept;

}  // namespace permalith::model
