// The initial-state solve: the P_star_Y0 whose yield surface passes through a given stress, from two
// equations in kappa_eff x(1) and P_star_Y0 x(2), and the record that the solve fills for its residual.
#pragma once

#include <cstdint>
#include <type_traits>

#include "model/yield_surface.h"

namespace permalith::model {

// Where the initial-state solve keeps its unknowns in x and its equations in f, 0-based.
namespace init_set {
inline constexpr int kappa_eff = 0;
inline constexpr int P_star_Y0 = 1;
inline constexpr int compressibility_equation = 0;  // x(1) is kappa_eff at P_star_Y0 = x(2)
inline constexpr int size_equation = 1;             // the yield surface of x(2) has the size p0_target
inline constexpr std::int32_t size = 2;
}  // namespace init_set

// Stress-like values compression-positive and in stress_unit here and below; beta times stress_unit.
struct init_record {
  double ice_weight;
  double K_f;
  double e_0;
  double kappa_0;
  double beta;  // times stress_unit
  double r;
  double lambda_0;
  double p_star_c;
  double p0_target;
  double suction;
};
static_assert(sizeof(init_record) == 10 * sizeof(double));
static_assert(std::is_trivial_v<init_record> && std::is_standard_layout_v<init_record>);
static_assert(std::is_trivially_destructible_v<init_record>);

// The one record of the process: filled completely by initial_state_solve just before its solve,
// read by init_residual.
extern init_record init_block;

// X = k_t s + p: the mean stress measured from the tensile limit of the yield surface. At X = 0 the
// yield function does not depend on the size p0 (F = q^2 / M^2), so such a stress has no p0_target.
inline double shifted_mean_stress(const double* stress, const double& k_t, const double& suction) noexcept {
  const double p = mean_stress(stress);
  return k_t * suction + p;
}

// The yield-surface size p0 that puts the stress on the yield surface: F = 0 solved for its p0.
inline double target_size(const double* stress, const double& ice_weight, const double& m, const double& M,
                          const double& k_t, const double& suction) noexcept {
  const double q2 = deviatoric_stress_squared(stress);
  const double X = shifted_mean_stress(stress, k_t, suction);
  const double C = ice_factor(ice_weight, m);
  return (X * X * C + q2 / (M * M) - (k_t * X) * suction) / X;
}

// Interface B: f(1) = 0 where x(1) is kappa_eff at P_star_Y0 = x(2); f(2) = 0 where the yield surface
// of x(2) with that kappa_eff has the size p0_target at the record's suction. Writes f(1..2); n is
// not read.
void init_residual(const double* x, double* f, const std::int32_t& n) noexcept;

// Writes P_star_Y0 (positive, in stress_unit): the last iterate of the finite-difference solve,
// converged or not. The stress and the material values are only read.
void initial_state_solve(const double* stress, const double& ice_weight, const double& K_f, const double& e_0,
                         const double& kappa_0, const double& m, const double& beta, const double& r,
                         const double& M, const double& lambda_0, const double& k_t, const double& suction,
                         const double& p_star_c, double& P_star_Y0);

}  // namespace permalith::model
