// A directory of its own for each test, and small helpers for the files that tests read back.
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace permalith::testing {

namespace fs = std::filesystem;

namespace {

// The running test's full name, usable as one path component.
std::string test_name() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name =
      info == nullptr ? "outside-a-test" : std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/' || c == '\\') c = '_';
  }
  return name;
}

}  // namespace

scratch_directory::scratch_directory() : path_(fs::temp_directory_path() / ("permalith-" + test_name())) {
  fs::remove_all(path_);
  fs::create_directories(path_);
}

scratch_directory::~scratch_directory() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string file_content(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file_content(const fs::path& file, std::string_view content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::vector<std::int32_t> character_codes(std::string_view text) {
  std::vector<std::int32_t> codes;
  for (const char c : text) codes.push_back(static_cast<unsigned char>(c));
  return codes;
}

std::string separator() { return std::string(1, static_cast<char>(fs::path::preferred_separator)); }

}  // namespace permalith::testing
