// The layout of records: reals in their 24 columns, integers, texts and the moves to further records.
#include "io/record_layout.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "support/bit_pattern.h"

namespace permalith::io {
namespace {

// Gathers the records of one write; every record must end with CR LF.
class string_sink final : public record_sink {
 public:
  // Called piece by piece, so a record only exists once end_record comes. The CR LF has to arrive
  // here as bytes too, because end_record adds nothing.
  void put(std::string_view bytes) noexcept override { current_ += bytes; }
  // Closes the gathered bytes as one record and starts an empty one. Bytes put after the last
  // end_record stay in current_ and would not show up in records.
  void end_record() noexcept override {
    records.push_back(current_);
    current_.clear();
  }
  std::vector<std::string> records;

 private:
  std::string current_;
};

// Lays out one list and returns its records with their CR LF. The checks here run for each list a
// test writes: a record holds at most 80 columns, so 82 characters with the record end.
std::vector<std::string> records_of(std::initializer_list<list_item> items) {
  string_sink sink;
  lay_out_list(items, sink);
  for (const std::string& record : sink.records) {
    EXPECT_GE(record.size(), 2u);
    EXPECT_EQ(record.substr(record.size() - 2), "\r\n") << record;
    EXPECT_LE(record.size(), 82u) << record;
  }
  return sink.records;
}

// Column widths in the expected texts are spelled out as counts of blanks, so a failure in
// alignment can be traced to a number.
std::string blanks(std::size_t n) { return std::string(n, ' '); }

// A record that a text begins or continues: one blank, the text, the record end.
std::string text_record(std::string_view text) {
  std::string record(" ");
  record.append(text);
  record.append("\r\n");
  return record;
}

struct real_case {
  const char* name;
  double value;
  // The three parts must add up to 24 columns: for "one", 3 blanks, 16 characters and 5 blanks.
  // The fixed form ends in 5 blanks, which is the room the exponent takes in the other form.
  int blanks_before;
  const char* characters;
  int blanks_after;
};

constexpr double minus_nan = -std::numeric_limits<double>::quiet_NaN();
static_assert(testing::bit_pattern(minus_nan) >> 63 == 1, "a NaN with its sign bit set");

const real_case real_cases[] = {
    {"one", 1.0, 3, "1.00000000000000", 5},
    {"half", 0.5, 2, "0.500000000000000", 5},
    {"minus_ten", -10.0, 2, "-10.0000000000000", 5},
    {"ten_to_20", 1e20, 2, "1.000000000000000E+020", 0},
    {"ten_to_minus_10", 1e-10, 2, "1.000000000000000E-010", 0},
    {"minus_ten_to_20", -1e20, 1, "-1.000000000000000E+020", 0},
    {"minus_ten_to_minus_10", -1e-10, 1, "-1.000000000000000E-010", 0},
    {"zero", 0.0, 2, "0.000000000000000E+000", 0},
    {"minus_zero", -0.0, 2, "0.000000000000000E+000", 0},
    {"model_id", 15211522.0, 3, "15211522.0000000", 5},
    {"tenth", 0.1, 2, "0.100000000000000", 5},
    // r rounds up to 0.1: fixed; r stays below 0.1: exponent.
    {"r_rounds_up_to_tenth", 0.0999999999999995, 2, "0.100000000000000", 5},
    {"r_below_tenth", 0.09999999999999948, 2, "9.999999999999948E-002", 0},
    // k is taken from r, so the shown value may gain a digit.
    {"r_rounds_up_to_one", 0.9999999999999999, 3, "1.00000000000000", 5},
    {"rounds_up_to_ten", 9.999999999999996, 2, "10.00000000000000", 5},
    {"fifteen_digits", 999999999999999.0, 3, "999999999999999.", 5},
    {"rounds_up_to_ten_to_15", 999999999999999.875, 2, "1000000000000000.", 5},
    {"ten_to_15", 1e15, 2, "1.000000000000000E+015", 0},
    // Exact binary halves of the last digit shown go to the even digit.
    {"fixed_tie_down", 100000000000.0625, 3, "100000000000.062", 5},
    {"fixed_tie_up", 100000000000.1875, 3, "100000000000.188", 5},
    {"fixed_tie_at_point_down", 100000000000000.5, 3, "100000000000000.", 5},
    {"fixed_tie_at_point_up", 100000000000001.5, 3, "100000000000002.", 5},
    {"exponent_tie_down", 1000000000000000.5, 2, "1.000000000000000E+015", 0},
    {"exponent_tie_up", 1000000000000001.5, 2, "1.000000000000002E+015", 0},
    {"small_exponent_tie_down", 3001.0 / 262144.0, 2, "1.144790649414062E-002", 0},
    {"small_exponent_tie_up", 3003.0 / 262144.0, 2, "1.145553588867188E-002", 0},
    {"smallest_subnormal", std::numeric_limits<double>::denorm_min(), 2, "4.940656458412465E-324", 0},
    {"largest", 1.7976931348623157e308, 2, "1.797693134862316E+308", 0},
    {"nan", std::numeric_limits<double>::quiet_NaN(), 21, "NaN", 0},
    // The sign bit of a NaN is not shown.
    {"minus_nan", minus_nan, 21, "NaN", 0},
    {"infinity", std::numeric_limits<double>::infinity(), 16, "Infinity", 0},
    {"minus_infinity", -std::numeric_limits<double>::infinity(), 15, "-Infinity", 0},
};

// GoogleTest picks this up by argument-dependent lookup and shows the case's name in place of the
// raw bytes of the struct.
void PrintTo(const real_case& c, std::ostream* out) { *out << c.name; }

class RealColumns : public ::testing::TestWithParam<real_case> {};

TEST_P(RealColumns, TakeTheirFormAndBlanks) {
  const real_case& c = GetParam();
  const std::string expected = blanks(c.blanks_before) + c.characters + blanks(c.blanks_after);
  ASSERT_EQ(expected.size(), 24u);
  char columns[real_columns];
  format_real(c.value, columns);
  // The length is given because the buffer has exactly real_columns characters and no room for a
  // terminating zero.
  EXPECT_EQ(std::string(columns, real_columns), expected);
}

// The names become part of the test names, so they must be unique within the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Examples, RealColumns, ::testing::ValuesIn(real_cases),
                         [](const ::testing::TestParamInfo<real_case>& info) { return info.param.name; });

// The same rule worked out with the C library's printf, which also rounds half to even from the
// exact binary value.
std::string printf_columns(double x) {
  // Large values do not fit: 10^20 needs 37 characters and is cut at 31. That does no harm, since
  // only the first digit, the place of the point and the digit after it are used, and these lie
  // within the part kept.
  char r[32];
  std::snprintf(r, sizeof r, "%.15f", std::fabs(x));
  const std::string_view rounded(r);
  const std::size_t point = rounded.find('.');
  // k counts the digits before the point of the rounded text, not of x. For 0.9999999999999999 the
  // text is 1.000000000000000, so k is 1 and 14 decimals are shown.
  const int k = rounded[0] == '0' ? 0 : static_cast<int>(point);
  // With k = 0 the first decimal decides: 0.0999999999999995 rounds to 0.100000000000000 and is
  // fixed, while 0.09999999999999948 keeps a 0 there and takes the exponent form.
  const bool fixed = std::fabs(x) < 1e15 && (k > 0 || rounded[point + 1] != '0');
  char text[64];
  if (!fixed) {
    int exponent = 0;
    char mantissa[32];
    // Takes x with its sign, unlike the text above. This makes the helper unfit for -0.0, where
    // printf shows a minus and the layout does not; that case is covered by the table.
    std::snprintf(mantissa, sizeof mantissa, "%.15e", x);
    // The exponent has to be read before the text is cut at the 'e'. It is then written anew with
    // at least three digits, as printf gives only two where two are enough: e-10 becomes E-010.
    std::sscanf(std::strchr(mantissa, 'e') + 1, "%d", &exponent);
    *std::strchr(mantissa, 'e') = '\0';
    std::snprintf(text, sizeof text, "%sE%c%03d", mantissa, exponent < 0 ? '-' : '+', std::abs(exponent));
    return blanks(24 - std::strlen(text)) + text;
  }
  // k digits before the point and 15 - k after it. With k = 15 there are no decimals and printf
  // leaves out the point, so it is added by hand: 999999999999999 becomes "999999999999999."
  std::snprintf(text, sizeof text, "%.*f", 15 - k, x);
  const std::string shown = std::string(text) + (k == 15 ? "." : "");
  return blanks(19 - shown.size()) + shown + blanks(5);
}

TEST(RealColumns, AgreeWithPrintfNearEveryBoundary) {
  // A fixed seed repeats the same values on each run with the same standard library; it is printed
  // on failure along with the value.
  const std::uint32_t seed = 20240611;
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> decade(-20, 20);
  std::uniform_int_distribution<int> steps(-40, 40);
  std::vector<double> values;
  for (int i = 0; i < 20000; ++i) values.push_back(mantissa(random) * std::pow(10.0, decade(random)));
  // The reals a few steps from the switches at 0.1 and 10^15 and from every power of ten between.
  for (int p = -2; p <= 15; ++p) {
    for (int i = 0; i < 200; ++i) {
      double x = std::pow(10.0, p);
      const int n = steps(random);
      // Moves n representable values down towards 0 or up. Near 0.1 a step down is about 1.4e-17,
      // so some 37 steps pass 0.0999999999999995, where the form changes; 40 steps are enough to
      // reach both sides.
      for (int s = 0; s < std::abs(n); ++s) x = std::nextafter(x, n < 0 ? 0.0 : 1e300);
      values.push_back(x);
    }
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Every second value is negated, so both signs meet both forms without doubling the list.
    const double x = i % 2 == 0 ? values[i] : -values[i];
    char columns[real_columns];
    format_real(x, columns);
    ASSERT_EQ(std::string(columns, real_columns), printf_columns(x)) << "seed " << seed << ", value " << x;
  }
}

TEST(ListRecord, ThirtyRealsFillTenRecordsOfThree) {
  std::array<double, 30> values{};
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i + 1);
  const auto records = records_of({real_array{values.data(), 30}});
  ASSERT_EQ(records.size(), 10u);
  // Three reals take 72 columns; a fourth would need 96, more than the 80 of a record.
  for (const std::string& record : records) EXPECT_EQ(record.size(), 72u + 2u);
  EXPECT_EQ(records[9], blanks(3) + "28.0000000000000" + blanks(5) + blanks(3) + "29.0000000000000" +
                            blanks(5) + blanks(3) + "30.0000000000000" + blanks(5) + "\r\n");
}

