// Time per solve of the Newton family at the model's sizes: analytic solves of 8 and 10 unknowns
// (newton_solve, and newton_solve_b with residual_ssq) and a forward-difference solve of 2; and
// time per inverse of a Jacobian of 2, 8 and 10 unknowns, by the packed routine and its scalar twin.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "numerics/dense.h"
#include "numerics/newton.h"

namespace {

using permalith::numerics::const_vector_view;

// A dense, smooth system: F_i(x) = x_i + x_i^3 / 20 + sum_j tanh(x_j) / (1 + i + j) - (1 + i / 10).
// Every unknown couples to every other one, as in the model's local systems.
double coupling(std::int32_t i, std::int32_t j) { return 1.0 / (1.0 + i + j); }

// Jacobian calls of the running benchmark, reported per solve.
std::int64_t jacobian_calls = 0;

constexpr std::int32_t largest_system = 10;

void coupled_residual(const std::int32_t& n, const double* x, double* f) {
  double t[largest_system];
  for (std::int32_t j = 0; j < n; ++j) t[j] = std::tanh(x[j]);
  for (std::int32_t i = 0; i < n; ++i) {
    double sum = 0.0;
    for (std::int32_t j = 0; j < n; ++j) sum += coupling(i, j) * t[j];
    f[i] = x[i] + x[i] * x[i] * x[i] / 20.0 + sum - (1.0 + i / 10.0);
  }
}

void coupled_jacobian(const std::int32_t& n, const double* x, double* J, const std::int32_t& ldJ) {
  ++jacobian_calls;
  for (std::int32_t j = 0; j < n; ++j) {
    const double t = std::tanh(x[j]);
    const double sech2 = 1.0 - t * t;
    for (std::int32_t i = 0; i < n; ++i) J[j * ldJ + i] = coupling(i, j) * sech2;
    J[j * ldJ + j] += 1.0 + 3.0 * x[j] * x[j] / 20.0;
  }
}

void coupled_residual_b(const double* x, double* f, const std::int32_t& n) { coupled_residual(n, x, f); }
void coupled_jacobian_b(const std::int32_t& n, const double* x, double* J) { coupled_jacobian(n, x, J, n); }

// Two unknowns: a circle and an exponential curve.
void curve_residual_b(const double* x, double* f, const std::int32_t&) {
  f[0] = x[0] * x[0] + x[1] * x[1] - 4.0;
  f[1] = std::exp(x[0]) + x[1] - 1.0;
}

void report_iterations(benchmark::State& state) {
  state.counters["iterations_per_solve"] =
      static_cast<double>(jacobian_calls) / static_cast<double>(state.iterations());
  jacobian_calls = 0;
}

template <std::int32_t n>
void analytic_solve(benchmark::State& state) {
  double x[n];
  const double x0[n] = {};
  jacobian_calls = 0;
  for (auto _ : state) {
    permalith::numerics::newton_solve(coupled_residual, coupled_jacobian, {x, n}, std::nullopt,
                                      const_vector_view{x0, n});
    benchmark::DoNotOptimize(x);
    benchmark::ClobberMemory();
  }
  report_iterations(state);
}

template <std::int32_t n>
void analytic_solve_b(benchmark::State& state) {
  double x[n];
  const double x0[n] = {};
  double ssq = 0.0;
  jacobian_calls = 0;
  for (auto _ : state) {
    permalith::numerics::newton_solve_b(coupled_residual_b, coupled_jacobian_b, {x, n}, std::nullopt,
                                        const_vector_view{x0, n}, &ssq);
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(ssq);
    benchmark::ClobberMemory();
  }
  report_iterations(state);
}

void difference_solve(benchmark::State& state) {
  double x[2];
  const double x0[2] = {1.0, -1.5};
  for (auto _ : state) {
    permalith::numerics::newton_solve_fd_b(curve_residual_b, {x, 2}, std::nullopt, const_vector_view{x0, 2});
    benchmark::DoNotOptimize(x);
    benchmark::ClobberMemory();
  }
}

using inverse_fn = void (*)(const double*, double*, const std::int32_t&);

// The inverse of the coupled system's Jacobian at a point where every entry differs.
template <std::int32_t n, inverse_fn inverse>
void jacobian_inverse(benchmark::State& state) {
  double x[n];
  for (std::int32_t j = 0; j < n; ++j) x[j] = 0.25 * j - 1.0;
  double J[n * n];
  double R[n * n];
  coupled_jacobian(n, x, J, n);
  for (auto _ : state) {
    inverse(J, R, n);
    benchmark::DoNotOptimize(R);
    benchmark::ClobberMemory();
  }
}

constexpr inverse_fn packed = permalith::numerics::matrix_inverse;
constexpr inverse_fn twin = permalith::numerics::matrix_inverse_twin;

BENCHMARK(jacobian_inverse<2, packed>)->Name("matrix_inverse/2_unknowns");
BENCHMARK(jacobian_inverse<2, twin>)->Name("matrix_inverse_twin/2_unknowns");
BENCHMARK(jacobian_inverse<8, packed>)->Name("matrix_inverse/8_unknowns");
BENCHMARK(jacobian_inverse<8, twin>)->Name("matrix_inverse_twin/8_unknowns");
BENCHMARK(jacobian_inverse<10, packed>)->Name("matrix_inverse/10_unknowns");
BENCHMARK(jacobian_inverse<10, twin>)->Name("matrix_inverse_twin/10_unknowns");
BENCHMARK(analytic_solve<8>)->Name("newton_solve/8_unknowns");
BENCHMARK(analytic_solve<10>)->Name("newton_solve/10_unknowns");
BENCHMARK(analytic_solve_b<8>)->Name("newton_solve_b/8_unknowns");
BENCHMARK(analytic_solve_b<10>)->Name("newton_solve_b/10_unknowns");
BENCHMARK(difference_solve)->Name("newton_solve_fd_b/2_unknowns");

}  // namespace
