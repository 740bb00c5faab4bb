// The eight metadata queries, and the two routines that return a row's label and unit together, on any
// model number, index and model-name buffer length.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "guarded_memory.h"
#include "host/metadata.h"
#include "permalith/permalith.h"

namespace permalith::fuzzing {
namespace {

constexpr std::size_t label_size = 255;

std::int32_t model_number(input_reader& in) {
  constexpr std::int32_t models[] = {1, 1, 1, 0, 2, -1, 255, 256, 257, INT32_MIN, INT32_MAX};
  const unsigned char b = in.byte();
  if (b >= 2 * std::size(models)) return in.bits<std::int32_t>();
  return models[b % std::size(models)];
}

std::int32_t row_index(input_reader& in) {
  const unsigned char b = in.byte();
  if (b < 32) return b;  // 0 to 31: every row, and the first indices past both tables
  if (b < 40) return -static_cast<std::int32_t>(b - 31);
  if (b < 48) return b % 2 == 0 ? INT32_MIN : INT32_MAX;
  return in.bits<std::int32_t>();
}

std::int64_t name_length(input_reader& in) {
  constexpr std::int64_t lengths[] = {INT64_MIN, -1, 0, 1, 2, 10, 15, 16, 17, 254, 255, 256, 1000};
  const unsigned char b = in.byte();
  const std::int16_t v = in.bits<std::int16_t>();
  if (b % 2 == 0) return lengths[static_cast<std::uint16_t>(v) % std::size(lengths)];
  return v;
}

// A length-prefixed label in length bytes: the first byte n, then the text without trailing blanks,
// then blanks; a text longer than the buffer is cut, the first byte still holding its length.
void check_label_form(const char* buffer, std::size_t length, std::string_view expected_text = {},
                      bool text_known = false) {
  if (length == 0) return;
  const std::size_t n = static_cast<unsigned char>(buffer[0]);
  if (n >= label_size) finding("label length beyond the 254 bytes that a label may hold");
  if (text_known && n != expected_text.size()) finding("label length is not that of the text");
  const std::size_t shown = n < length - 1 ? n : length - 1;
  if (n > 0 && shown == n && buffer[n] == ' ') finding("label length counts a trailing blank");
  if (text_known && std::memcmp(buffer + 1, expected_text.data(), shown) != 0) finding("label text differs");
  for (std::size_t i = shown + 1; i < length; ++i) {
    if (buffer[i] != ' ') finding("label not filled with blanks after its text");
  }
}

guarded_memory memory;

// A count query: count guarded, the expected count.
template <class Call>
void check_count(const char* name, Call call, std::int32_t expected) {
  memory.clear();
  std::int32_t* count = memory.place_filled<std::int32_t>(name, 1, 0x5A);
  memory.arm();
  memory.allow_writes(count);
  call(count);
  memory.check_unchanged();
  if (*count != expected) finding("wrong count from", name);
}

// A parameter or state-variable label query into a 255-byte buffer.
void check_label(permalith_label_fn query, const char* name, std::int32_t model, std::int32_t index,
                 std::string_view fallback, bool is_fallback, char (&answer)[label_size]) {
  memory.clear();
  const std::int32_t* model_arg = memory.place_copy("model", &model, 1);
  const std::int32_t* index_arg = memory.place_copy("index", &index, 1);
  char* label = memory.place_filled<char>(name, label_size, 0x5A);
  memory.arm();
  memory.allow_writes(label);
  query(model_arg, index_arg, label);
  memory.check_unchanged();
  check_label_form(label, label_size, fallback, is_fallback);
  if (!is_fallback && static_cast<unsigned char>(label[0]) == 0) finding("empty label of a row in", name);
  std::memcpy(answer, label, label_size);
}

// The routine that returns both texts of a row gives the bytes of the two single queries.
template <class Both>
void check_both(Both both, std::int32_t model, std::int32_t index, const char (&label)[label_size],
                const char (&unit)[label_size]) {
  memory.clear();
  char* both_label = memory.place_filled<char>("label of both", label_size, 0x5A);
  char* both_unit = memory.place_filled<char>("unit label of both", label_size, 0x5A);
  memory.arm();
  memory.allow_writes(both_label);
  memory.allow_writes(both_unit);
  both(model, index, both_label, both_unit);
  memory.check_unchanged();
  if (std::memcmp(both_label, label, label_size) != 0 || std::memcmp(both_unit, unit, label_size) != 0) {
    finding("label and unit together differ from the single queries");
  }
}

// The model name in a buffer of exactly model_name_len bytes; nothing at all for a length of 0 or
// less.
void check_model_name(std::int32_t model, std::int64_t length) {
  const std::string_view name = model == 1 ? "Permalith Model" : "not in DLL";
  const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
  memory.clear();
  const std::int32_t* model_arg = memory.place_copy("model", &model, 1);
  char* buffer = memory.place_filled<char>("model_name", size, 0x5A);
  memory.arm();
  memory.allow_writes(buffer);
  getmodelname(model_arg, buffer, length);
  memory.check_unchanged();
  check_label_form(buffer, size, name, true);
}

}  // namespace

// The entry points of libFuzzer, with C linkage.
// Every buffer is sized exactly and sits between poisoned guard regions. The target checks that each
// answer is a length-prefixed label (the length of the text without trailing blanks, the text, then
// blanks), that nothing past the given length is written, the counts, and the fallback texts of a
// model or an index outside the tables.
//
// Input: queries, each a selector, a model number, an index and a model-name length (two bytes,
// signed, or a table index); a small selector value picks from a table, a large one reads raw bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input_reader in(data, size);
  while (!in.empty()) {
    const unsigned char query = in.byte();
    const std::int32_t model = model_number(in);
    const std::int32_t index = row_index(in);
    const bool model_1 = model == 1;
    const bool parameter_row = model_1 && index >= 1 && index <= 29;
    const bool state_variable_row = model_1 && index >= 1 && index <= 4;
    // The parameter queries answer " N/A " for another model and "N/A" for an index outside the
    // table; the state-variable queries answer "N/A" for both.
    const std::string_view parameter_fallback = model_1 ? "N/A" : " N/A";
    char label[label_size];
    char unit[label_size];
    switch (query % 6) {
      case 0:
        check_count(
            "getmodelcount", [](std::int32_t* count) { getmodelcount(count); }, 1);
        break;
      case 1:
        check_model_name(model, name_length(in));
        break;
      case 2:
        check_count(
            "getparamcount", [&](std::int32_t* count) { getparamcount(&model, count); }, model_1 ? 29 : 0);
        check_count(
            "getstatevarcount", [&](std::int32_t* count) { getstatevarcount(&model, count); },
            model_1 ? 4 : 0);
        break;
      case 3:
      case 4:
        check_label(getparamname, "getparamname", model, index, parameter_fallback, !parameter_row, label);
        check_label(getparamunit, "getparamunit", model, index, parameter_fallback, !parameter_row, unit);
        check_both(getparamnameunit, model, index, label, unit);
        break;
      default:
        check_label(getstatevarname, "getstatevarname", model, index, "N/A", !state_variable_row, label);
        check_label(getstatevarunit, "getstatevarunit", model, index, "N/A", !state_variable_row, unit);
        check_both(getstatevarnameunit, model, index, label, unit);
        break;
    }
  }
  return 0;
}

}  // namespace permalith::fuzzing