TEST(ListRecord, RealsAndSingleRealsFollowEachOtherDirectly) {
  const double pair[] = {1.0, 0.0};
  const auto records = records_of({0.5, real_array{pair, 2}});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], blanks(2) + "0.500000000000000" + blanks(5) + blanks(3) + "1.00000000000000" +
                            blanks(5) + blanks(2) + "0.000000000000000E+000\r\n");
}

// An empty or negative count also leaves no trace in the spacing: "b" follows "a" directly,
// without the blank that a text takes after a number.
TEST(ListRecord, EmptyArrayOfRealsWritesNothing) {
  EXPECT_EQ(records_of({"a", real_array{nullptr, 0}, "b"}), std::vector<std::string>{" ab\r\n"});
  const double one = 1.0;
  EXPECT_EQ(records_of({"a", real_array{&one, -3}, "b"}), std::vector<std::string>{" ab\r\n"});
}

// The opening record of the log: the name begins in column 30.
std::vector<std::string> opening_record(const std::string& name) {
  return records_of({"File ", std::int32_t{1}, " opened: [", std::string_view(name), "]"});
}
const std::string opening_prefix = " File            1  opened: [";

TEST(ListRecord, OpeningRecordWithShortName) {
  // The prefix is 1 blank, "File ", 12 columns for the integer, 1 separating blank and the 10
  // characters of " opened: [". The lengths in the next tests rest on this sum of 29.
  ASSERT_EQ(opening_prefix.size(), 29u);
  EXPECT_EQ(opening_record("data.PmLith.rr0"),
            std::vector<std::string>{opening_prefix + "data.PmLith.rr0]\r\n"});
}

