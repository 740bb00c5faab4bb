// The log's number columns and record layout: every 64-bit real in exactly 24 columns with its digits
// rounded ties-to-even, and list-directed writes of fuzzed items laid out as the layout rules say.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "guarded_memory.h"
#include "io/record_layout.h"

namespace permalith::fuzzing {
namespace {

// A real formats in fixed notation when 0.1 <= r < 10^15 (r: the magnitude rounded to 15 digits after
// the point) and in exponent notation otherwise, and its digits are the value rounded to the digits
// shown, ties to the even digit. They are checked against an exact decimal expansion of the double,
// worked out here with big-integer arithmetic.

// A non-negative integer in decimal digits, most significant first, without leading zeros ("0"
// for zero).
using decimal = std::string;

// An unsigned big integer in limbs of base 10^9, least significant first.
class big_integer {
 public:
  explicit big_integer(std::uint64_t value) {
    do {
      limbs_.push_back(static_cast<std::uint32_t>(value % base));
      value /= base;
    } while (value != 0);
  }

  // Multiplies by factor, which must stay below 2^34 so that no product overflows.
  void multiply(std::uint64_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t product = limb * factor + carry;
      limb = static_cast<std::uint32_t>(product % base);
      carry = product / base;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry % base));
      carry /= base;
    }
  }

  decimal digits() const {
    decimal text;
    for (std::size_t i = limbs_.size(); i-- > 0;) {
      char limb[9];
      std::uint32_t v = limbs_[i];
      for (int k = 8; k >= 0; --k) {
        limb[k] = static_cast<char>('0' + v % 10);
        v /= 10;
      }
      text.append(limb, 9);
    }
    const std::size_t first = text.find_first_not_of('0');
    return first == decimal::npos ? "0" : text.substr(first);
  }

 private:
  static constexpr std::uint64_t base = 1000000000;
  std::vector<std::uint32_t> limbs_;
};

// A finite non-zero magnitude exactly: digits / 10^scale.
struct exact_value {
  decimal digits;
  int scale;
};

// The double is m 2^q with an integer m; for q < 0 that is m 5^-q / 10^-q.
exact_value exact_magnitude(double x) {
  int q;
  const double fraction = std::frexp(std::fabs(x), &q);
  const auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  q -= 53;
  big_integer n(m);
  int scale = 0;
  if (q >= 0) {
    for (; q >= 30; q -= 30) n.multiply(std::uint64_t{1} << 30);
    n.multiply(std::uint64_t{1} << q);
  } else {
    scale = -q;
    for (; q <= -13; q += 13) n.multiply(1220703125);  // 5^13
    for (; q < 0; ++q) n.multiply(5);
  }
  return {n.digits(), scale};
}

decimal increment(decimal d) {
  for (std::size_t i = d.size(); i-- > 0;) {
    if (d[i] != '9') {
      ++d[i];
      return d;
    }
    d[i] = '0';
  }
  return "1" + d;
}

// digits / 10^drop rounded to an integer, ties to the even one; a negative drop appends zeros.
decimal round_off(const decimal& digits, int drop) {
  if (drop <= 0) return digits == "0" ? digits : digits + decimal(static_cast<std::size_t>(-drop), '0');
  const std::size_t d = static_cast<std::size_t>(drop);
  const decimal head = digits.size() > d ? digits.substr(0, digits.size() - d) : "0";
  const decimal tail =
      digits.size() > d ? digits.substr(digits.size() - d) : decimal(d - digits.size(), '0') + digits;
  const decimal half = "5" + decimal(d - 1, '0');
  const int order = tail.compare(half);
  const bool odd = (head.back() - '0') % 2 == 1;
  return order > 0 || (order == 0 && odd) ? increment(head) : head;
}

// The magnitude rounded to `after` digits after the point, as the integer magnitude * 10^after.
decimal rounded_to(const exact_value& v, int after) { return round_off(v.digits, v.scale - after); }

