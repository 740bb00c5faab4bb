// Gauss-Jordan inverse, L1 norm and vector helpers.
#include "numerics/dense.h"

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "numerics/workspace.h"

namespace permalith::numerics {
namespace {

// Entry (i, j), 0-based, of an n x n column-major matrix.
inline double& at(double* M, std::size_t n, std::size_t i, std::size_t j) noexcept { return M[j * n + i]; }

// Inverts the matrix held in W (which it reduces to the identity) into R. Every step clears
// column k above and below the diagonal, so no back substitution follows.
void gauss_jordan(double* W, double* R, std::size_t n) noexcept {
  for (std::size_t c = 0; c < n * n; ++c) R[c] = 0.0;
  for (std::size_t i = 0; i < n; ++i) at(R, n, i, i) = 1.0;

  for (std::size_t k = 0; k < n; ++k) {
    // Pivot: strictly greater magnitude, so of equal magnitudes the upper row wins and a NaN
    // below the diagonal never becomes the pivot.
    std::size_t p = k;
    for (std::size_t i = k + 1; i < n; ++i) {
      if (std::abs(at(W, n, i, k)) > std::abs(at(W, n, p, k))) p = i;
    }
    if (p != k) {
      for (std::size_t c = 0; c < n; ++c) {
        std::swap(at(W, n, k, c), at(W, n, p, c));
        std::swap(at(R, n, k, c), at(R, n, p, c));
      }
    }

    // A zero pivot is not tested: it turns row k into Inf and NaN values.
    const double u = at(W, n, k, k);
    for (std::size_t c = 0; c < n; ++c) {
      at(W, n, k, c) = at(W, n, k, c) / u;
      at(R, n, k, c) = at(R, n, k, c) / u;
    }

    for (std::size_t j = 0; j < n; ++j) {
      if (j == k) continue;
      const double f = at(W, n, j, k);
      if (f == 0.0) continue;  // either sign of zero; a NaN factor is not skipped
      for (std::size_t c = 0; c < n; ++c) {
        at(W, n, j, c) = at(W, n, j, c) - at(W, n, k, c) * f;
        at(R, n, j, c) = at(R, n, j, c) - at(R, n, k, c) * f;
      }
    }
  }
}

void copy_matrix(const double* A, double* W, std::size_t n) noexcept {
  for (std::size_t c = 0; c < n * n; ++c) W[c] = A[c];
}

}  // namespace

void matrix_inverse(const double* A, double* R, const std::int32_t& n) {
  if (n <= 0) return;
  const std::size_t m = extent(n);
  workspace<small_system_size * small_system_size> W(m * m);
  copy_matrix(A, W.data(), m);
  gauss_jordan(W.data(), R, m);
}

void matrix_inverse_twin(const double* A, double* R, const std::int32_t& n) {
  if (n <= 0) return;
  const std::size_t m = extent(n);
  std::vector<double> W(m * m);
  copy_matrix(A, W.data(), m);
  gauss_jordan(W.data(), R, m);
}

void l1_norm(const double* v, const std::int32_t& n, double& s) noexcept {
  double sum = 0.0;
  for (std::int32_t i = 0; i < n; ++i) sum = sum + std::abs(v[i]);
  s = sum;
}

double sum_of_squares(const double* v, const std::int32_t& n) noexcept {
  double sum = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    const double square = v[i] * v[i];
    sum = sum + square;
  }
  return sum;
}

void zero_vector(double* v, const std::int32_t& n) noexcept {
  for (std::int32_t i = 0; i < n; ++i) v[i] = 0.0;
}

void copy_vector(const double* src, double* dst, const std::int32_t& n) noexcept {
  for (std::int32_t i = 0; i < n; ++i) dst[i] = src[i];
}

}  // namespace permalith::numerics
