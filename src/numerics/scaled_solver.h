// A general dense linear solver beside the Newton family: symmetric diagonal scaling, then
// Gauss-Jordan elimination with partial pivoting and a pivot test relative to the largest pivot.
#pragma once

#include <cstdint>

namespace permalith::numerics {

// Receives the solver's debug records, each one complete. This class drops them; the host has one that
// writes them to the log.
class scaled_solver_records {
 public:
  // The record on entry, which names the routine.
  virtual void entry() const noexcept {}
  // The record of a pivot that failed its test: its column (1-based), the pivot, the largest pivot so
  // far and the ratio of the two.
  virtual void failed_pivot(std::int32_t, double, double, double) const noexcept {}
};

// The records of the process: those of every solve whose caller names none. Until a sink is named
// here they are dropped; the host names the log's once its first task call has opened the log.
void set_scaled_solver_records(const scaled_solver_records* records) noexcept;

// The library itself never calls the solver; a host or a test may.
// Solves A x = b of order n (A column-major with leading dimension lda >= n). iErr is 0 when the
// system is solved (or n < 1) and k when the pivot of column k is 0 or fails the relative test; A is left
// scaled and reduced, and on a failure x holds the scaled, partly reduced right-hand side. b is
// not written. With iDebug 1 it hands its entry record, and that of a failing pivot, to records, or
// to the records of the process when records is null.
void PivSolv_Scale(double* A, const std::int32_t& lda, const std::int32_t& n, const double* b, double* x,
                   const std::int32_t& iDebug, std::int32_t& iErr,
                   const scaled_solver_records* records = nullptr);

}  // namespace permalith::numerics
