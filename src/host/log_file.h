// The diagnostic log file: opened once per load of the library, on the first task call, and never
// closed; and the scaled solver's debug records written to it.
#pragma once

#include <cstdint>

#include "numerics/scaled_solver.h"

namespace permalith {

// Builds the log's name from the directory (one character code per element, the low 8 bits of
// each kept) and the blank-padded base name, removes an older file of that name, connects the new
// file to unit_no and writes the opening record. When no name can be used the library goes on
// without a log.
void open_log_file(const std::int32_t& unit_no, const std::int32_t* dir_chars, const std::int32_t& dir_len,
                   const char* base_name, std::int64_t base_name_len) noexcept;

// The scaled solver's debug records as list-directed records on the log unit, each flushed at once so
// that it reaches the file although the library never closes the log. Before the log is open they are
// dropped.
class log_solver_records final : public numerics::scaled_solver_records {
 public:
  void entry() const noexcept override;
  void failed_pivot(std::int32_t column, double pivot, double largest_pivot,
                    double ratio) const noexcept override;
};

// The one sink of the process that writes to the log.
extern const log_solver_records log_records;

}  // namespace permalith
