// The Gauss-Jordan inverse, packed and as its plain scalar twin, the L1 norm and vector helpers.
#include "numerics/dense.h"

#include <immintrin.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "numerics/dense_internal.h"
#include "numerics/processor.h"
#include "numerics/workspace.h"

namespace permalith::numerics {
namespace {

// The fixed-order elimination is inlined whole into the function of its width, so that the code of
// each width stays in that function.
#define PERMALITH_ALWAYS_INLINE inline __attribute__((always_inline))
#define PERMALITH_INLINE_LAMBDA __attribute__((always_inline))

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

// Row operations on packed pairs of entries, the last entry of an odd count alone. Without a fused
// multiply-add each lane rounds exactly as the scalar operation does, and the operands keep the
// scalar order (entry / u, entry - pivot row entry * f), which decides which NaN comes through.
void divide_row(double* row, double u, std::size_t count) noexcept {
  const __m128d divisor = _mm_set1_pd(u);
  std::size_t c = 0;
  for (; c + 2 <= count; c += 2) _mm_storeu_pd(row + c, _mm_div_pd(_mm_loadu_pd(row + c), divisor));
  if (c < count) _mm_store_sd(row + c, _mm_div_sd(_mm_load_sd(row + c), divisor));
}

// t - p * f, lane by lane. When both p and f are NaN the processor gives the product the NaN of
// its first operand, p, but compilers take * as commutative and may exchange the operands. So for
// a NaN factor the product is not left to them: it is p where p is a NaN and f elsewhere, and the
// subtraction quietens it as the multiplication would have.
template <bool nan_factor>
__m128d minus_product(__m128d t, __m128d p, __m128d f) noexcept {
  if constexpr (nan_factor) {
    const __m128d p_is_nan = _mm_cmpunord_pd(p, p);
    return _mm_sub_pd(t, _mm_or_pd(_mm_and_pd(p_is_nan, p), _mm_andnot_pd(p_is_nan, f)));
  } else {
    return _mm_sub_pd(t, _mm_mul_pd(p, f));
  }
}

double minus_product(double t, double p, double f) noexcept {
  if (std::isnan(f)) return t - (std::isnan(p) ? p : f);
  return t - p * f;
}

template <bool nan_factor>
void eliminate_pairs(double* row, const double* pivot_row, double f, std::size_t count) noexcept {
  const __m128d factor = _mm_set1_pd(f);
  std::size_t c = 0;
  for (; c + 2 <= count; c += 2) {
    _mm_storeu_pd(row + c,
                  minus_product<nan_factor>(_mm_loadu_pd(row + c), _mm_loadu_pd(pivot_row + c), factor));
  }
  if (c < count) {
    _mm_store_sd(row + c,
                 minus_product<nan_factor>(_mm_load_sd(row + c), _mm_load_sd(pivot_row + c), factor));
  }
}

// row = row - pivot_row * f.
void eliminate_row(double* row, const double* pivot_row, double f, std::size_t count) noexcept {
  if (std::isnan(f)) {
    eliminate_pairs<true>(row, pivot_row, f, count);
  } else {
    eliminate_pairs<false>(row, pivot_row, f, count);
  }
}

// row[c] = value, written as part of the pair that holds it, so that the packed loads of the row
// that follow are served from one store of the same width.
void set_entry(double* row, std::size_t c, double value, std::size_t count) noexcept {
  const std::size_t first = c - c % 2;
  if (first + 2 > count) {
    row[c] = value;
    return;
  }
  const __m128d pair = _mm_loadu_pd(row + first);
  const __m128d entry = _mm_set_sd(value);
  _mm_storeu_pd(row + first, c == first ? _mm_move_sd(pair, entry) : _mm_unpacklo_pd(pair, entry));
}

void swap_rows(double* a, double* b, std::size_t count) noexcept {
  std::size_t c = 0;
  for (; c + 2 <= count; c += 2) {
    const __m128d first = _mm_loadu_pd(a + c);
    _mm_storeu_pd(a + c, _mm_loadu_pd(b + c));
    _mm_storeu_pd(b + c, first);
  }
  if (c < count) std::swap(a[c], b[c]);
}

// The packed elimination works on row-major arrays of n rows of n slots. Slot k of a row holds
// column k of the reduced matrix until step k, and from then on a column of the inverse: the
// reduced matrix's columns at and left of the pivot column are never read again. A column of the
// inverse that no step has taken in yet is still a column of the identity with its 1 moved by the
// row exchanges, and every entry of it outside its 1 is the same in a given row, zero_of_row[i]:
// such columns are not stored. Slot k takes in the one whose 1 is in row k; column_of_slot[s] names
// the column of the inverse that slot s holds or will take in.
struct packed_elimination {
  double* work;
  double* zero_of_row;
  std::size_t* column_of_slot;
};

// The pivot row of step k, and whether the entries of column k from row k down are all finite.
struct pivot_choice {
  std::size_t row;
  bool finite;
};

// Strictly greater magnitude, so of equal magnitudes the upper row wins and a NaN never displaces
// the pivot.
pivot_choice choose_pivot(const double* work, std::size_t n, std::size_t k) noexcept {
  constexpr double largest_finite = std::numeric_limits<double>::max();
  std::size_t p = k;
  double largest = std::abs(work[k * n + k]);
  bool finite = largest <= largest_finite;
  for (std::size_t i = k + 1; i < n; ++i) {
    const double magnitude = std::abs(work[i * n + k]);
    finite = finite && magnitude <= largest_finite;
    if (magnitude > largest) {
      p = i;
      largest = magnitude;
    }
  }
  return {p, finite};
}

// Two rows of two entries each, exchanged for two columns: lo = (a[0], b[0]), hi = (a[1], b[1]).
PERMALITH_ALWAYS_INLINE void transpose_pairs(const double* a, const double* b, double* lo,
                                             double* hi) noexcept {
  const __m128d first = _mm_loadu_pd(a);
  const __m128d second = _mm_loadu_pd(b);
  _mm_storeu_pd(lo, _mm_unpacklo_pd(first, second));
  _mm_storeu_pd(hi, _mm_unpackhi_pd(first, second));
}

// The row-major work copy of column-major A, in blocks of two rows and two columns.
PERMALITH_ALWAYS_INLINE void copy_rows(const double* A, double* work, std::size_t n) noexcept {
  const std::size_t even = n - n % 2;
  for (std::size_t i = 0; i < even; i += 2) {
    for (std::size_t j = 0; j < even; j += 2) {
      transpose_pairs(A + j * n + i, A + (j + 1) * n + i, work + i * n + j, work + (i + 1) * n + j);
    }
  }
  for (std::size_t c = even; c < n; ++c) {
    for (std::size_t i = 0; i < n; ++i) {
      work[i * n + c] = A[c * n + i];
      work[c * n + i] = A[i * n + c];
    }
  }
}

// R (column-major) from row-major rows whose slot s holds column column_of_slot[s] of the inverse,
// in blocks of two rows and two slots.
PERMALITH_ALWAYS_INLINE void write_inverse(const double* rows, const std::size_t* column_of_slot, double* R,
                                           std::size_t n) noexcept {
  const std::size_t even = n - n % 2;
  for (std::size_t i = 0; i < even; i += 2) {
    for (std::size_t s = 0; s < even; s += 2) {
      transpose_pairs(rows + i * n + s, rows + (i + 1) * n + s, R + column_of_slot[s] * n + i,
                      R + column_of_slot[s + 1] * n + i);
    }
  }
  for (std::size_t c = even; c < n; ++c) {
    for (std::size_t i = 0; i < n; ++i) {
      R[column_of_slot[c] * n + i] = rows[i * n + c];
      R[column_of_slot[i] * n + c] = rows[c * n + i];
    }
  }
}

// Steps first..n-1 with every column of the inverse stored: the unstored identity columns are
// written out into slots first..n-1 of a second row-major array beside the columns already taken in,
// and the live columns of the reduced matrix stay in slots k+1..n-1 of the work rows.
void finish_with_every_column(const packed_elimination& e, std::size_t n, std::size_t first, double* R) {
  workspace<small_system_size * small_system_size> storage(n * n);
  double* inverse = storage.data();
  const auto row = [&](std::size_t i) { return e.work + i * n; };
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t s = 0; s < n; ++s) {
      inverse[i * n + s] = s < first ? row(i)[s] : (s == i ? 1.0 : e.zero_of_row[i]);
    }
  }
  for (std::size_t k = first; k < n; ++k) {
    const std::size_t p = choose_pivot(e.work, n, k).row;
    if (p != k) {
      swap_rows(row(k) + k, row(p) + k, n - k);
      swap_rows(inverse + k * n, inverse + p * n, n);
    }
    const double u = row(k)[k];
    divide_row(row(k) + k + 1, u, n - k - 1);
    divide_row(inverse + k * n, u, n);
    for (std::size_t j = 0; j < n; ++j) {
      if (j == k) continue;
      const double f = row(j)[k];
      if (f == 0.0) continue;  // either sign of zero; a NaN factor is not skipped
      eliminate_row(row(j) + k + 1, row(k) + k + 1, f, n - k - 1);
      eliminate_row(inverse + j * n, inverse + k * n, f, n);
    }
  }
  write_inverse(inverse, e.column_of_slot, R, n);
}