decimal without_leading_zeros(std::string_view digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? "0" : decimal(digits.substr(first));
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The 24 columns of x, read back and compared with the exact value rounded to the digits shown.
void check_real_columns(double x, std::string_view columns) {
  if (columns.size() != io::real_columns) finding("a real does not take 24 columns");
  const std::size_t first = columns.find_first_not_of(' ');
  if (first == std::string_view::npos) finding("a real is written as blanks");
  const std::size_t last = columns.find_last_not_of(' ');
  std::string_view text = columns.substr(first, last + 1 - first);

  if (std::isnan(x) || std::isinf(x)) {
    const std::string_view expected = std::isnan(x) ? "NaN" : x < 0 ? "-Infinity" : "Infinity";
    if (text != expected || last != io::real_columns - 1) finding("a NaN or an infinity is written wrongly");
    return;
  }
  const bool negative = text.front() == '-';
  if (negative != (std::signbit(x) && x != 0.0)) finding("the sign of a real is wrong");
  if (negative) text.remove_prefix(1);

  if (x == 0.0) {
    if (text != "0.000000000000000E+000" || last != io::real_columns - 1)
      finding("a zero is written wrongly");
    return;
  }
  const exact_value v = exact_magnitude(x);
  // r: the magnitude rounded to 15 digits after the point, as r * 10^15; 0.1 <= r < 10^15 takes
  // fixed notation, with k digits of r before the point and 15 - k after it.
  const decimal r = rounded_to(v, 15);
  const bool fixed = r.size() >= 15 && r.size() <= 30;

  const std::size_t e = text.find('E');
  if (fixed) {
    if (e != std::string_view::npos || last != 18) finding("fixed notation expected in the first 19 columns");
    const int k = r.size() > 15 ? static_cast<int>(r.size()) - 15 : 0;
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos || !all_digits(text.substr(0, point)))
      finding("malformed fixed notation");
    const std::string_view after = text.substr(point + 1);
    if (static_cast<int>(after.size()) != 15 - k || (!after.empty() && !all_digits(after))) {
      finding("fixed notation does not show 15 - k digits after the point");
    }
    const decimal shown = without_leading_zeros(decimal(text.substr(0, point)) + decimal(after));
    if (text.substr(0, point).size() > 1 && text.front() == '0') finding("fixed notation has a leading zero");
    if (shown != rounded_to(v, 15 - k)) finding("fixed notation digits are not the rounded value");
    return;
  }
  // One digit, the point, 15 digits, E, the exponent's sign and three digits, right-aligned.
  if (last != io::real_columns - 1 || text.size() != 22 || text[1] != '.' || e != 17 ||
      (text[18] != '+' && text[18] != '-') || !all_digits(text.substr(0, 1)) ||
      !all_digits(text.substr(2, 15)) || !all_digits(text.substr(19, 3))) {
    finding("malformed exponent notation");
  }
  const int exponent =
      ((text[19] - '0') * 100 + (text[20] - '0') * 10 + (text[21] - '0')) * (text[18] == '-' ? -1 : 1);
  // 16 significant digits of the magnitude, whose leading digit stands for 10^(digits - 1 - scale).
  int expected_exponent = static_cast<int>(v.digits.size()) - 1 - v.scale;
  decimal significant = round_off(v.digits, static_cast<int>(v.digits.size()) - 16);
  if (significant.size() == 17) {
    significant.pop_back();
    ++expected_exponent;
  }
  if (text[0] == '0') finding("exponent notation has a leading zero digit");
  if (decimal(text.substr(0, 1)) + decimal(text.substr(2, 15)) != significant ||
      exponent != expected_exponent) {
    finding("exponent notation digits are not the rounded value");
  }
}

void check_format_real(double x) {
  char columns[io::real_columns];
  io::format_real(x, columns);
  check_real_columns(x, {columns, sizeof columns});
}

