// Fixed-seed random tables for the tests that pin the order of operations.
#pragma once

#include <cstdint>
#include <random>

namespace permalith::testing {

// Values uniform in a range, with all 53 bits of the fraction drawn, so that they lie off the round
// numbers at which different orders of operations would happen to agree.
class random_values {
 public:
  explicit random_values(std::uint64_t seed) : engine_(seed) {}
  double uniform(double low, double high) {
    return low + (high - low) * (static_cast<double>(engine_() >> 11) * 0x1.0p-53);
  }
  // 64 random bits.
  std::uint64_t bits() { return engine_(); }

 private:
  std::mt19937_64 engine_;
};

// Every field that the yield and coupled records share, drawn around the frozen-soil point (stress
// and moduli in stress_unit), with a stiffness that is neither symmetric nor isotropic.
template <class Record>
void draw_surface_record(random_values& random, Record& b) {
  for (double& sigma : b.trial_stress) sigma = random.uniform(-0.1, 1.0);
  for (double& D : b.stiffness) D = random.uniform(-20.0, 150.0);
  b.suction = random.uniform(0.0, 1.5);
  b.suction_increment = random.uniform(-0.3, 0.3);
  b.kappa_s_liquid = random.uniform(0.0, 0.01);
  b.void_ratio = random.uniform(0.4, 1.2);
  b.one_atm = 0.1;
  b.k_t = random.uniform(0.05, 0.5);
  b.M = random.uniform(0.8, 1.6);
  b.p_star_c = random.uniform(0.05, 0.2);
  b.P_star_Y0_start = random.uniform(0.15, 0.6);
  b.lambda_0 = random.uniform(0.1, 0.25);
  b.gamma = random.uniform(0.5, 2.5);
  b.kappa_eff = random.uniform(0.005, 0.05);
  b.r = random.uniform(0.5, 0.95);
  b.beta = random.uniform(0.1, 1.0);
  b.ice_weight = random.uniform(0.0, 0.95);
  b.kappa_0 = random.uniform(0.01, 0.05);
  b.m = random.uniform(0.5, 2.5);
}

}  // namespace permalith::testing
