// Time per call of the library's exp and pow, on the FMA and on the plain path, against std::exp and
// std::pow in the same run: latency-bound (each argument waits for the previous result) and
// throughput-bound (independent calls) over realistic ranges and over the model's own arguments.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "numerics/elementary.h"
#include "numerics/elementary_internal.h"
#include "support/random_values.h"

namespace {

using permalith::numerics::detail::elementary_path;
namespace numerics = permalith::numerics;

constexpr std::size_t argument_count = 4096;

enum class implementation { fma, plain, standard };

struct pair {
  double x;
  double y;
};

std::vector<pair> draw(double x_low, double x_high, double y_low, double y_high, bool one_minus = false) {
  permalith::testing::random_values random(2024);
  std::vector<pair> arguments(argument_count);
  for (pair& a : arguments) {
    a.x = random.uniform(x_low, x_high);
    if (one_minus) a.x = 1.0 - a.x;
    a.y = random.uniform(y_low, y_high);
  }
  return arguments;
}

// exp over the whole range of finite, subnormal and zero results; exp of small arguments.
const std::vector<pair> exp_range = draw(-750.0, 710.0, 0.0, 0.0);
const std::vector<pair> exp_small = draw(-2.0, 2.0, 0.0, 0.0);
// pow with bases in (0, 1e6] and exponents in [-10, 10]; the model's (x / pc)^a and (1 - w)^m.
const std::vector<pair> pow_range = draw(0x1p-30, 1.0e6, -10.0, 10.0);
const std::vector<pair> pow_ratio = draw(0.1, 100.0, 0.5, 3.0);
const std::vector<pair> pow_one_minus = draw(0.0, 1.0, 0.0, 3.0, true);

bool choose(benchmark::State& state, implementation which) {
  if (which == implementation::fma && !permalith::numerics::detail::cpu_has_fma()) {
    state.SkipWithError("this CPU has no FMA");
    return false;
  }
  numerics::detail::force_elementary_path(which == implementation::plain ? elementary_path::plain
                                                                         : elementary_path::fma);
  return true;
}

double call_exp(implementation which, double x) {
  return which == implementation::standard ? std::exp(x) : numerics::exp(x);
}

double call_pow(implementation which, double x, double y) {
  return which == implementation::standard ? std::pow(x, y) : numerics::pow(x, y);
}

// The next argument depends on the previous result through its sign bit, which is 0 for every
// result here, so the arguments stay as drawn but the calls cannot overlap.
double chained(double argument, double previous) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(argument) |
                               (std::bit_cast<std::uint64_t>(previous) & 0x8000000000000000));
}

void exp_latency(benchmark::State& state, const std::vector<pair>* arguments, implementation which) {
  if (!choose(state, which)) return;
  double r = 1.0;
  for (auto _ : state) {
    for (const pair& a : *arguments) r = call_exp(which, chained(a.x, r));
  }
  benchmark::DoNotOptimize(r);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(arguments->size()));
}

void exp_throughput(benchmark::State& state, const std::vector<pair>* arguments, implementation which) {
  if (!choose(state, which)) return;
  for (auto _ : state) {
    double sum = 0.0;
    for (const pair& a : *arguments) sum += call_exp(which, a.x);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(arguments->size()));
}

void pow_latency(benchmark::State& state, const std::vector<pair>* arguments, implementation which) {
  if (!choose(state, which)) return;
  double r = 1.0;
  for (auto _ : state) {
    for (const pair& a : *arguments) r = call_pow(which, chained(a.x, r), a.y);
  }
  benchmark::DoNotOptimize(r);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(arguments->size()));
}

void pow_throughput(benchmark::State& state, const std::vector<pair>* arguments, implementation which) {
  if (!choose(state, which)) return;
  for (auto _ : state) {
    double sum = 0.0;
    for (const pair& a : *arguments) sum += call_pow(which, a.x, a.y);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(arguments->size()));
}

#define PERMALITH_ELEMENTARY_BENCHMARKS(function, set)                   \
  BENCHMARK_CAPTURE(function, set##_fma, &set, implementation::fma);     \
  BENCHMARK_CAPTURE(function, set##_plain, &set, implementation::plain); \
  BENCHMARK_CAPTURE(function, set##_std, &set, implementation::standard);

PERMALITH_ELEMENTARY_BENCHMARKS(exp_latency, exp_range)
PERMALITH_ELEMENTARY_BENCHMARKS(exp_throughput, exp_range)
PERMALITH_ELEMENTARY_BENCHMARKS(exp_latency, exp_small)
PERMALITH_ELEMENTARY_BENCHMARKS(exp_throughput, exp_small)
PERMALITH_ELEMENTARY_BENCHMARKS(pow_latency, pow_range)
PERMALITH_ELEMENTARY_BENCHMARKS(pow_throughput, pow_range)
PERMALITH_ELEMENTARY_BENCHMARKS(pow_latency, pow_ratio)
PERMALITH_ELEMENTARY_BENCHMARKS(pow_throughput, pow_ratio)
PERMALITH_ELEMENTARY_BENCHMARKS(pow_latency, pow_one_minus)
PERMALITH_ELEMENTARY_BENCHMARKS(pow_throughput, pow_one_minus)

}  // namespace
