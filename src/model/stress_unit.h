// The change of stress-like host values into stress_unit, ten times the atmospheric pressure.
#pragma once

namespace permalith::model {

// A stress-like value in stress_unit: divided by P_at (positive), then by 10.
inline double in_stress_unit(const double& value, const double& P_at) noexcept { return value / P_at / 10.0; }

// Young's modulus of the ice in stress_unit: E_fRef, falling by E_fIncr per degree above T_Ref.
inline double ice_youngs_modulus(const double& E_fRef, const double& E_fIncr, const double& temperature,
                                 const double& T_Ref, const double& P_at) noexcept {
  return in_stress_unit(E_fRef, P_at) - (temperature - T_Ref) * in_stress_unit(E_fIncr, P_at);
}

}  // namespace permalith::model
