// The run-time choice of the inverse's row operations at the model's orders, for the tests and the
// benchmarks.
#pragma once

namespace permalith::numerics::detail {

// Which instantiation matrix_inverse runs at orders 8 and 10: automatic asks the CPU on first use
// (AVX2 and the operating system's AVX state); packed forces the SSE2 pairs and wide the 256-bit
// chunks. Both give the same bits. Forcing wide on a CPU without AVX2 is undefined.
enum class inverse_path { automatic, packed, wide };
void force_inverse_path(inverse_path path);

}  // namespace permalith::numerics::detail
