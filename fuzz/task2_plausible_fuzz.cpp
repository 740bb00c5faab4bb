// Task 2 on plausible steps of frozen soil only: every pair of input bytes picks one host value within
// its plausible range, or one of the edge values where careless arithmetic breaks (no liquid water, a
// suction exactly at the threshold, no increment). A success must be finite throughout; a failure must
// leave the outputs as passed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "plausible_step.h"
#include "support/frozen_soil.h"

namespace permalith::fuzzing {
namespace {

// Reads the input two bytes at a time; once it is used up, every value keeps the frozen-soil point's.
class picker {
 public:
  picker(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // A value of [low, high], or edge when the pair of bytes is below 1024.
  void pick(double& value, const range& r, double edge) {
    if (next_ + 2 > size_) return;
    const unsigned u = static_cast<unsigned>(data_[next_]) << 8 | data_[next_ + 1];
    next_ += 2;
    value = u < 1024 ? edge : r.low + (r.high - r.low) * ((u - 1024) / 64511.0);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
};

host_values plausible_values(const std::uint8_t* data, std::size_t size) {
  host_values v{testing::frozen_soil_props(), testing::frozen_soil_point(), {-200.0, 50.0, 0.8, 555.0}, {}};
  picker bytes(data, size);
  double& S_seg = v.state_start[state_var::S_seg];
  bytes.pick(S_seg, S_seg_range, 50.0);
  for (const int k : {+point_var::suction, +point_var::suction_start})
    bytes.pick(v.point_vars[k], suction_range, S_seg);
  // The decrements of a freezing host leave a liquid fraction of a few 1e-17.
  for (const int k : {+point_var::liquid_fraction, +point_var::liquid_fraction_start}) {
    bytes.pick(v.point_vars[k], liquid_fraction_range, 2.8e-17);
  }
  for (double& d : v.strain_increment) bytes.pick(d, strain_range, 0.0);
  for (int i = 0; i < 6; ++i) bytes.pick(v.point_vars[point_var::stress_start + i], stress_range, 0.0);
  bytes.pick(v.state_start[state_var::P_star_Y0], P_star_Y0_range, -200.0);
  bytes.pick(v.state_start[state_var::e_0], void_ratio_range, 0.8);
  for (const int k : {+point_var::temperature, +point_var::temperature_start}) {
    bytes.pick(v.point_vars[k], temperature_range, -5.0);
  }
  for (const parameter_range& p : parameter_ranges) {
    bytes.pick(v.Props[p.index], p.values, v.Props[p.index]);
  }
  return v;
}

}  // namespace
}  // namespace permalith::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace permalith;
  const fuzzing::host_values v = fuzzing::plausible_values(data, size);
  if (!fuzzing::plausible(v)) return 0;
  fuzzing::check_plausible_success(fuzzing::run_task_2(v));
  return 0;
}
