// The Newton family: one iteration shared by every member, so that members which differ only in the
// argument order of their functions return the same iterate bit for bit.
#include "numerics/newton.h"

#include <emmintrin.h>

#include <cstddef>

#include "numerics/dense.h"
#include "numerics/workspace.h"

namespace permalith::numerics {
namespace {

constexpr double tolerance_factor = 1e-10;
constexpr double tolerance_floor = 1e-15;
constexpr std::int32_t iteration_limit = 100;
constexpr double difference_step = 1e-10;

// The vectors and matrices of one solve: the start vector, the iterate x, the residual f, the
// step d, J and Jinv, and for the difference members the perturbation dx, the perturbed point p
// and its residual g.
class solve_storage {
 public:
  static constexpr std::size_t small_capacity =
      2 * small_system_size * small_system_size + 7 * small_system_size;

  solve_storage(std::int32_t n, bool differences)
      : vector_size_(extent(n)), block_(size(vector_size_, differences)) {
    double* next = block_.data();
    start = take(next, vector_size_);
    x = take(next, vector_size_);
    f = take(next, vector_size_);
    d = take(next, vector_size_);
    J = take(next, vector_size_ * vector_size_);
    Jinv = take(next, vector_size_ * vector_size_);
    if (differences) {
      dx = take(next, vector_size_);
      p = take(next, vector_size_);
      g = take(next, vector_size_);
    }
  }

  double* start;
  double* x;
  double* f;
  double* d;
  double* J;
  double* Jinv;
  double* dx = nullptr;
  double* p = nullptr;
  double* g = nullptr;

 private:
  static std::size_t size(std::size_t m, bool differences) noexcept {
    return 2 * m * m + (differences ? 7 : 4) * m;
  }
  static double* take(double*& next, std::size_t count) noexcept {
    double* first = next;
    next += count;
    return first;
  }