// The same elimination as gauss_jordan, each step's row operations on the n slots of a row: the
// n - k - 1 live columns of the reduced matrix and the k + 1 columns of the inverse taken in so far.
//
// Before step k every unstored column has its 1 in a row at or below k, and in each row that has
// not yet been a pivot row the signed zero zero_of_row[i]. When the entries of column k from row k
// down are all finite, step k keeps that: either the pivot is not zero, so that a zero divided by
// it and multiplied by a finite factor is a zero, and 1 and a zero minus a zero are again 1 and a
// zero; or it is zero, and so is every factor below it, whose rows are skipped. Rows that have been
// pivot rows hold no 1 of an unstored column, so whatever they become there (0 - 0 * Inf is NaN)
// is the same in every unstored column. An infinite or NaN entry could turn a 1 below the pivot to
// NaN, and then the remaining steps store every column.
void packed_gauss_jordan(const packed_elimination& e, std::size_t n, double* R) {
  const auto row = [&](std::size_t i) { return e.work + i * n; };
  for (std::size_t k = 0; k < n; ++k) {
    const pivot_choice choice = choose_pivot(e.work, n, k);
    if (!choice.finite) {
      finish_with_every_column(e, n, k, R);
      return;
    }
    const std::size_t p = choice.row;
    if (p != k) {
      swap_rows(row(k), row(p), n);
      std::swap(e.zero_of_row[k], e.zero_of_row[p]);
      std::swap(e.column_of_slot[k], e.column_of_slot[p]);
    }

    // Slot k takes in the identity column whose 1 is in row k and whose other entries are the
    // zeros of their rows; the pivot row is divided with that 1 in place.
    double* pivot = row(k);
    const double u = pivot[k];
    set_entry(pivot, k, 1.0, n);
    divide_row(pivot, u, n);
    e.zero_of_row[k] = e.zero_of_row[k] / u;

    const auto eliminate = [&](std::size_t j) {
      double* target = row(j);
      const double f = target[k];
      set_entry(target, k, e.zero_of_row[j], n);
      if (f == 0.0) return;  // either sign of zero
      eliminate_row(target, pivot, f, n);
      e.zero_of_row[j] = minus_product(e.zero_of_row[j], e.zero_of_row[k], f);
    };
    for (std::size_t j = 0; j < k; ++j) eliminate(j);
    for (std::size_t j = k + 1; j < n; ++j) eliminate(j);
  }
  write_inverse(e.work, e.column_of_slot, R, n);
}

