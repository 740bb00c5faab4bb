// The metadata queries through the exports: every row of both tables, the fallback texts, the
// counts, and the model name cut to the host's buffer length; nothing written past a buffer.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "abi_support.h"

namespace permalith::testing {
namespace {

// The four label queries take no length argument, so 255 bytes is the size the tests hold them to.
// The guard bytes behind a buffer show a write past its end.
constexpr std::size_t label_length = 255;
constexpr std::size_t guard_length = 64;

// The bytes of a length-prefixed label of the given text in a buffer of the given length.
std::string expected_label(const std::string& text, std::size_t length) {
  // The prefix counts the whole text even when the buffer is too short for it. One byte holds it,
  // so a text may have at most 255 characters.
  std::string bytes(1, static_cast<char>(text.size()));
  bytes += text;
  // Pads with blanks or cuts, whichever the length asks for. "Permalith Model" has 15 characters,
  // so with its prefix it fills 16 bytes exactly, without padding.
  bytes.resize(length, ' ');
  return bytes;
}

enum class query { parameter_name, parameter_unit, state_variable_name, state_variable_unit };

struct label_case {
  // Becomes part of the gtest case name, so it must be unique and hold only letters, digits and
  // underscores.
  std::string name;
  query asked;
  std::int32_t model;
  std::int32_t index;
  // The length byte is computed from this text, so a trailing blank added here would change the
  // expected prefix and not vanish in the padding.
  std::string text;  // as returned, without trailing blanks
};

// A row's place in its table, counted from 1, is the index that the host passes.
struct table_text {
  const char* label;
  const char* unit_label;
};

// The texts as the host sees them; row 29's label is returned without its stored trailing blank.
const table_text parameter_rows[] = {
    {"Model-ID(=15211522)", "-"},
    {"T_Ref#", "-"},
    {"E_fRef#", "F/L^2#"},
    {"E_fIncr#", "-"},
    {"@n#_f#", "-"},
    {"G_0#", "F/L^2#"},
    {"@k#_0#", "-"},
    {"p^*#_c# (Negative Value)", "F/L^2#"},
    {"@l#_0#", "-"},
    {"@g#", "-"},
    {"k_t#", "-"},
    {"M", "-"},
    {"@l#_s#", "-"},
    {"@k#_s#", "-"},
    {"r", "-"},
    {"@b#", "L^2#/F"},
    {"@l#_r#", "-"},
    {"p_r#", "F/L^2#"},
    {"@a#", "-"},
    {"T_0Ref#(=273.16 K)", "-"},
    {"P_0Ref#(=-395 MPa)", "F/L^2#"},
    {"m", "-"},
    {"P^*#_Y0# at Y_Ref# (Negative Value)", "F/L^2#"},
    {"Y_Ref#", "L"},
    {"@D#P^*#_Y0# (Negative Value)", "F/L^3#"},
    {"e_0#", "-"},
    {"S_seg#", "F/L^2#"},
    {"P_at# (Negative Value)", "F/L^2#"},
    {"K_W#", "F/L^2#"},
};

const table_text state_variable_rows[] = {
    {"P^*#_Y0#", "F/L^2#"},
    {"S_seg#", "F/L^2#"},
    {"e_0#", "-"},
    {"Flag", "-"},
};

std::string number_name(std::int32_t value) {
  // gtest names allow no minus sign, hence the word. Widening comes before the negation because
  // -INT_MIN does not fit in 32 bits; it gives "minus2147483648".
  return value < 0 ? "minus" + std::to_string(-static_cast<std::int64_t>(value)) : std::to_string(value);
}

// Builds 114 cases: 58 for the 29 parameter rows, 8 for the 4 state variables, 32 for other models
// and 16 for indices outside the tables.
std::vector<label_case> label_cases() {
  std::vector<label_case> cases;
  std::int32_t index = 1;
  for (const table_text& row : parameter_rows) {
    cases.push_back({"parameter_name_" + std::to_string(index), query::parameter_name, 1, index, row.label});
    cases.push_back(
        {"parameter_unit_" + std::to_string(index), query::parameter_unit, 1, index, row.unit_label});
    ++index;
  }
  // The state variables are numbered from 1 again, not onward from the parameters.
  index = 1;
  for (const table_text& row : state_variable_rows) {
    cases.push_back(
        {"state_variable_name_" + std::to_string(index), query::state_variable_name, 1, index, row.label});
    cases.push_back({"state_variable_unit_" + std::to_string(index), query::state_variable_unit, 1, index,
                     row.unit_label});
    ++index;
  }
  // Another model: the parameter queries answer " N/A " (its leading blank kept), the state-variable
  // queries "N/A".
  for (std::int32_t model : {0, 2, -1, INT_MAX}) {
    // Index 1 is valid in both tables of model 1, so there the model alone causes the fallback.
    // Index 29 is the last parameter but lies past the 4 state variables, and the answer stays the
    // same.
    for (std::int32_t row : {1, 29}) {
      const std::string where = "_model_" + number_name(model) + "_index_" + number_name(row);
      // The leading blank counts: the prefix is 4 here, against 3 for the plain "N/A".
      cases.push_back({"parameter_name" + where, query::parameter_name, model, row, " N/A"});
      cases.push_back({"parameter_unit" + where, query::parameter_unit, model, row, " N/A"});
      cases.push_back({"state_variable_name" + where, query::state_variable_name, model, row, "N/A"});
      cases.push_back({"state_variable_unit" + where, query::state_variable_unit, model, row, "N/A"});
    }
  }
  // An index outside the table of model 1.
  for (std::int32_t row : {0, 30, -1, INT_MIN}) {
    const std::string where = "_index_" + number_name(row);
    cases.push_back({"parameter_name" + where, query::parameter_name, 1, row, "N/A"});
    cases.push_back({"parameter_unit" + where, query::parameter_unit, 1, row, "N/A"});
  }
  // The same for the shorter table, whose valid indices are 1 to 4.
  for (std::int32_t row : {0, 5, -1, INT_MAX}) {
    const std::string where = "_index_" + number_name(row);
    cases.push_back({"state_variable_name" + where, query::state_variable_name, 1, row, "N/A"});
    cases.push_back({"state_variable_unit" + where, query::state_variable_unit, 1, row, "N/A"});
  }
  return cases;
}

// gtest names a case by its name instead of dumping its bytes, padding included.
void PrintTo(const label_case& c, std::ostream* out) { *out << c.name; }

class LabelQuery : public AbiTest, public ::testing::WithParamInterface<label_case> {
 protected:
  permalith_label_fn entry(query asked) const {
    switch (asked) {
      case query::parameter_name:
        return lib.getparamname;
      case query::parameter_unit:
        return lib.getparamunit;
      case query::state_variable_name:
        return lib.getstatevarname;
      case query::state_variable_unit:
        return lib.getstatevarunit;
    }
    // Reached only for a value that is none of the enumerators; the switch has no default.
    return nullptr;
  }
};

TEST_P(LabelQuery, FillsAll255BytesAndNothingBeyond) {
  const label_case& c = GetParam();
  // Poison fills the label part too, so a byte that the query leaves unwritten fails the first
  // comparison, just as a byte written too far fails the second.
  std::string buffer(label_length + guard_length, static_cast<char>(poison));
  entry(c.asked)(&c.model, &c.index, buffer.data());
  EXPECT_EQ(buffer.substr(0, label_length), expected_label(c.text, label_length));
  EXPECT_EQ(buffer.substr(label_length), std::string(guard_length, static_cast<char>(poison)));
}

INSTANTIATE_TEST_SUITE_P(EveryRowAndFallback, LabelQuery, ::testing::ValuesIn(label_cases()),
                         [](const ::testing::TestParamInfo<label_case>& info) { return info.param.name; });

struct model_name_case {
  const char* name;
  std::int32_t model;
  // Signed, as the export takes it, so that zero and negative lengths can be passed.
  std::int64_t length;
  std::string bytes;  // what the buffer holds afterwards, up to its length
};

const model_name_case model_name_cases[] = {
    {"model_1_length_255", 1, 255, expected_label("Permalith Model", 255)},
    {"model_1_length_300", 1, 300, expected_label("Permalith Model", 300)},
    {"model_1_length_16", 1, 16, expected_label("Permalith Model", 16)},
    {"model_1_length_10", 1, 10,
     "\x0f"
     "Permalith"},
    {"model_1_length_1", 1, 1, "\x0f"},
    {"model_1_length_0", 1, 0, ""},
    {"model_1_length_minus_1", 1, -1, ""},
    {"model_1_length_minimum", 1, INT64_MIN, ""},
    {"model_0_length_255", 0, 255, expected_label("not in DLL", 255)},
    {"model_2_length_11", 2, 11,
     "\x0a"
     "not in DLL"},
    {"model_2_length_5", 2, 5,
     "\x0a"
     "not "},
};

void PrintTo(const model_name_case& c, std::ostream* out) { *out << c.name; }

class ModelName : public AbiTest, public ::testing::WithParamInterface<model_name_case> {};

TEST_P(ModelName, WritesTheLabelCutToTheBufferLength) {
  const model_name_case& c = GetParam();
  // A length of zero or less leaves a buffer of guard bytes alone, so a single byte written fails
  // the test. Without the clamp, -1 would turn into a huge unsigned size.
  const std::size_t length = c.length > 0 ? static_cast<std::size_t>(c.length) : 0;
  std::string buffer(length + guard_length, static_cast<char>(poison));
  // The export gets the original length, not the clamped one.
  lib.getmodelname(&c.model, buffer.data(), c.length);
  // For model 2 and length 5 these are the prefix 10 and "not ": the prefix keeps the full length
  // of "not in DLL" though only 4 characters fit.
  EXPECT_EQ(buffer.substr(0, length), c.bytes);
  EXPECT_EQ(buffer.substr(length), std::string(guard_length, static_cast<char>(poison)));
}

INSTANTIATE_TEST_SUITE_P(BufferLengths, ModelName, ::testing::ValuesIn(model_name_cases),
                         [](const ::testing::TestParamInfo<model_name_case>& info) {
                           return info.param.name;
                         });

using Counts = AbiTest;

TEST_F(Counts, ModelCountIsOneWhateverTheArgumentHeld) {
  // An arbitrary start value shows that the count is assigned, not added to or left alone.
  std::int32_t count = -12345;
  lib.getmodelcount(&count);
  EXPECT_EQ(count, 1);
}

TEST_F(Counts, ParameterAndStateVariableCountsOfModelOneOnly) {
  struct {
    std::int32_t model;
    std::int32_t parameters;
    std::int32_t state_variables;
  } const cases[] = {{1, 29, 4}, {0, 0, 0}, {2, 0, 0}, {-1, 0, 0}};
  for (const auto& c : cases) {
    std::int32_t count = -7;
    lib.getparamcount(&c.model, &count);
    EXPECT_EQ(count, c.parameters) << "model " << c.model;
    // Set again because the first query may have left the very value expected next: for model 0
    // both counts are 0, and a second query that wrote nothing would pass.
    count = -7;
    lib.getstatevarcount(&c.model, &count);
    EXPECT_EQ(count, c.state_variables) << "model " << c.model;
  }
}

}  // namespace
}  // namespace permalith::testing