TEST(ListRecord, NameAndBracketFillingTheRecordExactly) {
  // 29 + 50 + 1 for the bracket gives 80, the last length that fits.
  const std::string name(50, 'n');
  EXPECT_EQ(opening_record(name), std::vector<std::string>{opening_prefix + name + "]\r\n"});
}

TEST(ListRecord, BracketThatDoesNotFitBeginsTheNextRecord) {
  // 29 + 51 is already 80, so the bracket alone moves on.
  const std::string name(51, 'n');
  EXPECT_EQ(opening_record(name), (std::vector<std::string>{opening_prefix + name + "\r\n", " ]\r\n"}));
}

TEST(ListRecord, NameThatDoesNotFitMovesToTheNextRecord) {
  // 29 + 52 is 81. The name is moved whole, not split at column 80, because it fits in a record of
  // its own.
  const std::string name(52, 'n');
  EXPECT_EQ(opening_record(name),
            (std::vector<std::string>{opening_prefix + "\r\n", text_record(name + "]")}));
}

TEST(ListRecord, LongNameIsSplitAfterMoving) {
  // 89 characters do not fit in any single record. The move comes first, leaving the opening
  // record short, and only then is the name cut at 79, the room left after the leading blank.
  const std::string name = std::string(79, 'a') + std::string(10, 'b');
  EXPECT_EQ(opening_record(name),
            (std::vector<std::string>{opening_prefix + "\r\n", text_record(std::string(79, 'a')),
                                      text_record(std::string(10, 'b') + "]")}));
}

TEST(ListRecord, TextLongerThanOneRecordIsSplitInPartsOf79) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += static_cast<char>('a' + i % 26);
  const auto records = records_of({std::string_view(text)});
  // 200 characters make parts of 79, 79 and 42.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], text_record(text.substr(0, 79)));
  EXPECT_EQ(records[1], text_record(text.substr(79, 79)));
  EXPECT_EQ(records[2], text_record(text.substr(158)));
}