// --- the model's orders ---
//
// Orders 2, 8 and 10 run the same elimination with every loop of a fixed length: the steps, the rows
// of the pivot search and the slots of a row unrolled, and the pivot row held in registers through
// its step. The row operations run on chunks of W slots, W = 2 (SSE2 pairs) or 4 (in a function
// compiled for 256-bit registers), with the compiler's vector arithmetic: lane by lane and, with
// nothing fused, each lane rounded as the scalar operation is.

template <std::size_t W>
struct chunk_of;
template <>
struct chunk_of<2> {
  using type = __m128d;
};
template <>
struct chunk_of<4> {
  using type = __m256d;
};
template <std::size_t W>
using chunk = typename chunk_of<W>::type;

template <typename C>
constexpr std::size_t width_of = sizeof(C) / sizeof(double);

// The helpers take and give chunks by reference: a 256-bit vector passed by value would change the
// calling convention of a function not compiled for 256-bit registers.
template <typename C>
PERMALITH_ALWAYS_INLINE void load_chunk(C& c, const double* slots) {
  std::memcpy(&c, slots, sizeof c);
}

template <typename C>
PERMALITH_ALWAYS_INLINE void store_chunk(double* slots, const C& c) {
  std::memcpy(slots, &c, sizeof c);
}

// One value in every lane of a chunk of W and of a pair, the pair taken from the chunk's low half
// so that the value is broadcast once.
template <std::size_t W>
struct broadcast {
  chunk<W> wide;
  chunk<2> pair;

