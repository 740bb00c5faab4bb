// What the records of the equation sets keep after their own fields: the constants of a solve, computed
// from the fields when the record is filled (the step's yield surface among them, which the fill hands
// over), and the values at the last iterate, which the residual and the Jacobian at that iterate share.
#pragma once

namespace permalith::model {

// The yield surface of a step's P_star_Y0_start P at the step's suction, as the elastic predictor
// tests the trials with it: the exponent a of p0(s), whose lambda(s) holds exp(-beta s), the size
// p0 = p_star_c * (P / p_star_c)^a and the ice factor C = (1 - ice_weight)^m.
struct step_surface {
  double a;
  double P;
  double p0;
  double C;
};

// The constants of a solve on the yield surface (the yield and coupled sets).
struct surface_constants {
  double a;  // the exponent of p0(s), whose lambda(s) holds exp(-beta s)
  double A;  // (1 - ice_weight)^gamma, in the plastic potential
  double C;  // (1 - ice_weight)^m, in F
  // p0 at P_star_Y0 = size_at, where the fill hands over the step's surface: the start vector's
  // P_star_Y0 is often the step's own.
  bool size_held;
  double size_at;
  double size;
  double h;
  double Qds;
  double D1[6];
  // D(i, j) and (D H)(i, j), with H = d n / d sigma (which depends on M and A alone), both at [j][i]:
  // column by column, so that a product with D and a column of J run down adjacent entries.
  double D[6][6];
  double DH[6][6];
};

// The yield surface at an iterate and the hardening term E7 = P_star_Y0_start * exp(hardening_argument)
// (over the softening exponential in the coupled set).
struct surface_values {
  double p0;
  double n[6];
  double tr_n;
  double F;
  double Dn[6];  // (D n)(i)
  double hardening_argument;
  double E7;
};

// The last iterate x(1..size) and its values; nothing is held after a fill.
template <int size, class Values>
struct iterate_memo {
  bool held;
  double x[size];
  Values values;
};

// The suction-threshold set: the threshold coefficient c, and E = exp(c * multiplier) at an iterate.
struct seg_constants {
  double c;
};

struct seg_values {
  double E;
};

// The coupled set adds the coupling coefficients c1 and c2 of its threshold law.
struct coupled_constants {
  surface_constants surface;
  double c1;
  double c2;
};

}  // namespace permalith::model
