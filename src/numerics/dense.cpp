// The Gauss-Jordan inverse, packed and as its plain scalar twin, the L1 norm and vector helpers.
#include "numerics/dense.h"

#include <emmintrin.h>

#include <cmath>
#include <cstddef>
#include <limits>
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
void transpose_pairs(const double* a, const double* b, double* lo, double* hi) noexcept {
  const __m128d first = _mm_loadu_pd(a);
  const __m128d second = _mm_loadu_pd(b);
  _mm_storeu_pd(lo, _mm_unpacklo_pd(first, second));
  _mm_storeu_pd(hi, _mm_unpackhi_pd(first, second));
}

// The row-major work copy of column-major A, in blocks of two rows and two columns.
void copy_rows(const double* A, double* work, std::size_t n) noexcept {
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
void write_inverse(const double* rows, const std::size_t* column_of_slot, double* R, std::size_t n) noexcept {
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
// Order is n for the model's orders, so that the row loops unroll, and 0 for any other n.
//
// Before step k every unstored column has its 1 in a row at or below k, and in each row that has
// not yet been a pivot row the signed zero zero_of_row[i]. When the entries of column k from row k
// down are all finite, step k keeps that: either the pivot is not zero, so that a zero divided by
// it and multiplied by a finite factor is a zero, and 1 and a zero minus a zero are again 1 and a
// zero; or it is zero, and so is every factor below it, whose rows are skipped. Rows that have been
// pivot rows hold no 1 of an unstored column, so whatever they become there (0 - 0 * Inf is NaN)
// is the same in every unstored column. An infinite or NaN entry could turn a 1 below the pivot to
// NaN, and then the remaining steps store every column.
template <std::size_t Order>
void packed_gauss_jordan(const packed_elimination& e, std::size_t runtime_n, double* R) {
  const std::size_t n = Order != 0 ? Order : runtime_n;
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

}  // namespace

void matrix_inverse(const double* A, double* R, const std::int32_t& n) {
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
  switch (m) {
    case 2:
      packed_gauss_jordan<2>(e, m, R);
      break;
    case 8:
      packed_gauss_jordan<8>(e, m, R);
      break;
    case 10:
      packed_gauss_jordan<10>(e, m, R);
      break;
    default:
      packed_gauss_jordan<0>(e, m, R);
  }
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
