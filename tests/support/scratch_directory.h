// A directory of its own for each test, and small helpers for the files that tests read back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace permalith::testing {

// A fresh, empty directory under the system's temporary directory, named after the running test and
// removed when the test ends. A log file that the library left open may keep it alive on Windows
// until the process ends.
class scratch_directory {
 public:
  scratch_directory();
  ~scratch_directory();
  scratch_directory(const scratch_directory&) = delete;
  scratch_directory& operator=(const scratch_directory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The whole content of a file, byte for byte; empty when it cannot be read.
std::string file_content(const std::filesystem::path& file);

// Writes the bytes into the file, replacing it.
void write_file_content(const std::filesystem::path& file, std::string_view content);

// A text as the host passes a directory: one character code per element.
std::vector<std::int32_t> character_codes(std::string_view text);

// The system's path separator as a text.
std::string separator();

}  // namespace permalith::testing
