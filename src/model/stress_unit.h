// The change of stress-like host values into stress_unit, ten times the atmospheric pressure.
#pragma once

namespace permalith::model {

// A stress-like value in stress_unit: divided by P_at (positive), then by 10.
inline double in_stress_unit(const double& value, const double& P_at) noexcept { return value / P_at / 10.0; }

}  // namespace permalith::model