TEST(ListRecord, TextOfExactly79TakesOneRecord) {
  // The full record must not be followed by an empty one.
  const std::string text(79, 't');
  EXPECT_EQ(records_of({std::string_view(text)}), std::vector<std::string>{text_record(text)});
}

TEST(ListRecord, TextsKeepTrailingBlanksAndFollowEachOtherDirectly) {
  EXPECT_EQ(records_of({"Compiled : ", "Feb 23 2020", " ", "13:26:16"}),
            std::vector<std::string>{" Compiled : Feb 23 2020 13:26:16\r\n"});
  // Empty texts, including a view with a null pointer, add neither characters nor a separator.
  EXPECT_EQ(records_of({"ab  ", "", std::string_view{}, "cd"}), std::vector<std::string>{" ab  cd\r\n"});
}

TEST(ListRecord, TextAfterANumberTakesOneBlankSeparator) {
  // The separator is needed only from number to text. From text to number there is none, as the 12
  // right-aligned columns of the integer bring their own blanks.
  EXPECT_EQ(records_of({std::int32_t{7}, "x", std::int32_t{8}}),
            std::vector<std::string>{blanks(11) + "7 x" + blanks(11) + "8\r\n"});
}

TEST(ListRecord, SeparatorCountsWhenATextMustFit) {
  const std::array<double, 3> three{1.0, 2.0, 3.0};
  // 72 + 1 + 7 is 80. With eight characters the sum is 81, and the text moves; its separator is
  // dropped and the new record begins with the usual single blank.
  const auto fits = records_of({real_array{three.data(), 3}, "1234567"});
  ASSERT_EQ(fits.size(), 1u);
  EXPECT_EQ(fits[0].size(), 80u + 2u);
  EXPECT_EQ(fits[0].substr(72), " 1234567\r\n");
  const auto moves = records_of({real_array{three.data(), 3}, "12345678"});
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].size(), 72u + 2u);
  EXPECT_EQ(moves[1], " 12345678\r\n");
}

TEST(ListRecord, NumberThatDoesNotFitStartsANewRecordWithoutABlank) {
  // The text takes 71 columns and the integer needs 12 more. Only texts bring a leading blank to a
  // new record, so the integer's own columns begin at column 1.
  const std::string text(70, 't');
  const auto records = records_of({std::string_view(text), std::int32_t{5}, 2.0});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], text_record(text));
  EXPECT_EQ(records[1], blanks(11) + "5" + blanks(3) + "2.00000000000000" + blanks(5) + "\r\n");
}

TEST(ListRecord, NumberThatFillsTheRecordExactlyStaysInIt) {
  // 1 + 55 + 24 is 80. The five blanks that end the fixed form count towards the width and are
  // kept at the end of the record.
  const std::string text(55, 't');
  const auto records = records_of({std::string_view(text), 1.0});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].size(), 80u + 2u);
}

TEST(ListRecord, IntegersOfBothWidths) {
  // The 32-bit integers take 12 columns and the 64-bit ones 22, so that even the smallest values
  // keep a blank in front. Those values are written as a subtraction because the positive literal
  // would not fit the type.
  const auto records = records_of({std::int32_t{-5}, std::int64_t{-9223372036854775807 - 1},
                                   std::int32_t{-2147483647 - 1}, std::int64_t{42}});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], blanks(10) + "-5" + blanks(2) + "-9223372036854775808" + blanks(1) + "-2147483648" +
                            blanks(20) + "42\r\n");
}

TEST(ListRecord, EmptyWriteIsOneEmptyRecord) { EXPECT_EQ(records_of({}), std::vector<std::string>{"\r\n"}); }

// An empty text still gets both of its blanks, so "" and 0 give two blanks before the digit.
TEST(TaggedNumber, OneBlankTextOneBlankDigits) {
  for (const auto& [text, number, expected] :
       {std::tuple{"IF64", 1900, " IF64 1900\r\n"}, std::tuple{"tag", -7, " tag -7\r\n"},
        std::tuple{"", 0, "  0\r\n"}}) {
    string_sink sink;
    lay_out_tagged_number(text, number, sink);
    EXPECT_EQ(sink.records, std::vector<std::string>{expected});
  }
  string_sink sink;
  // This layout does not split: the record runs to 213 columns. It is checked with its own sink,
  // since records_of limits records to 80.
  const std::string long_text(200, 'x');
  lay_out_tagged_number(long_text, -2147483647 - 1, sink);
  EXPECT_EQ(sink.records, std::vector<std::string>{text_record(long_text + " -2147483648")});
}

}  // namespace
}  // namespace permalith::io
