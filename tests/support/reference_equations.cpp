// The equations as they stand, parenthesised as written; a sum written without parentheses runs
// from left to right.
#include "support/reference_equations.h"

#include <cmath>

#include "numerics/elementary.h"

namespace permalith::testing::reference {
namespace {

// The stress-dependent surface arguments of a yield or coupled record.
template <class Record>
surface_arguments arguments_of(const Record& b) {
  // The initialisation goes by position and every member is a double, so a swapped pair would
  // still compile. The order must follow the declaration of surface_arguments.
  return {b.suction,  b.k_t,       b.M, b.m,    b.gamma,     b.p_star_c,
          b.lambda_0, b.kappa_eff, b.r, b.beta, b.ice_weight};
}

// p0(s) = p_star_c (P_star_Y0 / p_star_c)^a with a = (lambda_0 - kappa_eff) / (lambda(s) - kappa_eff).
double size_of_surface(const double& P_star_Y0, const surface_arguments& a) {
  const double e = numerics::exp(-(a.beta * a.suction));
  const double lambda_s = a.lambda_0 * ((1.0 - a.r) * e + a.r);
  const double exponent = (a.lambda_0 - a.kappa_eff) / (lambda_s - a.kappa_eff);
  const double p0 = a.p_star_c * numerics::pow(P_star_Y0 / a.p_star_c, exponent);
  return p0;
}

// D(i, j), 1-based, from a stiffness field stored row by row.
double D(const double* stiffness, int i, int j) { return stiffness[6 * (i - 1) + (j - 1)]; }

// (D v)(i) = D(i, 1) v(1) + ... + D(i, 6) v(6), from left to right.
double D_times(const double* stiffness, int i, const double* v) {
  // Starts from the first product instead of 0, because adding 0 to a -0 would lose its sign.
  double sum = D(stiffness, i, 1) * v[0];
  for (int j = 2; j <= 6; ++j) sum = sum + D(stiffness, i, j) * v[j - 1];
  return sum;
}

}  // namespace

double yield_function(const double* stress, const double& P_star_Y0, const surface_arguments& a) {
  const double s1 = stress[0], s2 = stress[1], s3 = stress[2], s4 = stress[3], s5 = stress[4], s6 = stress[5];
  const double p0 = size_of_surface(P_star_Y0, a);
  const double q2 = 0.5 * (3.0 * ((s4 * s4 + s5 * s5) + s6 * s6) +
                           (((s1 - s2) * (s1 - s2) + (s1 - s3) * (s1 - s3)) + (s2 - s3) * (s2 - s3)));
  const double p = ((s1 + s2) + s3) / 3.0;
  const double C = numerics::pow(1.0 - a.ice_weight, a.m);
  const double ps = a.k_t * a.suction;
  const double F = q2 / (a.M * a.M) + (p + ps) * ((C * (p + ps) - ps) - p0);
  return F;
}

std::array<double, 6> flow_direction(const double* stress, const double& P_star_Y0,
                                     const surface_arguments& a) {
  const double s1 = stress[0], s2 = stress[1], s3 = stress[2], s4 = stress[3], s5 = stress[4], s6 = stress[5];
  const double p0 = size_of_surface(P_star_Y0, a);
  const double A = numerics::pow(1.0 - a.ice_weight, a.gamma);
  const double p = ((s1 + s2) + s3) / 3.0;
  const double v = ((p - (p0 - a.k_t * a.suction) * 0.5) * (2.0 / 3.0)) * A;
  const double n1 = ((2.0 * s1 - s2) - s3) / (a.M * a.M) + v;
  const double n2 = ((2.0 * s2 - s1) - s3) / (a.M * a.M) + v;
  const double n3 = ((2.0 * s3 - s1) - s2) / (a.M * a.M) + v;
  const double n4 = (3.0 / (a.M * a.M)) * s4;
  const double n5 = (3.0 / (a.M * a.M)) * s5;
  const double n6 = (3.0 / (a.M * a.M)) * s6;
  return {n1, n2, n3, n4, n5, n6};
}

std::array<double, 8> yield_residual(const model::yield_record& b, const double* x) {
  const surface_arguments a = arguments_of(b);
  const double Qds =
      b.suction_increment * (((b.kappa_s_liquid / 3.0) / (1.0 + b.void_ratio)) / (b.one_atm + b.suction));
  const double h = (b.void_ratio + 1.0) / (b.lambda_0 - b.kappa_0);
  const std::array<double, 6> n = flow_direction(x, x[6], a);
  const double tr_n = (n[0] + n[1]) + n[2];
  std::array<double, 8> R;
  for (int i = 1; i <= 6; ++i) {
    const double D1 = D(b.stiffness, i, 1) + D(b.stiffness, i, 2) + D(b.stiffness, i, 3);
    const double Dn = D_times(b.stiffness, i, n.data());
    R[i - 1] = ((x[i - 1] - b.trial_stress[i - 1]) + Dn * x[7]) + D1 * Qds;
  }
  R[6] = x[6] - b.P_star_Y0_start * numerics::exp((x[7] * h) * tr_n);
  R[7] = yield_function(x, x[6], a);
  return R;
}

std::array<double, 2> seg_residual(const model::seg_record& b, const double* x) {
  const double c = ((b.void_ratio + 1.0) / (1.0 - b.ice_weight)) / (b.kappa_s_liquid + b.lambda_s);
  const double E = numerics::exp(c * x[1]);
  const double R1 = (b.one_atm - (b.S_seg_start + b.one_atm) * E) + x[0];
  const double R2 = b.suction - x[0];
  return {R1, R2};
}

std::array<double, 10> coupled_residual(const model::coupled_record& b, const double* x) {
  const surface_arguments a = arguments_of(b);
  const double Qds =
      b.suction_increment * (((b.kappa_s_liquid / 3.0) / (b.void_ratio + 1.0)) / (b.one_atm + b.suction));
  const double h = (b.void_ratio + 1.0) / (b.lambda_0 - b.kappa_0);
  const double c1 = (b.void_ratio + 1.0) / (b.kappa_s_liquid + b.lambda_s);
  const double c2 = ((b.void_ratio + 1.0) / (1.0 - b.ice_weight)) / (b.kappa_s_liquid + b.lambda_s);
  const std::array<double, 6> N = flow_direction(x, x[6], a);
  const double tr_N = (N[0] + N[1]) + N[2];
  std::array<double, 10> R;
  for (int i = 1; i <= 6; ++i) {
    const double D1 = (D(b.stiffness, i, 1) + D(b.stiffness, i, 2)) + D(b.stiffness, i, 3);
    const double DN = D_times(b.stiffness, i, N.data());
    R[i - 1] = (((x[i - 1] - b.trial_stress[i - 1]) + DN * x[8]) + Qds * D1) - D1 * (x[9] / 3.0);
  }
  R[6] = x[6] - (b.P_star_Y0_start * numerics::exp((x[8] * h) * tr_N)) / numerics::exp(h * x[9]);
  R[7] = ((((x[8] * c1) * (1.0 - b.suction / x[7])) * tr_N) - x[9] * c2) * (b.one_atm + b.S_seg_start) +
         (x[7] - b.S_seg_start);
  R[8] = yield_function(x, x[6], a);
  R[9] = b.suction - x[7];
  return R;
}

}  // namespace permalith::testing::reference