  std::size_t vector_size_;
  workspace<small_capacity> block_;
};

// The Newton step d = Jinv f, accumulated column by column, each product rounded before it is added.
// At an even size fixed at compile time the entries of d go in packed pairs, held in registers: without
// a fused multiply-add each lane rounds as the scalar operations do.
template <std::size_t fixed>
void newton_step(const double* Jinv, const double* f, double* d, std::size_t m) noexcept {
  if constexpr (fixed != 0) {
    static_assert(fixed % 2 == 0);
    constexpr std::size_t pairs = fixed / 2;
    __m128d sum[pairs];
    for (std::size_t p = 0; p < pairs; ++p) sum[p] = _mm_setzero_pd();
    for (std::size_t j = 0; j < fixed; ++j) {
      const __m128d f_j = _mm_set1_pd(f[j]);
      for (std::size_t p = 0; p < pairs; ++p) {
        const __m128d product = _mm_mul_pd(f_j, _mm_loadu_pd(Jinv + j * fixed + 2 * p));
        sum[p] = _mm_add_pd(sum[p], product);
      }
    }
    for (std::size_t p = 0; p < pairs; ++p) _mm_storeu_pd(d + 2 * p, sum[p]);
  } else {
    for (std::size_t i = 0; i < m; ++i) d[i] = 0.0;
    for (std::size_t j = 0; j < m; ++j) {
      for (std::size_t i = 0; i < m; ++i) {
        const double product = f[j] * Jinv[j * m + i];
        d[i] = d[i] + product;
      }
    }
  }
}

// The analytic Jacobian: J is cleared before every call, so the function may leave its zero
// entries unwritten.
void clear_matrix(double* J, std::size_t m) noexcept {
  for (std::size_t c = 0; c < m * m; ++c) J[c] = 0.0;
}

// Forward differences with the absolute step h: column j is (F(x + h e_j) - F(x)) / h, the base
// residual f being the one already held for x, which is not evaluated again.
template <class Residual>
void difference_jacobian(Residual residual, const std::int32_t& n, std::size_t m, solve_storage& s) {
  for (std::size_t j = 0; j < m; ++j) {
    for (std::size_t i = 0; i < m; ++i) s.dx[i] = 0.0;
    s.dx[j] = difference_step;
    for (std::size_t i = 0; i < m; ++i) s.p[i] = s.x[i] + s.dx[i];
    residual(n, s.p, s.g);
    for (std::size_t i = 0; i < m; ++i) s.J[j * m + i] = (s.g[i] - s.f[i]) / difference_step;
  }
}

// Newton's method with a full step (no damping, no line search) from the start vector, at most
// iteration_limit iterations. On return s.x holds the last iterate and s.f its residual. The loops
// run over a size fixed at compile time where `fixed` is not 0 (it is then n), else over n.
template <bool differences, std::size_t fixed, class Residual, class Jacobian>
solve_report iterate(Residual residual, Jacobian jacobian, const std::int32_t& n, const double* start,
                     solve_storage& s) {
  const std::size_t m = fixed != 0 ? fixed : extent(n);
  for (std::size_t i = 0; i < m; ++i) s.x[i] = start[i];
  residual(n, s.x, s.f);
  double r0;
  l1_norm(s.f, n, r0);
  // Fixed for the whole solve; no test is made at the start vector, so every solve runs at least
  // one iteration.
  const double tol = r0 * tolerance_factor + tolerance_floor;
  std::int32_t it = 1;
  for (;;) {
    if constexpr (differences) {
      difference_jacobian(residual, n, m, s);
    } else {
      clear_matrix(s.J, m);
      jacobian(n, s.x, s.J);
    }
    matrix_inverse(s.J, s.Jinv, n);
    newton_step<fixed>(s.Jinv, s.f, s.d, m);
    for (std::size_t i = 0; i < m; ++i) s.x[i] = s.x[i] - s.d[i];
    residual(n, s.x, s.f);
    double r;
    l1_norm(s.f, n, r);
    // The test is false for a NaN r or tol.
    const bool met = r < tol;
    if (met || it == iteration_limit) {
      return {.stop_test_met = met,
              .residual_l1 = r,
              .tolerance = tol,
              .iterations = it,
              .residual_ssq = sum_of_squares(s.f, n)};
    }
    it = it + 1;
  }
}

// The iteration at the size of the solve: 2, 8 and 10 unknowns, the sizes of the model's local
// systems, with loops of fixed length.
template <bool differences, class Residual, class Jacobian>
solve_report iterate_at_size(Residual residual, Jacobian jacobian, const std::int32_t& n, const double* start,
                             solve_storage& s) {
  switch (n) {
    case 2:
      return iterate<differences, 2>(residual, jacobian, n, start, s);
    case 8:
      return iterate<differences, 8>(residual, jacobian, n, start, s);
    case 10:
      return iterate<differences, 10>(residual, jacobian, n, start, s);
    default:
      return iterate<differences, 0>(residual, jacobian, n, start, s);
  }
}

// The two calling interfaces brought to one argument order: residual(n, x, f), jacobian(n, x, J).
struct residual_a {
  residual_fn function;
  void operator()(const std::int32_t& n, const double* x, double* f) const { function(n, x, f); }
};
struct residual_b {
  residual_fn_b function;
  void operator()(const std::int32_t& n, const double* x, double* f) const { function(x, f, n); }
};
struct jacobian_a {
  jacobian_fn function;
  void operator()(const std::int32_t& n, const double* x, double* J) const { function(n, x, J, n); }
};
struct jacobian_b {
  jacobian_fn_b function;
  void operator()(const std::int32_t& n, const double* x, double* J) const { function(n, x, J); }
};
struct no_jacobian {
  void operator()(const std::int32_t&, const double*, double*) const noexcept {}
};

// An entry point: n from the call or from x, a start vector of zeros with x0 copied in, the
// iteration, and the last iterate copied into the spaced entries x(1..n) of the caller's x.
template <bool differences, class Residual, class Jacobian>
void solve_entry(Residual residual, Jacobian jacobian, vector_view x, std::optional<std::int32_t> n_given,
                 std::optional<const_vector_view> x0, double* residual_ssq, solve_report* report) {
  const std::int32_t n = n_given.value_or(x.count);
  solve_storage s(n, differences);
  zero_vector(s.start, n);
  if (x0) {
    for (std::int32_t i = 0; i < n; ++i) s.start[i] = (*x0)[i];
  }
  const solve_report ended = iterate_at_size<differences>(residual, jacobian, n, s.start, s);
  for (std::int32_t i = 0; i < n; ++i) x[i] = s.x[i];
  if (residual_ssq != nullptr) *residual_ssq = ended.residual_ssq;
  if (report != nullptr) *report = ended;
}

// A core: the iteration from x0 on plain arrays.
template <bool differences, class Residual, class Jacobian>
void solve_core(Residual residual, Jacobian jacobian, double* x, const std::int32_t& n, const double* x0,
                double* residual_ssq) {
  solve_storage s(n, differences);
  const solve_report ended = iterate_at_size<differences>(residual, jacobian, n, x0, s);
  copy_vector(s.x, x, n);
  if (residual_ssq != nullptr) *residual_ssq = ended.residual_ssq;
}

}  // namespace

void newton_solve(residual_fn residual, jacobian_fn jacobian, vector_view x, std::optional<std::int32_t> n,
                  std::optional<const_vector_view> x0, solve_report* report) {
  solve_entry<false>(residual_a{residual}, jacobian_a{jacobian}, x, n, x0, nullptr, report);
}

void newton_solve_b(residual_fn_b residual, jacobian_fn_b jacobian, vector_view x,
                    std::optional<std::int32_t> n, std::optional<const_vector_view> x0, double* residual_ssq,
                    solve_report* report) {
  solve_entry<false>(residual_b{residual}, jacobian_b{jacobian}, x, n, x0, residual_ssq, report);
}

void newton_solve_fd(residual_fn residual, vector_view x, std::optional<std::int32_t> n,
                     std::optional<const_vector_view> x0, solve_report* report) {
  solve_entry<true>(residual_a{residual}, no_jacobian{}, x, n, x0, nullptr, report);
}

void newton_solve_fd_b(residual_fn_b residual, vector_view x, std::optional<std::int32_t> n,
                       std::optional<const_vector_view> x0, solve_report* report) {
  solve_entry<true>(residual_b{residual}, no_jacobian{}, x, n, x0, nullptr, report);
}

void newton_core(residual_fn residual, jacobian_fn jacobian, double* x, const std::int32_t& n,
                 const double* x0) {
  solve_core<false>(residual_a{residual}, jacobian_a{jacobian}, x, n, x0, nullptr);
}

void newton_core_b(residual_fn_b residual, jacobian_fn_b jacobian, double* x, const std::int32_t& n,
                   const double* x0, double& residual_ssq) {
  solve_core<false>(residual_b{residual}, jacobian_b{jacobian}, x, n, x0, &residual_ssq);
}

void newton_core_fd(residual_fn residual, double* x, const std::int32_t& n, const double* x0) {
  solve_core<true>(residual_a{residual}, no_jacobian{}, x, n, x0, nullptr);
}

void newton_core_fd_b(residual_fn_b residual, double* x, const std::int32_t& n, const double* x0) {
  solve_core<true>(residual_b{residual}, no_jacobian{}, x, n, x0, nullptr);
}

}  // namespace permalith::numerics
