// Terms shared by the local equation sets: the layout of their Jacobians, the stiffness read row by row,
// and for the yield and coupled sets the constants of a solve, n and F at the iterate with their
// derivatives, and the memo of the last iterate.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "model/solve_memo.h"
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

// How the residual and the Jacobian of a set over its record reach the constants of the solve and the
// memo of the last iterate: the set's own four functions compute both for the one call from the fields
// as they are, the solve functions take them from the record as its last refresh left them. J is
// cleared by the set's own Jacobian, by the solver for the solve functions.
template <auto& block, auto constants_of, auto residual_at, auto write_jacobian>
struct record_calls {
  static void residual(const double* x, double* f) noexcept {
    const auto k = constants_of(block);
    decltype(block.memo) memo{};
    residual_at(block, k, memo, x, f);
  }
  static void jacobian(const double* x, double* J, std::int32_t columns, std::int32_t ld) noexcept {
    clear_columns(J, columns, ld);
    const auto k = constants_of(block);
    decltype(block.memo) memo{};
    write_jacobian(block, k, memo, x, J, ld);
  }
  static void solve_residual(const double* x, double* f) noexcept {
    residual_at(block, block.constants, block.memo, x, f);
  }
  static void solve_jacobian(const double* x, double* J, std::int32_t ld) noexcept {
    write_jacobian(block, block.constants, block.memo, x, J, ld);
  }
  static void refresh() noexcept {
    block.constants = constants_of(block);
    block.memo.held = false;
  }
};

// Whether two vectors of `count` entries have the same bits, entry by entry.
template <int count>
bool same_bits(const double* a, const double* b) noexcept {
  std::uint64_t differ = 0;
  for (int i = 0; i < count; ++i)
    differ |= std::bit_cast<std::uint64_t>(a[i]) ^ std::bit_cast<std::uint64_t>(b[i]);
  return differ == 0;
}

// d n(i) / d sigma(j) at the ice factor A: constant, n being linear in the stress.
inline void flow_direction_gradient(const double& M, const double& A, double (&H)[6][6]) noexcept {
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      const double same = i == j ? 1.0 : 0.0;
      if (i < 3 && j < 3) {
        H[i][j] = (3.0 * same - 1.0) / (M * M) + (2.0 / 9.0) * A;
      } else if (i >= 3 && j >= 3) {
        H[i][j] = 3.0 * same / (M * M);
      } else {
        H[i][j] = 0.0;
      }
    }
  }
}

// The constants of a solve of the yield or coupled set from the record's fields, kappa_eff included,
// for the exponent a and the ice factor C of the same fields.
template <class Record>
surface_constants surface_constants_with(const Record& b, const double& a, const double& C) noexcept {
  surface_constants k;
  k.a = a;
  k.A = ice_factor(b.ice_weight, b.gamma);
  k.C = C;
  k.size_held = false;
  k.h = h(b);
  k.Qds = Qds(b);
  for (int i = 0; i < 6; ++i) k.D1[i] = D1(b.stiffness, i);
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) k.D[j][i] = D(b.stiffness, i, j);
  }
  double H[6][6];
  flow_direction_gradient(b.M, k.A, H);
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      double DH = D(b.stiffness, i, 0) * H[0][j];
      for (int l = 1; l < 6; ++l) DH = DH + D(b.stiffness, i, l) * H[l][j];
      k.DH[j][i] = DH;
    }
  }
  return k;
}

template <class Record>
surface_constants surface_constants_of(const Record& b) noexcept {
  const double lambda = lambda_of_suction(b.suction, b.lambda_0, b.r, b.beta);
  return surface_constants_with(b, size_exponent(b.lambda_0, b.kappa_eff, lambda),
                                ice_factor(b.ice_weight, b.m));
}

// The same constants where a fill hands over the step's surface, computed from the same fields: its a
// and C, and its p0 for an iterate whose P_star_Y0 is the step's.
template <class Record>
surface_constants surface_constants_of_step(const Record& b, const step_surface& step) noexcept {
  surface_constants k = surface_constants_with(b, step.a, step.C);
  k.size_held = true;
  k.size_at = step.P;
  k.size = step.p0;
  return k;
}

// D v from the columns of D: each (D v)(i) summed in ascending order of j, as D_times sums it. The
// sums run in a local array, which nothing else can alias, so that the six rows go in packed pairs.
inline void D_times_by_columns(const double (&D)[6][6], const double* v, double* Dv) noexcept {
  double sum[6];
  for (int i = 0; i < 6; ++i) sum[i] = D[0][i] * v[0];
  for (int j = 1; j < 6; ++j) {
    const double v_j = v[j];
    for (int i = 0; i < 6; ++i) sum[i] = sum[i] + D[j][i] * v_j;
  }
  for (int i = 0; i < 6; ++i) Dv[i] = sum[i];
}

// The yield surface at the iterate's stress and P_star_Y0: its size, the flow direction, its
// volumetric part and D n, and F. The hardening term is the set's own.
template <class Record>
void surface_at(const Record& b, const surface_constants& k, const double* x, surface_values& s) noexcept {
  const double* sigma = x + layout::stress;
  const double* P_star_Y0 = x + layout::P_star_Y0;
  s.p0 = k.size_held && same_bits<1>(P_star_Y0, &k.size_at)
             ? k.size
             : yield_surface_size_of_exponent(b.p_star_c, *P_star_Y0, k.a);
  flow_direction_of_size(sigma, s.p0, k.A, b.suction, b.k_t, b.M, s.n);
  s.tr_n = (s.n[0] + s.n[1]) + s.n[2];
  s.F = yield_function_of_size(sigma, s.p0, k.C, b.suction, b.k_t, b.M);
  D_times_by_columns(k.D, s.n, s.Dn);
}

