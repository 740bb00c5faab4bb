// Storage of one call of a solver routine, inside the object for the model's small systems (so that
// their solves make no heap allocation) and from the heap beyond; it lives as long as the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace permalith::numerics {

// The largest system held inside the object: the model's local systems have 2, 8 or 10 unknowns.
inline constexpr std::int32_t small_system_size = 10;

// The number of entries of a vector of n entries: 0 for n <= 0.
constexpr std::size_t extent(std::int32_t n) noexcept { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// Capacity doubles in the object; a larger size comes from the heap (std::bad_alloc when it
// cannot be had). The entries are not initialised.
template <std::size_t Capacity>
class workspace {
 public:
  explicit workspace(std::size_t size)
      : heap_(size > Capacity ? std::make_unique_for_overwrite<double[]>(size) : nullptr),
        data_(heap_ ? heap_.get() : local_) {}
  workspace(const workspace&) = delete;
  workspace& operator=(const workspace&) = delete;

  double* data() noexcept { return data_; }

 private:
  double local_[Capacity];
  std::unique_ptr<double[]> heap_;
  double* data_;
};

}  // namespace permalith::numerics
