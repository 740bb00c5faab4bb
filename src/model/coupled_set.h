// The coupled set: ten equations in the stress x(1..6), P_star_Y0 x(7), S_seg x(8) and the two
// multipliers x(9) and x(10), and its record. Stress-like values compression-positive, in stress_unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "model/solve_memo.h"

namespace permalith::model {

// Where the coupled set keeps its unknowns in x and its equations in f (and the rows and columns of J),
// 0-based.
namespace coupled_set {
inline constexpr int stress = 0;  // six entries, and the six equations of the stress
inline constexpr int P_star_Y0 = 6;
inline constexpr int S_seg = 7;
inline constexpr int yield_multiplier = 8;
inline constexpr int threshold_multiplier = 9;
inline constexpr int hardening_law = 6;
inline constexpr int threshold_law = 7;
inline constexpr int yield_condition = 8;
inline constexpr int threshold_condition = 9;  // the threshold equals the suction
inline constexpr std::int32_t size = 10;
}  // namespace coupled_set

// The return of a step to the stress yield surface and the suction threshold at once: x(9) is the
// plastic multiplier of the yield surface, x(10) the threshold multiplier. The stress update fills
// the record before each solve. The fields from trial_stress to m are the set's input. After them come the
// constants of the solve and the memo of the last iterate, which only the solve functions below read: every
// fill sets them afresh (refresh_coupled_block), and the four functions above never read them, so that a
// field changed directly, as a test does, is seen at once by those four and by the solve functions
// after a refresh.
struct coupled_record {
  double trial_stress[6];  // the stress the return starts from
  double stiffness[36];    // D(i, j) at position 6 * (i - 1) + j, row by row
  double suction;
  double suction_increment;
  double kappa_s_liquid;  // kappa_s * (1 - ice_weight)
  double void_ratio;
  double one_atm;  // 0.1
  double k_t;
  double M;
  double p_star_c;
  double P_star_Y0_start;
  double S_seg_start;
  double lambda_0;
  double gamma;
  double lambda_s;
  double kappa_eff;  // a constant of the solve, not recomputed from x(7)
  double r;
  double beta;  // multiplied by stress_unit
  double ice_weight;
  double kappa_0;
  double m;
  coupled_constants constants;
  iterate_memo<coupled_set::size, surface_values> memo;
};
static_assert(offsetof(coupled_record, constants) == 61 * sizeof(double));
static_assert(std::is_trivial_v<coupled_record> && std::is_standard_layout_v<coupled_record>);
static_assert(std::is_trivially_destructible_v<coupled_record>);

// The one record of the process, read by the four functions below.
extern coupled_record coupled_block;

// Interface A. The residual writes f(1..10) whatever n is. The Jacobian clears the first n columns
// (ldJ entries each) and writes its entries at (k - 1) * ldJ + i; it needs n >= 10 and ldJ >= 10.
void coupled_residual(const std::int32_t& n, const double* x, double* f) noexcept;
void coupled_jacobian(const std::int32_t& n, const double* x, double* J, const std::int32_t& ldJ) noexcept;

// Interface B: the same values, bit for bit, with leading dimension n.
void coupled_residual_b(const double* x, double* f, const std::int32_t& n) noexcept;
void coupled_jacobian_b(const std::int32_t& n, const double* x, double* J) noexcept;

// The constants of the solve from the record's fields, and no iterate held; a fill hands over the
// step's surface, computed from the same fields, in place of computing it again.
void refresh_coupled_block() noexcept;
void refresh_coupled_block(const step_surface& step) noexcept;

// The functions that the stress update's solves pass: the values of the four above, bit for bit, for
// a record that has not changed since its last refresh. They take the constants of the solve from the
// record, and the residual and the Jacobian at the same iterate compute its yield surface and its
// hardening and softening exponentials once. The Jacobian writes only its nonzero entries, into a J
// that the solver has cleared.
void coupled_solve_residual(const std::int32_t& n, const double* x, double* f) noexcept;
void coupled_solve_jacobian(const std::int32_t& n, const double* x, double* J,
                            const std::int32_t& ldJ) noexcept;
void coupled_solve_residual_b(const double* x, double* f, const std::int32_t& n) noexcept;
void coupled_solve_jacobian_b(const std::int32_t& n, const double* x, double* J) noexcept;

}  // namespace permalith::model