  PERMALITH_ALWAYS_INLINE explicit broadcast(double x) {
    if constexpr (W == 2) {
      wide = chunk<2>{x, x};
      pair = wide;
    } else {
      wide = chunk<4>{x, x, x, x};
      pair = __builtin_shufflevector(wide, wide, 0, 1);
    }
  }

  template <typename C>
  PERMALITH_ALWAYS_INLINE const C& in() const {
    if constexpr (width_of<C> == W) {
      return wide;
    } else {
      return pair;
    }
  }
};

// t = t - p * f for a NaN factor f, lane by lane as minus_product does it.
template <typename C>
PERMALITH_ALWAYS_INLINE void subtract_nan_product(C& t, const C& p, const C& f) {
  const auto p_is_nan = p != p;
  using lane_bits = decltype(p_is_nan);
  t = t - (C)((p_is_nan & (lane_bits)p) | (~p_is_nan & (lane_bits)f));
}

// A row of order N in registers: N / W chunks of W slots and, where W does not divide N, a pair at
// the end (order 10 in chunks of 4).
template <std::size_t N, std::size_t W>
struct row_chunks {
  static constexpr std::size_t width = W;
  static constexpr std::size_t full = N / W;
  static constexpr bool pair_at_end = N % W != 0;
  static_assert(N % W == 0 || N % W == 2);

  chunk<W> part[full];
  chunk<2> end;
};

template <std::size_t First>
using first_slot = std::integral_constant<std::size_t, First>;

// op(chunk, first_slot<s>) for each chunk of r in turn, s the chunk's first slot.
template <typename Row, typename Op>
PERMALITH_ALWAYS_INLINE void each_chunk(Row& r, Op&& op) {
  using chunks = std::remove_const_t<Row>;
  [&]<std::size_t... Q>(std::index_sequence<Q...>) PERMALITH_INLINE_LAMBDA {
    (op(r.part[Q], first_slot<Q * chunks::width>{}), ...);
  }
  (std::make_index_sequence<chunks::full>{});
  if constexpr (chunks::pair_at_end) op(r.end, first_slot<chunks::full * chunks::width>{});
}

// Whether slot K lies in a chunk of type C that begins at slot First.
template <std::size_t K, std::size_t First, typename C>
constexpr bool holds_slot = (First <= K) && (K < First + width_of<C>);

template <std::size_t N, std::size_t W>
PERMALITH_ALWAYS_INLINE void load_row(row_chunks<N, W>& r, const double* row) {
  each_chunk(r, [&]<typename C, std::size_t First>(C& c, first_slot<First>)
                    PERMALITH_INLINE_LAMBDA { load_chunk(c, row + First); });
}

template <std::size_t N, std::size_t W>
PERMALITH_ALWAYS_INLINE void store_row(double* row, const row_chunks<N, W>& r) {
  each_chunk(r, [&]<typename C, std::size_t First>(const C& c, first_slot<First>)
                    PERMALITH_INLINE_LAMBDA { store_chunk(row + First, c); });
}

// The storage of the elimination at order N, inside the call.
template <std::size_t N>
struct fixed_elimination {
  double work[N * N];
  double zero_of_row[N];
  std::size_t column_of_slot[N];

  packed_elimination view() noexcept { return {work, zero_of_row, column_of_slot}; }
};