// The values at x from the memo when it holds x, else computed (with the set's hardening term, from
// `hardening`) and held.
template <int size, class Record, class Hardening>
const surface_values& surface_values_at(const Record& b, const surface_constants& k,
                                        iterate_memo<size, surface_values>& memo, const double* x,
                                        Hardening hardening) noexcept {
  if (memo.held && same_bits<size>(memo.x, x)) return memo.values;
  surface_at(b, k, x, memo.values);
  hardening(memo.values);
  for (int i = 0; i < size; ++i) memo.x[i] = x[i];
  memo.held = true;
  return memo.values;
}

// The derivatives of the flow direction and of F at the iterate beside the surface's values there,
// every field of the record held fixed (kappa_eff included). d n / d sigma is the constant H.
struct surface_derivatives {
  double dp0;    // d p0 / d P_star_Y0
  double g[6];   // d n(i) / d P_star_Y0
  double t[3];   // d tr n / d sigma(j), j = 1..3; 0 for the shear components
  double t7;     // d tr n / d P_star_Y0
  double dF[7];  // d F / d sigma(j), j = 1..6, then d F / d P_star_Y0
};

template <class Record>
surface_derivatives surface_derivatives_at(const Record& b, const surface_constants& k,
                                           const surface_values& s, const double* x) noexcept {
  const double* sigma = x + layout::stress;
  surface_derivatives d;
  d.dp0 = k.a * numerics::pow(x[layout::P_star_Y0] / b.p_star_c, k.a - 1.0);
  const double p = mean_stress(sigma);
  const double X = p + b.k_t * b.suction;
  for (int i = 0; i < 6; ++i) d.g[i] = i < 3 ? -(1.0 / 3.0) * k.A * d.dp0 : 0.0;
  for (int j = 0; j < 3; ++j) d.t[j] = (2.0 / 3.0) * k.A;
  d.t7 = -k.A * d.dp0;
  const double volumetric = (2.0 * k.C * X - b.k_t * b.suction - s.p0) / 3.0;
  d.dF[0] = (2.0 * sigma[0] - sigma[1] - sigma[2]) / (b.M * b.M) + volumetric;
  d.dF[1] = (2.0 * sigma[1] - sigma[0] - sigma[2]) / (b.M * b.M) + volumetric;
  d.dF[2] = (2.0 * sigma[2] - sigma[0] - sigma[1]) / (b.M * b.M) + volumetric;
  for (int j = 3; j < 6; ++j) d.dF[j] = 3.0 * sigma[j] / (b.M * b.M);
  d.dF[6] = -X * d.dp0;
  return d;
}

// The stress rows: [i = j] + multiplier * (D H)(i, j) in the stress columns, multiplier * (D g)(i) in
// the column of P_star_Y0 and (D n)(i) in the multiplier's column; written column by column.
inline void write_stress_rows(const surface_constants& k, const surface_values& s,
                              const surface_derivatives& d, const double& multiplier, int multiplier_column,
                              double* J, std::ptrdiff_t ld) noexcept {
  // The multiplier by value and [i = j] from a table: J may not alias them, so the columns go in
  // packed pairs.
  static constexpr double identity[6][6] = {{1.0, 0.0, 0.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0, 0.0, 0.0},
                                            {0.0, 0.0, 1.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 1.0, 0.0, 0.0},
                                            {0.0, 0.0, 0.0, 0.0, 1.0, 0.0}, {0.0, 0.0, 0.0, 0.0, 0.0, 1.0}};
  const double mult = multiplier;
  for (int j = 0; j < 6; ++j) {
    double column[6];
    for (int i = 0; i < 6; ++i) column[i] = identity[j][i] + mult * k.DH[j][i];
    for (int i = 0; i < 6; ++i) entry(J, ld, layout::stress + i, layout::stress + j) = column[i];
  }
  double Dg[6];
  D_times_by_columns(k.D, d.g, Dg);
  for (int i = 0; i < 6; ++i) entry(J, ld, layout::stress + i, layout::P_star_Y0) = multiplier * Dg[i];
  for (int i = 0; i < 6; ++i) entry(J, ld, layout::stress + i, multiplier_column) = s.Dn[i];
}

// The row of the hardening law P_star_Y0 - E7, with E7 the exponential term, which grows as
// exp(h * multiplier * tr n).
inline void write_hardening_row(const double& E7, const double& h, const surface_values& s,
                                const surface_derivatives& d, const double& multiplier, int multiplier_column,
                                double* J, std::ptrdiff_t ld) noexcept {
  // tr n does not depend on the shear components: their columns keep their 0 for every x.
  for (int j = 0; j < 3; ++j)
    entry(J, ld, layout::hardening_law, layout::stress + j) = -E7 * h * multiplier * d.t[j];
  entry(J, ld, layout::hardening_law, layout::P_star_Y0) = 1.0 - E7 * h * multiplier * d.t7;
  entry(J, ld, layout::hardening_law, multiplier_column) = -E7 * h * s.tr_n;
}

// The row of the yield condition F = 0: dF in the stress columns and the column of P_star_Y0.
inline void write_yield_row(const surface_derivatives& d, int row, double* J, std::ptrdiff_t ld) noexcept {
  for (int j = 0; j < 6; ++j) entry(J, ld, row, layout::stress + j) = d.dF[j];
  entry(J, ld, row, layout::P_star_Y0) = d.dF[6];
}

}  // namespace permalith::model::set_terms
