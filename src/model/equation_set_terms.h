// Terms shared by the local equation sets: the layout of their Jacobians, the stiffness read row by row,
// and for the yield and coupled sets n and F at the iterate with their derivatives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/yield_surface.h"
#include "numerics/elementary.h"

namespace permalith::model::set_terms {

// The yield and coupled sets begin alike: the stress x(1..6) with its six equations, then P_star_Y0
// x(7) with the hardening law in row 7. Their headers name the same positions.
namespace layout {
inline constexpr int stress = 0;
inline constexpr int P_star_Y0 = 6;
inline constexpr int hardening_law = 6;
}  // namespace layout

// Entry (i, k) of a column-major matrix with leading dimension ld, 0-based.
inline double& entry(double* J, std::ptrdiff_t ld, int i, int k) noexcept { return J[k * ld + i]; }

// Sets the first `columns` columns, ld entries each, to 0; nothing past them is touched.
inline void clear_columns(double* J, std::int32_t columns, std::int32_t ld) noexcept {
  for (std::int32_t k = 0; k < columns; ++k) {
    for (std::int32_t i = 0; i < ld; ++i) entry(J, ld, i, k) = 0.0;
  }
}

// D(i, j), 0-based, from a stiffness field stored row by row.
inline double D(const double* stiffness, int i, int j) noexcept { return stiffness[6 * i + j]; }

// D1(i) = (D(i, 1) + D(i, 2)) + D(i, 3): D times delta = (1, 1, 1, 0, 0, 0).
inline double D1(const double* stiffness, int i) noexcept {
  return (D(stiffness, i, 0) + D(stiffness, i, 1)) + D(stiffness, i, 2);
}

// (D v)(i), summed in ascending order of j.
inline double D_times(const double* stiffness, int i, const double* v) noexcept {
  double sum = D(stiffness, i, 0) * v[0];
  for (int j = 1; j < 6; ++j) sum = sum + D(stiffness, i, j) * v[j];
  return sum;
}

// The elastic suction strain of the step in each normal direction.
template <class Record>
double Qds(const Record& b) noexcept {
  return b.suction_increment * (((b.kappa_s_liquid / 3.0) / (b.void_ratio + 1.0)) / (b.one_atm + b.suction));
}

// The hardening factor of P_star_Y0 at the record's void ratio.
template <class Record>
double h(const Record& b) noexcept {
  return hardening_factor(b.void_ratio, b.lambda_0, b.kappa_0);
}

// The threshold coefficient c: the growth of ln(S_seg + one_atm) per unit threshold multiplier.
template <class Record>
double threshold_coefficient(const Record& b) noexcept {
  return ((b.void_ratio + 1.0) / (1.0 - b.ice_weight)) / (b.kappa_s_liquid + b.lambda_s);
}

// The yield surface at the iterate's stress and P_star_Y0: its size, the flow direction and its
// volumetric part, and F.
struct surface_at_iterate {
  double p0;
  double n[6];
  double tr_n;
  double F;
};

template <class Record>
surface_at_iterate surface_at(const Record& b, const double* x) noexcept {
  const double* sigma = x + layout::stress;
  surface_at_iterate s;
  s.p0 =
      yield_surface_size(b.suction, b.p_star_c, x[layout::P_star_Y0], b.lambda_0, b.kappa_eff, b.r, b.beta);
  const double A = ice_factor(b.ice_weight, b.gamma);
  flow_direction_of_size(sigma, s.p0, A, b.suction, b.k_t, b.M, s.n);
  s.tr_n = (s.n[0] + s.n[1]) + s.n[2];
  const double C = ice_factor(b.ice_weight, b.m);
  s.F = yield_function_of_size(sigma, s.p0, C, b.suction, b.k_t, b.M);
  return s;
}

// The flow direction and F at the iterate with their exact derivatives, every field of the record
// held fixed (kappa_eff included).
struct surface_derivatives {
  double p0;
  double dp0;  // d p0 / d P_star_Y0
  double n[6];
  double tr_n;
  double H[6][6];  // d n(i) / d sigma(j)
  double g[6];     // d n(i) / d P_star_Y0
  double t[3];     // d tr n / d sigma(j), j = 1..3; 0 for the shear components
  double t7;       // d tr n / d P_star_Y0
  double dF[7];    // d F / d sigma(j), j = 1..6, then d F / d P_star_Y0
};

template <class Record>
surface_derivatives surface_derivatives_at(const Record& b, const double* x) noexcept {
  const double* sigma = x + layout::stress;
  surface_derivatives d;
  const double lambda = lambda_of_suction(b.suction, b.lambda_0, b.r, b.beta);
  const double a = size_exponent(b.lambda_0, b.kappa_eff, lambda);
  d.p0 = yield_surface_size_of_exponent(b.p_star_c, x[layout::P_star_Y0], a);
  d.dp0 = a * numerics::pow(x[layout::P_star_Y0] / b.p_star_c, a - 1.0);
  const double A = ice_factor(b.ice_weight, b.gamma);
  const double C = ice_factor(b.ice_weight, b.m);
  const double p = mean_stress(sigma);
  const double X = p + b.k_t * b.suction;
  flow_direction_of_size(sigma, d.p0, A, b.suction, b.k_t, b.M, d.n);
  d.tr_n = (d.n[0] + d.n[1]) + d.n[2];
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      const double same = i == j ? 1.0 : 0.0;
      if (i < 3 && j < 3) {
        d.H[i][j] = (3.0 * same - 1.0) / (b.M * b.M) + (2.0 / 9.0) * A;
      } else if (i >= 3 && j >= 3) {
        d.H[i][j] = 3.0 * same / (b.M * b.M);
      } else {
        d.H[i][j] = 0.0;
      }
    }
  }
  for (int i = 0; i < 6; ++i) d.g[i] = i < 3 ? -(1.0 / 3.0) * A * d.dp0 : 0.0;
  for (int j = 0; j < 3; ++j) d.t[j] = (2.0 / 3.0) * A;
  d.t7 = -A * d.dp0;
  const double volumetric = (2.0 * C * X - b.k_t * b.suction - d.p0) / 3.0;
  d.dF[0] = (2.0 * sigma[0] - sigma[1] - sigma[2]) / (b.M * b.M) + volumetric;
  d.dF[1] = (2.0 * sigma[1] - sigma[0] - sigma[2]) / (b.M * b.M) + volumetric;
  d.dF[2] = (2.0 * sigma[2] - sigma[0] - sigma[1]) / (b.M * b.M) + volumetric;
  for (int j = 3; j < 6; ++j) d.dF[j] = 3.0 * sigma[j] / (b.M * b.M);
  d.dF[6] = -X * d.dp0;
  return d;
}

