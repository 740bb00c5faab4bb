// The operating-system layer: files for the log, libraries looked up by name, the local time of day.
// One implementation per system (POSIX and Windows); nothing here knows of the model.
#pragma once

#include <cstddef>
#include <cstdint>

namespace permalith::platform {

// An open file for sequential output.
struct file {
  std::intptr_t handle;
};
inline constexpr file no_file{-1};

// Opens the file (creating it if absent, keeping an existing one), then closes it with deletion.
// True when both the open and the deletion succeeded.
bool probe_file(const char* name) noexcept;

// Creates the file for sequential output, replacing an existing one; other processes may read it
// while it is open. no_file on failure.
file create_output_file(const char* name) noexcept;

// Writes size bytes; false on failure.
bool write_file(file f, const char* data, std::size_t size) noexcept;

// Writes size bytes to the process's standard error; false on failure.
bool write_standard_error(const char* data, std::size_t size) noexcept;

// Loads a library by file name (a zero-terminated 8-bit text); null on failure.
void* load_library(const char* name) noexcept;

// The address of the entry of that name in a loaded library; null when not found or when
// library is null.
void* find_entry(void* library, const char* name) noexcept;

struct time_of_day {
  int hour;         // 0 to 23
  int minute;       // 0 to 59
  int second;       // 0 to 59
  int millisecond;  // 0 to 999
};

// The current local time of day.
time_of_day local_time_of_day() noexcept;

}  // namespace permalith::platform
