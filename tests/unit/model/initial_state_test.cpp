// The initial state in the model: the stress unit is the model's own, so the results in host units
// follow a change of the host's unit to the last bit.
#include "model/initial_state.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "host/fields.h"
#include "host/initial_state.h"
#include "support/bit_pattern.h"
#include "support/frozen_soil.h"

namespace permalith::model {
namespace {

using testing::bit_pattern;

using permalith::initial_state_input_from_host;

// The shared frozen-soil point as the host hands it over, with an isotropic compression and a shear.
initial_state_input frozen_soil(double compression_kPa, double y_coord) {
  const auto props = testing::frozen_soil_props();
  auto point = testing::frozen_soil_point();
  for (int i = 0; i < 3; ++i) point[point_var::stress_start + i] = -compression_kPa;
  point[point_var::stress_start + 3] = -0.03 * compression_kPa;
  return initial_state_input_from_host(props.data(), point.data(), y_coord);
}

// Every stress-like value and P_at doubled, beta (per unit of stress) halved: the values in
// stress_unit keep their bits, so P_star_Y0 and S_seg come back doubled exactly, inside the yield
// surface of the depth value and outside it, where the initial-state solve runs.
TEST(ModelInitialState, ResultsFollowTheHostsStressUnitExactly) {
  for (const double compression_kPa : {100.0, 1000.0}) {
    for (const double y : {-2.0, 3.0}) {
      SCOPED_TRACE(::testing::Message() << "compression " << compression_kPa << " kPa, y " << y);
      const initial_state_input in = frozen_soil(compression_kPa, y);
      initial_state_input doubled = in;
      for (double& sigma : doubled.stress) sigma = 2.0 * sigma;
      for (double* stress_like :
           {&doubled.suction, &doubled.E_fRef, &doubled.E_fIncr, &doubled.p_star_c,
            &doubled.P_star_Y0_at_Y_Ref, &doubled.Delta_P_star_Y0, &doubled.S_seg, &doubled.P_at}) {
        *stress_like = 2.0 * *stress_like;
      }
      doubled.beta = 0.5 * doubled.beta;
      const initial_state_values values = initial_state(in);
      const initial_state_values doubled_values = initial_state(doubled);
      EXPECT_EQ(bit_pattern(doubled_values.P_star_Y0), bit_pattern(2.0 * values.P_star_Y0));
      EXPECT_EQ(bit_pattern(doubled_values.S_seg), bit_pattern(2.0 * values.S_seg));
    }
  }
}

}  // namespace
}  // namespace permalith::model
