// The yield set: eight equations in the stress x(1..6), P_star_Y0 x(7) and the plastic multiplier x(8),
// and its record. Stress-like values compression-positive, in stress_unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "model/solve_memo.h"

namespace permalith::model {

// Where the yield set keeps its unknowns in x and its equations in f (and the rows and columns of J),
// 0-based.
namespace yield_set {
inline constexpr int stress = 0;  // six entries, and the six equations of the stress
inline constexpr int P_star_Y0 = 6;
inline constexpr int multiplier = 7;  // the plastic multiplier of the yield surface
inline constexpr int hardening_law = 6;
inline constexpr int yield_condition = 7;
inline constexpr std::int32_t size = 8;
}  // namespace yield_set

// The return of a step to the stress yield surface; the stress update fills the record before each
// solve. The fields from trial_stress to m are the set's input. After them come the constants of the solve
// and the memo of the last iterate, which only the solve functions below read: every fill sets them afresh
// (refresh_yield_block), and the four functions above never read them, so that a field changed
// directly, as a test does, is seen at once by those four and by the solve functions after a refresh.
struct yield_record {
  double trial_stress[6];  // the stress the return starts from
  double stiffness[36];    // D(i, j) at position 6 * (i - 1) + j, row by row
  double suction;
  double suction_increment;  // the part whose suction strain trial_stress does not yet contain
  double kappa_s_liquid;     // kappa_s * (1 - ice_weight)
  double void_ratio;
  double one_atm;  // 0.1
  double k_t;
  double M;
  double p_star_c;
  double P_star_Y0_start;
  double lambda_0;
  double gamma;
  double kappa_eff;  // a constant of the solve, not recomputed from x(7)
  double r;
  double beta;  // multiplied by stress_unit
  double ice_weight;
  double kappa_0;
  double m;
  surface_constants constants;
  iterate_memo<yield_set::size, surface_values> memo;
};
static_assert(offsetof(yield_record, constants) == 59 * sizeof(double));
static_assert(std::is_trivial_v<yield_record> && std::is_standard_layout_v<yield_record>);
static_assert(std::is_trivially_destructible_v<yield_record>);

// The one record of the process, read by the four functions below.
extern yield_record yield_block;

// Interface A. The residual writes f(1..8) whatever n is. The Jacobian clears the first n columns
// (ldJ entries each) and writes its entries at (k - 1) * ldJ + i; it needs n >= 8 and ldJ >= 8.
void yield_residual(const std::int32_t& n, const double* x, double* f) noexcept;
void yield_jacobian(const std::int32_t& n, const double* x, double* J, const std::int32_t& ldJ) noexcept;

// Interface B: the same values, bit for bit, with leading dimension n.
void yield_residual_b(const double* x, double* f, const std::int32_t& n) noexcept;
void yield_jacobian_b(const std::int32_t& n, const double* x, double* J) noexcept;

// The constants of the solve from the record's fields, and no iterate held; a fill hands over the
// step's surface, computed from the same fields, in place of computing it again.
void refresh_yield_block() noexcept;
void refresh_yield_block(const step_surface& step) noexcept;

// The functions that the stress update's solves pass: the values of the four above, bit for bit, for
// a record that has not changed since its last refresh. They take the constants of the solve from the
// record, and the residual and the Jacobian at the same iterate compute its yield surface and its
// hardening exponential once. The Jacobian writes only its nonzero entries, into a J that the solver
// has cleared.
void yield_solve_residual(const std::int32_t& n, const double* x, double* f) noexcept;
void yield_solve_jacobian(const std::int32_t& n, const double* x, double* J,
                          const std::int32_t& ldJ) noexcept;
void yield_solve_residual_b(const double* x, double* f, const std::int32_t& n) noexcept;
void yield_solve_jacobian_b(const std::int32_t& n, const double* x, double* J) noexcept;

// n(1..6) at the stress x(1..6) and P_star_Y0 x(7) of an iterate x(1..8) on the same terms: the bits of
// flow_direction for the record's fields, from the memo when x is the last iterate of the solve.
void yield_solve_flow_direction(const double* x, double* direction) noexcept;

}  // namespace permalith::model
