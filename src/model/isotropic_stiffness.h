// The isotropic stiffness_matrix of a shear modulus G and a bulk modulus K, laid out for the
// elastic stiffness of the task call (host units) and the stress update (stress_unit) alike.
#pragma once

namespace permalith::model {

// All 36 entries: 4/3 G + K on the normal diagonal, K - 2/3 G between two normal components, G on
// the shear diagonal, 0 elsewhere. The matrix is symmetric, so its column-major and row-by-row
// layouts coincide.
inline void isotropic_stiffness(const double& G, const double& K, double* stiffness) noexcept {
  const double normal_diagonal = 1.3333333333333333 * G + K;
  const double normal_off_diagonal = K - 0.6666666666666666 * G;
  for (int j = 0; j < 6; ++j) {
    for (int i = 0; i < 6; ++i) {
      double entry = 0.0;
      if (i < 3 && j < 3) {
        entry = i == j ? normal_diagonal : normal_off_diagonal;
      } else if (i == j) {
        entry = G;
      }
      stiffness[6 * j + i] = entry;
    }
  }
}

}  // namespace permalith::model
