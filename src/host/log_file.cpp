// The log file's name, the probe of the candidate names and the opening record; the solver's records.
#include "host/log_file.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "host/blank_filled.h"
#include "io/units.h"
#include "platform/platform.h"

namespace permalith {

namespace {

// Longest directory text and longest name; longer ones are cut.
constexpr int longest_name = 255;
// The first name and the names with the suffix digits 1 to 9.
constexpr int candidate_count = 10;

// A candidate name, cut after its 255th character.
class log_name {
 public:
  void append(std::string_view part) noexcept {
    const std::size_t room = static_cast<std::size_t>(longest_name - length_);
    const std::size_t taken = std::min(part.size(), room);
    if (taken == 0) return;
    std::memcpy(chars_ + length_, part.data(), taken);
    length_ += static_cast<int>(taken);
  }

  // Drops the trailing blanks, which are not part of the file name, and ends the name with a zero
  // byte for the operating system.
  void finish() noexcept {
    length_ = static_cast<int>(without_trailing_blanks(text()).size());
    chars_[length_] = '\0';
  }

  std::string_view text() const noexcept { return {chars_, static_cast<std::size_t>(length_)}; }

  // The zero-terminated name, or null when a zero byte in it would cut it short, so that the file
  // cannot be opened under this name.
  const char* file_name() const noexcept {
    return text().find('\0') == std::string_view::npos ? chars_ : nullptr;
  }

 private:
  char chars_[longest_name + 1];
  int length_ = 0;
};

// Candidate k: the directory text, "data.", the base name, the suffix digit k (none for k = 0),
// ".rr0".
log_name candidate(std::string_view directory, std::string_view base, int k) noexcept {
  log_name name;
  name.append(directory);
  name.append("data.");
  name.append(base);
  if (k > 0) {
    const char digit = static_cast<char>('0' + k);
    name.append({&digit, 1});
  }
  name.append(".rr0");
  name.finish();
  return name;
}

// Writes one record and flushes the log.
void write_flushed(std::initializer_list<io::list_item> items) noexcept {
  io::write_list(io::log_unit, items);
  io::flush(io::log_unit);
}

}  // namespace

void open_log_file(const std::int32_t& unit_no, const std::int32_t* dir_chars, const std::int32_t& dir_len,
                   const char* base_name, std::int64_t base_name_len) noexcept {
  if (!io::can_hold_file(unit_no)) return;

  // The directory text keeps the low 8 bits of each code; a length above 255 uses the first 255.
  char directory_chars[longest_name];
  const int directory_length = dir_chars == nullptr ? 0 : std::clamp(dir_len, 0, longest_name);
  for (int i = 0; i < directory_length; ++i) {
    directory_chars[i] = static_cast<char>(static_cast<unsigned char>(dir_chars[i] & 0xFF));
  }
  const std::string_view directory(directory_chars, static_cast<std::size_t>(directory_length));
  const std::string_view base = without_trailing_blanks(base_name, base_name_len);

  // The first candidate that can be created and deleted again is the log; without one the library
  // goes on without a log.
  for (int k = 0; k < candidate_count; ++k) {
    const log_name name = candidate(directory, base, k);
    const char* file_name = name.file_name();
    if (file_name == nullptr || !platform::probe_file(file_name)) continue;
    const platform::file log = platform::create_output_file(file_name);
    if (!io::connect(unit_no, log)) return;
    io::write_list(unit_no, {"File ", unit_no, " opened: [", name.text(), "]"});
    return;
  }
}

constinit const log_solver_records log_records{};

void log_solver_records::entry() const noexcept { write_flushed({"PivSolv_Scale"}); }

void log_solver_records::failed_pivot(std::int32_t column, double pivot, double largest_pivot,
                                      double ratio) const noexcept {
  write_flushed({"iErr=", column, pivot, largest_pivot, ratio});
}

}  // namespace permalith
