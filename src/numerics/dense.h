// Dense linear algebra of the Newton solvers: the Gauss-Jordan inverse (column-major, leading dimension
// n), the L1 norm and the sum of squares of a vector, and two vector helpers.
#pragma once

#include <cstdint>

namespace permalith::numerics {

// R = A^-1 by Gauss-Jordan elimination with partial pivoting on a work copy of A; A is never
// written. Nothing is written for n <= 0. Nothing is reported: a singular matrix leaves Inf and NaN
// entries in the inverse. The row operations run on packed pairs of entries of row-major copies (at
// orders 8 and 10 on chunks of four where the CPU has AVX2), and storage for n <= 10 is inside the
// call, off the heap.
void matrix_inverse(const double* A, double* R, const std::int32_t& n);

// The same steps one entry at a time on column-major copies: the plain reference, whose result
// matrix_inverse gives bit for bit, NaN signs and payloads included. Its work copy always comes
// from the heap. The library itself never calls it; a test holds matrix_inverse to it.
void matrix_inverse_twin(const double* A, double* R, const std::int32_t& n);

// s = |v(1)| + ... + |v(n)|, summed in ascending order; s = 0 for n <= 0.
void l1_norm(const double* v, const std::int32_t& n, double& s) noexcept;

// v(1)^2 + ... + v(n)^2, summed in ascending order; 0 for n <= 0. The Newton solvers' residual_ssq
// and the stress update's acceptance ratio both use it, so that their sums agree.
double sum_of_squares(const double* v, const std::int32_t& n) noexcept;

// v(i) = 0 for i = 1..n; nothing written for n <= 0.
void zero_vector(double* v, const std::int32_t& n) noexcept;

// dst(i) = src(i) for i = 1..n; nothing written for n <= 0.
void copy_vector(const double* src, double* dst, const std::int32_t& n) noexcept;

}  // namespace permalith::numerics
