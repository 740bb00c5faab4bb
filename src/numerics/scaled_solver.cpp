// The scaled elimination solver, which hands its debug records to the caller's sink.
#include "numerics/scaled_solver.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "numerics/elementary.h"
#include "numerics/workspace.h"

namespace permalith::numerics {
namespace {

constexpr double pivot_tolerance = 1e-14;

// Null: the records are dropped.
constinit const scaled_solver_records* records_of_the_process = nullptr;

}  // namespace

void set_scaled_solver_records(const scaled_solver_records* records) noexcept {
  records_of_the_process = records;
}

void PivSolv_Scale(double* A, const std::int32_t& lda, const std::int32_t& n, const double* b, double* x,
                   const std::int32_t& iDebug, std::int32_t& iErr, const scaled_solver_records* records) {
  static constexpr scaled_solver_records dropped{};
  const scaled_solver_records* chosen = records != nullptr ? records : records_of_the_process;
  const scaled_solver_records& sink = chosen != nullptr ? *chosen : dropped;
  const std::size_t m = extent(n);
  workspace<small_system_size> scale_factors(m);
  double* s = scale_factors.data();
  for (std::size_t i = 0; i < m; ++i) s[i] = 1.0;

  if (iDebug == 1) sink.entry();
  if (n < 1) {
    iErr = 0;
    return;
  }

  const auto ld = static_cast<std::size_t>(lda);
  auto a = [A, ld](std::size_t i, std::size_t j) -> double& { return A[j * ld + i]; };

  for (std::size_t i = 0; i < m; ++i) x[i] = b[i];
  // A zero diagonal entry keeps the factor 1; a NaN one counts as non-zero.
  for (std::size_t i = 0; i < m; ++i) {
    if (a(i, i) != 0.0) s[i] = 1.0 / numerics::sqrt(std::abs(a(i, i)));
  }
  for (std::size_t j = 0; j < m; ++j) {
    for (std::size_t i = 0; i < m; ++i) a(i, j) = (s[i] * a(i, j)) * s[j];
  }
  for (std::size_t i = 0; i < m; ++i) x[i] = x[i] * s[i];

  double big = 0.0;  // the largest pivot so far, with its sign
  for (std::size_t k = 0; k < m; ++k) {
    std::size_t p = k;
    for (std::size_t i = k + 1; i < m; ++i) {
      if (std::abs(a(i, k)) > std::abs(a(p, k))) p = i;
    }
    if (p != k) {
      for (std::size_t c = k; c < m; ++c) std::swap(a(k, c), a(p, c));
      std::swap(x[k], x[p]);
    }

    const double u = a(k, k);
    if (std::abs(u) > std::abs(big)) big = u;
    // The test is relative to the largest pivot so far. A zero pivot fails it also while big is
    // still 0 (a zero first column, say): the relative test alone would pass it, divide by it and
    // report a singular system as solved. A NaN pivot passes.
    if (std::abs(u) < pivot_tolerance * std::abs(big) || u == 0.0) {
      const auto column = static_cast<std::int32_t>(k + 1);
      iErr = column;
      if (iDebug == 1) sink.failed_pivot(column, u, big, u / big);
      return;
    }

    for (std::size_t c = k; c < m; ++c) a(k, c) = a(k, c) / u;
    x[k] = x[k] / u;
    for (std::size_t i = 0; i < m; ++i) {
      if (i == k) continue;
      const double f = a(i, k);
      for (std::size_t c = k; c < m; ++c) a(i, c) = a(i, c) - a(k, c) * f;
      x[i] = x[i] - x[k] * f;
    }
  }

  iErr = 0;
  for (std::size_t i = 0; i < m; ++i) x[i] = x[i] * s[i];
}

}  // namespace permalith::numerics
