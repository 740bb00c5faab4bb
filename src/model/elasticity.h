// The elasticity of the ice and skeleton mix: the ice's moduli, the skeleton's bulk modulus, the shear
// and bulk moduli of the mix, kappa_eff, the isotropic stiffness and the pore water's bulk modulus.
#pragma once

#include "model/stress_unit.h"

namespace permalith::model {

// Young's modulus of the ice: E_fRef, falling by E_fIncr per degree above T_Ref, in the unit of the
// two moduli.
inline double ice_youngs_modulus(const double& E_fRef, const double& E_fIncr, const double& temperature,
                                 const double& T_Ref) noexcept {
  return E_fRef - (temperature - T_Ref) * E_fIncr;
}

// The same in stress_unit, each modulus changed into it first.
inline double ice_youngs_modulus_in_stress_unit(const double& E_fRef, const double& E_fIncr,
                                                const double& temperature, const double& T_Ref,
                                                const double& P_at) noexcept {
  return ice_youngs_modulus(in_stress_unit(E_fRef, P_at), in_stress_unit(E_fIncr, P_at), temperature, T_Ref);
}

inline double ice_shear_modulus(const double& E_f, const double& nu_f) noexcept {
  return 0.5 * E_f / (1.0 + nu_f);
}

// The ice's bulk modulus E_f / (3 (1 - 2 nu_f)) in its two written forms, which can differ in the last
// bit. The stress update's, with 1 - 2 nu_f:
inline double ice_bulk_modulus(const double& E_f, const double& nu_f) noexcept {
  return E_f / 3.0 / (1.0 - 2.0 * nu_f);
}
// The initial state's and task 3's, with (1 - nu_f) - nu_f:
inline double ice_bulk_modulus_split(const double& E_f, const double& nu_f) noexcept {
  return E_f / 3.0 / ((1.0 - nu_f) - nu_f);
}

// The bulk modulus of the ice-free skeleton: (1 + e) P / kappa_0, growing with P_star_Y0 = P.
inline double skeleton_bulk_modulus(const double& void_ratio, const double& kappa_0,
                                    const double& P) noexcept {
  return ((1.0 + void_ratio) / kappa_0) * P;
}

// G of the mix: the skeleton's G_0 weighted by 1 - w, the ice's shear modulus by the ice weight w.
inline double shear_modulus_of_mix(const double& G_0, const double& E_f, const double& nu_f,
                                   const double& ice_weight) noexcept {
  return G_0 * (1.0 - ice_weight) + ice_shear_modulus(E_f, nu_f) * ice_weight;
}

// K of the mix, the skeleton's bulk modulus weighted by 1 - w and the ice's by w, in three written
// orders. The stress update's:
inline double bulk_modulus_of_mix(const double& void_ratio, const double& kappa_0, const double& P,
                                  const double& E_f, const double& nu_f, const double& ice_weight) noexcept {
  return skeleton_bulk_modulus(void_ratio, kappa_0, P) * (1.0 - ice_weight) +
         ice_bulk_modulus(E_f, nu_f) * ice_weight;
}
// The initial state's, with the ice's bulk modulus K_f given, each product and the sum the other way round:
inline double bulk_modulus_of_mix_initial_state(const double& e_0, const double& kappa_0, const double& K_f,
                                                const double& ice_weight, const double& P) noexcept {
  return ice_weight * K_f + (1.0 - ice_weight) * skeleton_bulk_modulus(e_0, kappa_0, P);
}
// Task 3's, in host units, with the skeleton's modulus written P ((e + 1) / kappa_0):
inline double bulk_modulus_of_mix_task_3(const double& void_ratio, const double& kappa_0, const double& P,
                                         const double& E_f, const double& nu_f,
                                         const double& ice_weight) noexcept {
  return P * ((void_ratio + 1.0) / kappa_0) * (1.0 - ice_weight) +
         ice_bulk_modulus_split(E_f, nu_f) * ice_weight;
}

// kappa_eff, the compressibility (1 + e) P / K of the mix at P_star_Y0 = P, in two written orders. The
// stress update's:
inline double kappa_eff_of_mix(const double& void_ratio, const double& P, const double& K) noexcept {
  return P * ((1.0 + void_ratio) / K);
}
// The initial state's, with its own K:
inline double effective_compressibility(const double& e_0, const double& kappa_0, const double& K_f,
                                        const double& ice_weight, const double& P_star_Y0) noexcept {
  return ((1.0 + e_0) / bulk_modulus_of_mix_initial_state(e_0, kappa_0, K_f, ice_weight, P_star_Y0)) *
         P_star_Y0;
}

// All 36 entries of the isotropic stiffness of G and K: 4/3 G + K on the normal diagonal, K - 2/3 G
// between two normal components, G on the shear diagonal, 0 elsewhere. The matrix is symmetric, so its
// column-major and row-by-row layouts coincide.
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

// Task 3's point in host units, compression-positive (P_star_Y0 positive). Only read.
struct stiffness_input {
  double P_star_Y0;        // at the start of the step
  double void_ratio;       // at the start of the step
  double liquid_fraction;  // current
  double temperature;      // current
  double T_Ref;
  double E_fRef;
  double E_fIncr;
  double nu_f;
  double G_0;
  double kappa_0;
};

// The ice weight and the moduli of the mix.
struct mixed_moduli {
  double w;
  double G;
  double K;
};

// The moduli of task 3's stiffness, in host units: the skeleton's bulk modulus follows P_star_Y0 and
// the void ratio at the start of the step, the ice's moduli the current temperature, and the ice weight
// mixes the two.
inline mixed_moduli moduli_in_host_units(const stiffness_input& in) noexcept {
  const double w = 1.0 - in.liquid_fraction;
  const double E_f = ice_youngs_modulus(in.E_fRef, in.E_fIncr, in.temperature, in.T_Ref);
  const double G = shear_modulus_of_mix(in.G_0, E_f, in.nu_f, w);
  const double K = bulk_modulus_of_mix_task_3(in.void_ratio, in.kappa_0, in.P_star_Y0, E_f, in.nu_f, w);
  return {w, G, K};
}

// The pore water's bulk modulus: where the mix is softer than the water's K_W, the ice weight draws it
// toward the mix's bulk modulus.
inline double water_bulk_modulus(const double& K_W, const mixed_moduli& moduli) noexcept {
  if (K_W > moduli.K) return K_W - moduli.w * (K_W - moduli.K);
  return K_W;
}

}  // namespace permalith::model