// The stress rows: [i = j] + multiplier * (D H)(i, j) in the stress columns, multiplier * (D g)(i) in
// the column of P_star_Y0 and (D n)(i) in the multiplier's column.
inline void write_stress_rows(const double* stiffness, const surface_derivatives& d, const double& multiplier,
                              int multiplier_column, double* J, std::ptrdiff_t ld) noexcept {
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      double DH = D(stiffness, i, 0) * d.H[0][j];
      for (int k = 1; k < 6; ++k) DH = DH + D(stiffness, i, k) * d.H[k][j];
      entry(J, ld, layout::stress + i, layout::stress + j) = (i == j ? 1.0 : 0.0) + multiplier * DH;
    }
    entry(J, ld, layout::stress + i, layout::P_star_Y0) = multiplier * D_times(stiffness, i, d.g);
    entry(J, ld, layout::stress + i, multiplier_column) = D_times(stiffness, i, d.n);
  }
}

// The row of the hardening law P_star_Y0 - E7, with E7 the exponential term, which grows as
// exp(h * multiplier * tr n).
inline void write_hardening_row(const double& E7, const double& h, const surface_derivatives& d,
                                const double& multiplier, int multiplier_column, double* J,
                                std::ptrdiff_t ld) noexcept {
  // tr n does not depend on the shear components: their columns keep their 0 for every x.
  for (int j = 0; j < 3; ++j)
    entry(J, ld, layout::hardening_law, layout::stress + j) = -E7 * h * multiplier * d.t[j];
  entry(J, ld, layout::hardening_law, layout::P_star_Y0) = 1.0 - E7 * h * multiplier * d.t7;
  entry(J, ld, layout::hardening_law, multiplier_column) = -E7 * h * d.tr_n;
}

// The row of the yield condition F = 0: dF in the stress columns and the column of P_star_Y0.
inline void write_yield_row(const surface_derivatives& d, int row, double* J, std::ptrdiff_t ld) noexcept {
  for (int j = 0; j < 6; ++j) entry(J, ld, row, layout::stress + j) = d.dF[j];
  entry(J, ld, row, layout::P_star_Y0) = d.dF[6];
}

}  // namespace permalith::model::set_terms
