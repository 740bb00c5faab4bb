// A vector given by its first entry, its number of entries and the distance between consecutive
// entries, so that a caller can pass every second entry of an array.
#pragma once

#include <cstdint>

namespace permalith::numerics {

template <class T>
struct strided_view {
  T* first;
  std::int32_t count;
  std::int32_t stride = 1;

  T& operator[](std::int32_t i) const noexcept { return first[static_cast<std::ptrdiff_t>(i) * stride]; }
};

using vector_view = strided_view<double>;
using const_vector_view = strided_view<const double>;

}  // namespace permalith::numerics