// A double from the input: raw bits, or a value near a place where the notation or the rounding
// changes, a few units in the last place away from it.
double fuzzed_real(input_reader& in) {
  const unsigned char mode = in.byte();
  double x;
  switch (mode % 4) {
    case 0:
      return in.bits<double>();
    case 1:
      x = std::pow(10.0, static_cast<int>(static_cast<std::uint16_t>(in.bits<std::int16_t>()) % 650) - 330);
      break;
    case 2: {
      constexpr double boundaries[] = {
          0.1,  1.0,  10.0,  1e14,  1e15, 0.05, 9.5, 0.0999999999999999, 999999999999999.5, 99999999999999.95,
          1e-5, 1e16, 1e300, 1e-300};
      x = boundaries[in.byte() % std::size(boundaries)];
      break;
    }
    default: {
      // An integer of up to 16 digits plus a fraction of a few binary places: some lie exactly
      // halfway between two values of the last digit shown.
      const std::uint64_t integer = in.bits<std::uint64_t>() % 10000000000000000;
      const int places = in.byte() % 12;
      const std::uint64_t numerator = in.bits<std::uint16_t>() % (std::uint64_t{1} << places);
      x = static_cast<double>(integer) + std::ldexp(static_cast<double>(numerator), -places);
      break;
    }
  }
  for (int steps = in.signed_byte() % 8; steps != 0; steps += steps > 0 ? -1 : 1) {
    x = std::nextafter(x, steps > 0 ? INFINITY : -INFINITY);
  }
  return mode & 0x80 ? -x : x;
}

// The records of one write, as the sink receives them.
class recording_sink final : public io::record_sink {
 public:
  void put(std::string_view bytes) noexcept override { current_.append(bytes); }
  void end_record() noexcept override {
    records.push_back(std::move(current_));
    current_.clear();
  }
  std::vector<std::string> records;

 private:
  std::string current_;
};

// The records that the layout rules give for a list of items: a text follows a text directly and a
// number after one blank, or begins a record with one blank and at most 79 of its characters; a
// number that does not fit in the rest of a record begins the next one.
class expected_layout {
 public:
  void text(std::string_view t) {
    if (!current_.empty()) {
      const std::string separator = after_number_ ? " " : "";
      if (current_.size() + separator.size() + t.size() <= io::record_length) {
        current_ += separator;
        current_.append(t);
        after_number_ = false;
        return;
      }
      end_record();
    }
    for (;;) {
      current_ = " ";
      current_.append(t.substr(0, 79));
      t.remove_prefix(std::min<std::size_t>(t.size(), 79));
      if (t.empty()) break;
      end_record();
    }
    after_number_ = false;
  }
  void number(std::string_view columns) {
    if (current_.size() + columns.size() > io::record_length) end_record();
    current_.append(columns);
    after_number_ = true;
  }
  void end_record() {
    records.push_back(current_ + "\r\n");
    current_.clear();
    after_number_ = false;
  }
  std::vector<std::string> records;

 private:
  std::string current_;
  bool after_number_ = false;
};

// An integer right-aligned in its columns, a minus sign before a negative one.
std::string integer_columns(std::int64_t value, std::size_t width) {
  std::string digits;
  std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits.insert(digits.begin(), '-');
  return std::string(width - digits.size(), ' ') + digits;
}

// One list-directed write of the first items, as many as the index sequence holds.
template <std::size_t... I>
void lay_out_first(const io::list_item* items, io::record_sink& sink, std::index_sequence<I...>) {
  io::lay_out_list({items[I]...}, sink);
}

template <std::size_t count>
void lay_out_items(const io::list_item* items, io::record_sink& sink) {
  lay_out_first(items, sink, std::make_index_sequence<count>{});
}

constexpr std::size_t most_items = 12;
using layout = void (*)(const io::list_item*, io::record_sink&);

