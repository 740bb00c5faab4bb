// The length-prefixed labels and the two routines that return a row's label and unit together.
#include "host/metadata.h"

#include <gtest/gtest.h>

#include <string>

#include "permalith/permalith.h"

namespace permalith {
namespace {

// Label buffers are filled with this byte first, so that a byte left unwritten or written past the
// end shows in the comparison. A table of cases checks write_label byte by byte. The combined
// routines are then compared with the separate queries over a range of models and indices, and a
// few fixed rows guard against both sides agreeing on the same wrong text.
constexpr char poison = static_cast<char>(0xA5);

struct label_case {
  const char* name;
  std::string text;
  // The buffer's length counts the length byte as well; bytes holds exactly what the buffer must
  // contain, nothing when length is 0 or less.
  std::int64_t length;
  std::string bytes;
};

const std::string long_text = std::string(254, 'a') + "bcdef";  // 259 characters

// The length byte counts the text without trailing blanks, even where the buffer cuts it:
// "Permalith" in 4 bytes gives 9 and "Per". The long text is cut to 255, so 260 bytes hold the
// count, 255 characters and 4 blanks.
const label_case label_cases[] = {
    {"empty_text", "", 4, std::string(1, '\0') + "   "},
    {"all_blank_text", "     ", 3, std::string(1, '\0') + "  "},
    {"leading_blank_counted_trailing_dropped", " N/A ", 7, "\x04 N/A  "},
    {"only_blanks_are_trailing", "a\tb\t", 6, std::string("\x04") + "a\tb\t "},
    {"text_cut_to_255_before_measuring", long_text, 260,
     std::string(1, '\xff').append(long_text, 0, 255).append(4, ' ')},
    {"buffer_shorter_than_text", "Permalith", 4, "\x09Per"},
    {"length_one", "Permalith", 1, "\x09"},
    {"length_zero", "Permalith", 0, ""},
    {"negative_length", "Permalith", -5, ""},
};

class WriteLabel : public ::testing::TestWithParam<label_case> {};

TEST_P(WriteLabel, LengthByteTextBlanksCutAtTheBuffer) {
  const label_case& c = GetParam();
  const std::size_t length = c.length > 0 ? static_cast<std::size_t>(c.length) : 0;
  // The 16 extra bytes behind the stated length must keep the poison.
  std::string buffer(length + 16, poison);
  write_label(c.text, buffer.data(), c.length);
  EXPECT_EQ(buffer.substr(0, length), c.bytes);
  EXPECT_EQ(buffer.substr(length), std::string(16, poison));
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteLabel, ::testing::ValuesIn(label_cases),
                         [](const ::testing::TestParamInfo<label_case>& info) { return info.param.name; });

// Each routine's two buffers hold what the two exported queries give for the same row.
TEST(NameUnitRoutines, AgreeWithTheSeparateQueriesForEveryRowAndFallback) {
  for (std::int32_t model : {0, 1, 2}) {
    for (std::int32_t index = -1; index <= 31; ++index) {
      SCOPED_TRACE(::testing::Message() << "model " << model << ", index " << index);
      std::string label(label_buffer_length, poison), unit(label_buffer_length, poison);
      std::string name_alone(label_buffer_length, poison), unit_alone(label_buffer_length, poison);

      getparamnameunit(model, index, label.data(), unit.data());
      getparamname(&model, &index, name_alone.data());
      getparamunit(&model, &index, unit_alone.data());
      EXPECT_EQ(label, name_alone);
      EXPECT_EQ(unit, unit_alone);

      getstatevarnameunit(model, index, label.data(), unit.data());
      getstatevarname(&model, &index, name_alone.data());
      getstatevarunit(&model, &index, unit_alone.data());
      EXPECT_EQ(label, name_alone);
      EXPECT_EQ(unit, unit_alone);
    }
  }
}

TEST(NameUnitRoutines, SelectTheWholeRow) {
  std::string label(label_buffer_length, poison), unit(label_buffer_length, poison);
  getparamnameunit(1, 24, label.data(), unit.data());
  // The count 6, the six characters of "Y_Ref#" and one blank of the filling make the 8 bytes
  // compared.
  EXPECT_EQ(label.substr(0, 8), "\x06Y_Ref# ");
  EXPECT_EQ(unit.substr(0, 3), "\x01L ");
  getparamnameunit(2, 24, label.data(), unit.data());
  EXPECT_EQ(label.substr(0, 6), "\x04 N/A ");
  EXPECT_EQ(unit.substr(0, 6), "\x04 N/A ");
  getstatevarnameunit(1, 4, label.data(), unit.data());
  // The literal is split because "F" is a hexadecimal digit and would otherwise be read as part of
  // the escape.
  EXPECT_EQ(label.substr(0, 6),
            "\x04"
            "Flag ");
  EXPECT_EQ(unit.substr(0, 3), "\x01- ");
  getstatevarnameunit(2, 4, label.data(), unit.data());
  EXPECT_EQ(label.substr(0, 5), "\x03N/A ");
  EXPECT_EQ(unit.substr(0, 5), "\x03N/A ");
}

}  // namespace
}  // namespace permalith
