// The layout of list-directed and formatted records: numbers in their columns, texts moved or split
// so that no record holds more than 80 characters.
#include "io/record_layout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace permalith::io {

namespace {

constexpr int int32_columns = 12;
constexpr int int64_columns = 22;
// A fixed-notation real stands right-aligned in the first 19 of its 24 columns.
constexpr int fixed_columns = 19;
// Significant digits of a real, and digits after the point of the rounded magnitude r.
constexpr int real_digits = 15;
// Below 10^15 the reals lie 1/8 apart or closer, so r, |x| rounded to 15 digits after the point,
// is below 10^15 exactly when |x| is; r is only worked out below it, in at most 31 characters.
constexpr double fixed_limit = 1e15;
// The text of a record begins after one blank and takes the rest of the record.
constexpr int text_per_record = record_length - 1;
constexpr std::string_view record_end = "\r\n";

// Writes text right-aligned in the width columns that begin at field; the columns before it keep
// what they hold (blanks).
void place_right(std::string_view text, char* field, int width) noexcept {
  std::memcpy(field + (width - static_cast<int>(text.size())), text.data(), text.size());
}

// The exponent notation: one digit, the point, 15 digits, "E", the exponent's sign and three digits.
std::string_view exponent_notation(double x, char (&text)[real_columns]) noexcept {
  char scientific[real_columns];
  const auto written =
      std::to_chars(scientific, scientific + real_columns, x, std::chars_format::scientific, real_digits);
  const std::string_view digits(scientific, static_cast<std::size_t>(written.ptr - scientific));
  const std::size_t e = digits.find('e');
  const std::string_view mantissa = digits.substr(0, e);
  const char exponent_sign = digits[e + 1];
  const std::string_view exponent = digits.substr(e + 2);

  std::size_t length = 0;
  std::memcpy(text, mantissa.data(), mantissa.size());
  length += mantissa.size();
  text[length++] = 'E';
  text[length++] = exponent_sign;
  for (std::size_t pad = exponent.size(); pad < 3; ++pad) text[length++] = '0';
  std::memcpy(text + length, exponent.data(), exponent.size());
  length += exponent.size();
  return {text, length};
}

// The digits of r, |x| rounded to 15 digits after the point, tell whether x takes fixed notation
// (0.1 <= r) and how many digits k stand before the point. False when x takes exponent notation.
bool fixed_digits_before_point(double magnitude, int& k) noexcept {
  if (!(magnitude < fixed_limit)) return false;
  char rounded[32];
  const auto written =
      std::to_chars(rounded, rounded + sizeof rounded, magnitude, std::chars_format::fixed, real_digits);
  const std::string_view r(rounded, static_cast<std::size_t>(written.ptr - rounded));
  const std::size_t point = r.find('.');
  if (r[0] != '0') {
    k = static_cast<int>(point);
    return true;
  }
  k = 0;
  return r[point + 1] != '0';
}

}  // namespace

void format_real(double x, char (&columns)[real_columns]) noexcept {
  std::memset(columns, ' ', real_columns);
  if (std::isnan(x)) {
    place_right("NaN", columns, real_columns);
    return;
  }
  if (std::isinf(x)) {
    place_right(x < 0.0 ? "-Infinity" : "Infinity", columns, real_columns);
    return;
  }
  if (x == 0.0) {
    place_right("0.000000000000000E+000", columns, real_columns);
    return;
  }
  int k = 0;
  if (fixed_digits_before_point(std::fabs(x), k)) {
    char fixed[real_columns];
    const auto written =
        std::to_chars(fixed, fixed + real_columns, x, std::chars_format::fixed, real_digits - k);
    char* end = written.ptr;
    if (k == real_digits) *end++ = '.';
    place_right({fixed, static_cast<std::size_t>(end - fixed)}, columns, fixed_columns);
    return;
  }
  char text[real_columns];
  place_right(exponent_notation(x, text), columns, real_columns);
}

namespace {

// Builds the records of one list-directed write in fixed storage and hands each complete record to
// the sink.
class list_layout {
 public:
  explicit list_layout(record_sink& sink) noexcept : sink_(sink) {}

  void text(std::string_view text) noexcept {
    if (length_ > 0) {
      const int separator = after_number_ ? 1 : 0;
      if (separator + static_cast<int>(text.size()) <= record_length - length_) {
        if (separator == 1) append(" ");
        append(text);
        after_number_ = false;
        return;
      }
      end_record();
    }
    // The text begins a record: one blank, then at most 79 characters of it a record.
    for (;;) {
      append(" ");
      const std::size_t part = std::min(text.size(), static_cast<std::size_t>(text_per_record));
      append(text.substr(0, part));
      text.remove_prefix(part);
      if (text.empty()) break;
      end_record();
    }
    after_number_ = false;
  }

  // A number item laid out in its columns; it starts a new record when it does not fit.
  void number(std::string_view columns) noexcept {
    if (static_cast<int>(columns.size()) > record_length - length_) end_record();
    append(columns);
    after_number_ = true;
  }

  void integer(std::int64_t value, int width) noexcept {
    char field[int64_columns];
    std::memset(field, ' ', sizeof field);
    char digits[int64_columns];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    place_right({digits, static_cast<std::size_t>(written.ptr - digits)}, field, width);
    number({field, static_cast<std::size_t>(width)});
  }

  void real(double value) noexcept {
    char field[real_columns];
    format_real(value, field);
    number({field, real_columns});
  }

  void end_record() noexcept {
    append(record_end);
    sink_.put({record_, static_cast<std::size_t>(length_)});
    sink_.end_record();
    length_ = 0;
    after_number_ = false;
  }

 private:
  void append(std::string_view bytes) noexcept {
    if (bytes.empty()) return;
    std::memcpy(record_ + length_, bytes.data(), bytes.size());
    length_ += static_cast<int>(bytes.size());
  }

  record_sink& sink_;
  char record_[record_length + record_end.size()];
  int length_ = 0;
  bool after_number_ = false;
};

}  // namespace

void lay_out_list(std::initializer_list<list_item> items, record_sink& sink) noexcept {
  list_layout layout(sink);
  for (const list_item& item : items) {
    switch (item.item_kind()) {
      case list_item::kind::text:
        layout.text(item.text());
        break;
      case list_item::kind::int32:
        layout.integer(item.integer(), int32_columns);
        break;
      case list_item::kind::int64:
        layout.integer(item.integer(), int64_columns);
        break;
      case list_item::kind::real:
        layout.real(item.real());
        break;
      case list_item::kind::reals: {
        const real_array reals = item.reals();
        if (reals.values == nullptr) break;
        for (std::int32_t i = 0; i < reals.count; ++i) layout.real(reals.values[i]);
        break;
      }
    }
  }
  layout.end_record();
}

void lay_out_tagged_number(std::string_view text, std::int32_t number, record_sink& sink) noexcept {
  char digits[int32_columns];
  digits[0] = ' ';
  const auto written = std::to_chars(digits + 1, digits + sizeof digits, number);
  sink.put(" ");
  sink.put(text);
  sink.put({digits, static_cast<std::size_t>(written.ptr - digits)});
  sink.put(record_end);
  sink.end_record();
}

}  // namespace permalith::io