// The write of 0 to most_items items, by count.
template <std::size_t... count>
constexpr std::array<layout, sizeof...(count)> layouts_by_count(std::index_sequence<count...>) {
  return {&lay_out_items<count>...};
}
constexpr auto layouts = layouts_by_count(std::make_index_sequence<most_items + 1>{});

guarded_memory memory;

}  // namespace

// The entry points of libFuzzer, with C linkage.
// A list-directed write of fuzzed items (texts, 32-bit and 64-bit integers, reals, arrays of reals) is
// laid out through a sink and compared with the records that the layout rules give; no record holds
// more than 80 characters before its CR LF.
//
// Input: the number of the formatted record (4 bytes), then items, each a kind byte and its payload. A
// real is a mode byte (raw bits, a power of ten stepped by a few units in the last place, a boundary of
// the notations stepped the same way, or an integer plus a binary fraction, which can lie halfway
// between two values of the last digit shown) and its bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input_reader in(data, size);
  const std::int32_t number = in.bits<std::int32_t>();
  // Texts and arrays of reals live in guarded memory, so that a read past either end is reported.
  memory.clear();
  std::vector<io::list_item> items;
  expected_layout expected;
  std::string first_text = "IF64";
  while (!in.empty() && items.size() < most_items) {
    const unsigned char kind = in.byte();
    switch (kind % 5) {
      case 0: {
        const std::size_t length = in.bits<std::uint16_t>() % 300;
        char* text = memory.place<char>("text", length);
        const unsigned char fill = in.byte();
        for (std::size_t i = 0; i < length; ++i)
          text[i] = static_cast<char>(fill & 1 ? in.byte() : fill + i % 7);
        items.emplace_back(std::string_view(text, length));
        expected.text({text, length});
        if (items.size() == 1) first_text.assign(text, length);
        break;
      }
      case 1: {
        const auto value = in.bits<std::int32_t>();
        items.emplace_back(value);
        expected.number(integer_columns(value, 12));
        break;
      }
      case 2: {
        const auto value = in.bits<std::int64_t>();
        items.emplace_back(value);
        expected.number(integer_columns(value, 22));
        break;
      }
      case 3: {
        const double x = fuzzed_real(in);
        check_format_real(x);
        items.emplace_back(x);
        char columns[io::real_columns];
        io::format_real(x, columns);
        expected.number({columns, sizeof columns});
        break;
      }
      default: {
        const std::int32_t count = in.signed_byte() % 40;
        const std::size_t placed = count > 0 ? static_cast<std::size_t>(count) : 0;
        double* values = memory.place<double>("real array", placed);
        for (std::size_t i = 0; i < placed; ++i) {
          values[i] = fuzzed_real(in);
          check_format_real(values[i]);
          char columns[io::real_columns];
          io::format_real(values[i], columns);
          expected.number({columns, sizeof columns});
        }
        items.emplace_back(io::real_array{values, count});
        break;
      }
    }
  }
  expected.end_record();
  memory.arm();

  recording_sink sink;
  layouts[items.size()](items.data(), sink);
  for (const std::string& record : sink.records) {
    if (record.size() > io::record_length + 2 || record.size() < 2 ||
        record.compare(record.size() - 2, 2, "\r\n") != 0) {
      finding("a record is longer than 80 characters or does not end with CR LF");
    }
  }
  if (sink.records != expected.records) finding("the records differ from the layout rules");

  // The formatted record of the header: one blank, the text, one blank, the number.
  recording_sink tagged;
  io::lay_out_tagged_number(first_text, number, tagged);
  std::string digits = integer_columns(number, 12);
  digits.erase(0, digits.find_first_not_of(' '));
  if (tagged.records != std::vector<std::string>{" " + first_text + " " + digits + "\r\n"}) {
    finding("the formatted record differs");
  }
  memory.check_unchanged();
  return 0;
}

}  // namespace permalith::fuzzing
