// The material parameters that the model's inputs of tasks 1 and 2 share, from Props.
#pragma once

#include "host/fields.h"

namespace permalith {

// p_star_c and P_at, which the host gives negative, are negated; the others enter as they stand.
template <class Input>
void set_shared_parameters(const double* Props, Input& in) noexcept {
  in.T_Ref = Props[prop::T_Ref];
  in.E_fRef = Props[prop::E_fRef];
  in.E_fIncr = Props[prop::E_fIncr];
  in.nu_f = Props[prop::nu_f];
  in.kappa_0 = Props[prop::kappa_0];
  in.p_star_c = -Props[prop::p_star_c];
  in.lambda_0 = Props[prop::lambda_0];
  in.m = Props[prop::m];
  in.beta = Props[prop::beta];
  in.r = Props[prop::r];
  in.k_t = Props[prop::k_t];
  in.M = Props[prop::M];
  in.P_at = -Props[prop::P_at];
}

}  // namespace permalith
