// Records on the library's output units: list-directed records (each item in the form of its type,
// at most 80 characters a record, ended by CR LF) and the one formatted record of the log header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/platform.h"

namespace permalith::io {

// Unit 1 is the log file, once open_log_file has connected it. Unit 2 is connected to no file:
// its records go to standard error. Records for a unit without a destination are dropped.
inline constexpr std::int32_t log_unit = 1;
inline constexpr std::int32_t message_unit = 2;

// An array of reals written element after element.
struct real_array {
  const double* values;
  std::int32_t count;
};

// One item of a list-directed write.
class list_item {
 public:
  enum class kind { text, int32, int64, real, reals };

  list_item(std::string_view text) noexcept : kind_(kind::text), text_(text) {}
  list_item(const char* text) noexcept : kind_(kind::text), text_(text) {}
  list_item(std::int32_t value) noexcept : kind_(kind::int32), integer_(value) {}
  list_item(std::int64_t value) noexcept : kind_(kind::int64), integer_(value) {}
  list_item(double value) noexcept : kind_(kind::real), real_(value) {}
  list_item(real_array values) noexcept : kind_(kind::reals), reals_(values) {}

  kind item_kind() const noexcept { return kind_; }
  std::string_view text() const noexcept { return text_; }
  std::int64_t integer() const noexcept { return integer_; }
  double real() const noexcept { return real_; }
  real_array reals() const noexcept { return reals_; }

 private:
  kind kind_;
  std::string_view text_{};
  std::int64_t integer_ = 0;
  double real_ = 0.0;
  real_array reals_{nullptr, 0};
};

// Columns of a 64-bit real in a list-directed record.
inline constexpr int real_columns = 24;

// Writes x in its 24 columns of a list-directed record (no terminator).
void format_real(double x, char (&columns)[real_columns]) noexcept;

// One list-directed write on the unit.
void write_list(std::int32_t unit, std::initializer_list<list_item> items) noexcept;

// One formatted record on the unit: one blank, the text, one blank, the number in as few digits as
// it needs.
void write_tagged_number(std::int32_t unit, std::string_view text, std::int32_t number) noexcept;

// Everything written to the unit so far goes to its destination.
void flush(std::int32_t unit) noexcept;

// Bytes that unit 1 gathers before it writes them to its file.
inline constexpr std::size_t unit_buffer_size = 4096;

// True for the units that can be connected to a file (unit 1).
bool can_hold_file(std::int32_t unit) noexcept;

// Connects the unit to an open file, written through a buffer of 4096 bytes; bytes still buffered
// for a file it held before go to that file first. False, and nothing changes, when the unit cannot
// hold a file or destination is no_file.
bool connect(std::int32_t unit, platform::file destination) noexcept;

// True when the unit is connected to a file.
bool is_connected(std::int32_t unit) noexcept;

}  // namespace permalith::io
