// A general dense linear solver beside the Newton family: symmetric diagonal scaling, then
// Gauss-Jordan elimination with partial pivoting and a pivot test relative to the largest pivot.
#pragma once

#include <cstdint>

namespace permalith::numerics {

// Solves A x = b of order n (A column-major with leading dimension lda >= n). iErr is 0 when the
// system is solved (or n < 1) and k when the pivot of column k is 0 or fails the relative test; A is left
// scaled and reduced, and on a failure x holds the scaled, partly reduced right-hand side. b is
// not written. With iDebug 1 it writes its name, and a failing pivot, to the log unit.
void PivSolv_Scale(double* A, const std::int32_t& lda, const std::int32_t& n, const double* b, double* x,
                   const std::int32_t& iDebug, std::int32_t& iErr);

}  // namespace permalith::numerics
