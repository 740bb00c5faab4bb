// The diagnostic log file: opened once per load of the library, on the first task call, and never
// closed.
#pragma once

#include <cstdint>

namespace permalith {

// Builds the log's name from the directory (one character code per element, the low 8 bits of
// each kept) and the blank-padded base name, removes an older file of that name, connects the new
// file to unit_no and writes the opening record. When no name can be used the library goes on
// without a log.
void open_log_file(const std::int32_t& unit_no, const std::int32_t* dir_chars, const std::int32_t& dir_len,
                   const char* base_name, std::int64_t base_name_len) noexcept;

}  // namespace permalith