// The pivot row of step K as an offset from row K: of the largest magnitudes in column K from row K
// down, the first (as the strict comparison of choose_pivot picks it). -1 when that part of the
// column holds an Inf or a NaN. The magnitudes go in pairs of rows; a last row alone is paired with
// itself.
template <std::size_t N, std::size_t K>
PERMALITH_ALWAYS_INLINE int fixed_pivot_offset(const double* work) noexcept {
  constexpr std::size_t pairs = (N - K + 1) / 2;
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d largest_finite = _mm_set1_pd(std::numeric_limits<double>::max());
  __m128d magnitude[pairs];
  __m128d not_finite = _mm_setzero_pd();
  __m128d largest = _mm_setzero_pd();
#pragma GCC unroll 8
  for (std::size_t t = 0; t < pairs; ++t) {
    const double* upper = work + (K + 2 * t) * N + K;
    const double* lower = K + 2 * t + 1 < N ? upper + N : upper;
    magnitude[t] = _mm_andnot_pd(sign, _mm_loadh_pd(_mm_load_sd(upper), lower));
    not_finite = _mm_or_pd(not_finite, _mm_cmpnle_pd(magnitude[t], largest_finite));
    largest = _mm_max_pd(largest, magnitude[t]);
  }
  if (_mm_movemask_pd(not_finite) != 0) return -1;
  largest = _mm_max_sd(largest, _mm_unpackhi_pd(largest, largest));
  largest = _mm_unpacklo_pd(largest, largest);
  unsigned largest_rows = 0;
#pragma GCC unroll 8
  for (std::size_t t = 0; t < pairs; ++t) {
    largest_rows |= static_cast<unsigned>(_mm_movemask_pd(_mm_cmpeq_pd(magnitude[t], largest))) << (2 * t);
  }
  return std::countr_zero(largest_rows);
}

// Row j's part of step K: its factor f, the entry in column K, and the zero of its unstored
// columns, which slot K takes in; then row j - pivot row * f and the zero's own update.
template <std::size_t N, std::size_t W, std::size_t K>
PERMALITH_ALWAYS_INLINE void fixed_eliminate(fixed_elimination<N>& s, std::size_t j,
                                             const row_chunks<N, W>& pivot, double zero_of_pivot) {
  double* target = s.work + j * N;
  const double f = target[K];
  const double zero = s.zero_of_row[j];
  const auto take_in_zero = [&]<typename C, std::size_t First>(C& t, first_slot<First>)
                                PERMALITH_INLINE_LAMBDA {
                                  if constexpr (holds_slot<K, First, C>) t[K - First] = zero;
                                };
  if (!(std::abs(f) > 0.0)) [[unlikely]] {  // a zero of either sign or a NaN
    if (f == 0.0) {                         // the row is skipped
      each_chunk(pivot, [&]<typename C, std::size_t First>(const C&, first_slot<First> first)
                            PERMALITH_INLINE_LAMBDA {
                              if constexpr (holds_slot<K, First, C>) {
                                C t;
                                load_chunk(t, target + First);
                                take_in_zero(t, first);
                                store_chunk(target + First, t);
                              }
                            });
      return;
    }
    const broadcast<W> factor(f);
    each_chunk(pivot, [&]<typename C, std::size_t First>(const C& p, first_slot<First> first)
                          PERMALITH_INLINE_LAMBDA {
                            C t;
                            load_chunk(t, target + First);
                            take_in_zero(t, first);
                            subtract_nan_product(t, p, factor.template in<C>());
                            store_chunk(target + First, t);
                          });
    s.zero_of_row[j] = minus_product(zero, zero_of_pivot, f);
    return;
  }
  const broadcast<W> factor(f);
  each_chunk(pivot,
             [&]<typename C, std::size_t First>(const C& p, first_slot<First> first) PERMALITH_INLINE_LAMBDA {
               C t;
               load_chunk(t, target + First);
               take_in_zero(t, first);
               t = t - p * factor.template in<C>();
               store_chunk(target + First, t);
             });
  s.zero_of_row[j] = zero - zero_of_pivot * f;
}

