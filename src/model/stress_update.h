// The stress update of one step or sub-step: what it reads and writes, the codes it reports and the
// sub-step limit it sets. The elastic predictor and the return mapping do its work.
#pragma once

#include <cstdint>
#include <type_traits>

namespace permalith::model {

// The (sub)step and the material: the increments and the values at the end of the (sub)step, the start
// stress, the material parameters and the state at the start, compression-positive and in host units,
// the parameters that the host gives negative already negated. Only read.
struct stress_update_input {
  double strain_increment[6];
  double suction_increment;
  double suction;     // at the end of the (sub)step
  double ice_weight;  // 1 - liquid fraction at the end of the (sub)step
  double T_Ref;
  double temperature;  // at the end of the (sub)step
  double stress_start[6];
  double E_fRef;
  double E_fIncr;
  double nu_f;
  double G_0;
  double kappa_0;
  double p_star_c;
  double lambda_0;
  double gamma;
  double m;
  double beta;
  double r;
  double k_t;
  double M;
  double lambda_s;
  double P_at;
  double kappa_s;
  double P_star_Y0_start;
  double S_seg_start;
  double void_ratio;  // at the end of the (sub)step
};
static_assert(sizeof(stress_update_input) == 36 * sizeof(double));
static_assert(std::is_trivially_copyable_v<stress_update_input>);

// The results: P_star_Y0, S_seg and the stress at the end of the (sub)step, in host units and
// compression-positive, only when failure_code comes back success; otherwise scratch of the return
// mapping.
struct stress_update_output {
  double P_star_Y0_end;
  double S_seg_end;
  double stress_end[6];
};
static_assert(std::is_trivially_copyable_v<stress_update_output>);

// yield_mode: the mechanisms that a decision of the stress update made active.
namespace yield_modes {
enum value : std::int32_t { elastic = 0, yield_surface = 1, suction_threshold = 2, both = 3 };
}  // namespace yield_modes

// failure_code: how a stress update ended.
namespace failure_codes {
enum value : std::int32_t {
  success = 0,
  yield_set_unsolved = 1,
  retry_marker = 2,  // only while the yield set is retried; a call never ends with it
  negative_multiplier = 3,
  seg_set_unsolved = 4,
  coupled_set_unsolved = 5,
};
}  // namespace failure_codes

// Writes yield_mode at every decision. failure_code must be success on entry; it comes back success,
// or the unsolved code of the yield, suction-threshold or coupled set when neither solver solves it,
// or negative_multiplier when the plastic multiplier of the yield set stays negative. A solve that did
// not settle counts as unsolved; so does a suction-threshold result that is not finite or whose
// P_star_Y0 collapsed to 0, and a yield-set step whose threshold update is not finite. Every failure
// sets substep_limit. No heap allocation.
void stress_update(const stress_update_input& in, stress_update_output& out, std::int32_t& yield_mode,
                   std::int32_t& failure_code);

// The number of sub-steps past which the step driver gives up: 1000, or 5000 after a negative
// multiplier. Written only on failure.
extern std::int32_t substep_limit;

inline constexpr std::int32_t substep_limit_after_failure = 1000;
inline constexpr std::int32_t substep_limit_after_negative_multiplier = 5000;

}  // namespace permalith::model