// Step K of packed_gauss_jordan at order N; false when column K fails the pivot search's test and
// finish_with_every_column has run the remaining steps and written R.
template <std::size_t N, std::size_t W, std::size_t K>
PERMALITH_ALWAYS_INLINE bool fixed_step(fixed_elimination<N>& s, double* R) {
  const int offset = fixed_pivot_offset<N, K>(s.work);
  if (offset < 0) [[unlikely]] {
    finish_with_every_column(s.view(), N, K, R);
    return false;
  }
  // A branch, not a choice of address: the pivot row's load and division need not wait for the
  // search when the exchange is predicted.
  double* pivot_row = s.work + K * N;
  if (offset != 0) {
    double* chosen = pivot_row + static_cast<std::size_t>(offset) * N;
    row_chunks<N, W> upper, lower;
    load_row(upper, pivot_row);
    load_row(lower, chosen);
    store_row(pivot_row, lower);
    store_row(chosen, upper);
    std::swap(s.zero_of_row[K], s.zero_of_row[K + offset]);
    std::swap(s.column_of_slot[K], s.column_of_slot[K + offset]);
  }
  row_chunks<N, W> pivot;
  load_row(pivot, pivot_row);

  // Slot K takes in the identity column whose 1 is in row K; the pivot row is divided with that 1
  // in place.
  double u = 0.0;
  each_chunk(pivot, [&]<typename C, std::size_t First>(C& p, first_slot<First>) PERMALITH_INLINE_LAMBDA {
    if constexpr (holds_slot<K, First, C>) {
      u = p[K - First];
      p[K - First] = 1.0;
    }
  });
  const broadcast<W> divisor(u);
  each_chunk(pivot, [&]<typename C, std::size_t First>(C& p, first_slot<First>)
                        PERMALITH_INLINE_LAMBDA { p = p / divisor.template in<C>(); });
  store_row(pivot_row, pivot);
  const double zero_of_pivot = s.zero_of_row[K] / u;
  s.zero_of_row[K] = zero_of_pivot;

  for (std::size_t j = 0; j < K; ++j) fixed_eliminate<N, W, K>(s, j, pivot, zero_of_pivot);
  for (std::size_t j = K + 1; j < N; ++j) fixed_eliminate<N, W, K>(s, j, pivot, zero_of_pivot);
  return true;
}

template <std::size_t N, std::size_t W>
PERMALITH_ALWAYS_INLINE void fixed_gauss_jordan(const double* A, double* R) {
  fixed_elimination<N> s;
  copy_rows(A, s.work, N);
  for (std::size_t i = 0; i < N; ++i) {
    s.zero_of_row[i] = 0.0;
    s.column_of_slot[i] = i;
  }
  const bool every_step = [&]<std::size_t... K>(std::index_sequence<K...>) PERMALITH_INLINE_LAMBDA {
    return (fixed_step<N, W, K>(s, R) && ...);
  }
  (std::make_index_sequence<N>{});
  if (every_step) write_inverse(s.work, s.column_of_slot, R, N);
}

template <std::size_t N>
[[gnu::noinline]] void packed_inverse(const double* A, double* R) {
  fixed_gauss_jordan<N, 2>(A, R);
}

template <std::size_t N>
[[gnu::noinline]] __attribute__((target("avx2"))) void wide_inverse(const double* A, double* R) {
  fixed_gauss_jordan<N, 4>(A, R);
}

constinit detail::extension_choice avx2_choice{detail::cpu_has_avx2};

template <std::size_t N>
void fixed_inverse(const double* A, double* R) {
  if (avx2_choice.use_extension()) {
    wide_inverse<N>(A, R);
  } else {
    packed_inverse<N>(A, R);
  }
}

}  // namespace

void matrix_inverse(const double* A, double* R, const std::int32_t& n) {
  switch (n) {
    case 2:
      return packed_inverse<2>(A, R);
    case 8:
      return fixed_inverse<8>(A, R);
    case 10:
      return fixed_inverse<10>(A, R);
    default:
      break;
  }
  if (n <= 0) return;
  const std::size_t m = extent(n);
  workspace<small_system_size * small_system_size + small_system_size> storage(m * m + m);
  std::size_t small_columns[small_system_size];
  std::vector<std::size_t> large_columns(m > extent(small_system_size) ? m : 0);
  const packed_elimination e{storage.data(), storage.data() + m * m,
                             large_columns.empty() ? small_columns : large_columns.data()};
  copy_rows(A, e.work, m);
  for (std::size_t i = 0; i < m; ++i) {
    e.zero_of_row[i] = 0.0;
    e.column_of_slot[i] = i;
  }
  packed_gauss_jordan(e, m, R);
}

namespace detail {

void force_inverse_path(inverse_path path) {
  using forced = extension_choice::forced;
  switch (path) {
    case inverse_path::automatic:
      avx2_choice.force(forced::automatic);
      break;
    case inverse_path::packed:
      avx2_choice.force(forced::without_extension);
      break;
    case inverse_path::wide:
      avx2_choice.force(forced::with_extension);
      break;
  }
}

}  // namespace detail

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
