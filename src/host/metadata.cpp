// The metadata queries: the model's name, and the counts, labels and units of its material
// parameters and state variables, answered from constant tables.
#include "host/metadata.h"

#include <algorithm>
#include <array>

#include "host/blank_filled.h"
#include "host/fields.h"
#include "permalith/permalith.h"

namespace permalith {

namespace {

// Each query picks a table row by model number and 1-based index and writes its text as a counted,
// blank-filled label. The single queries and the two combined routines share the same row
// selectors and label writer, so they give the same texts. The tables take their sizes from the
// enums in fields.h, and their rows must follow the enum order. Nothing here changes after
// loading, so the queries need no order of calls.
constexpr std::int32_t model_count = 1;
constexpr std::int32_t the_model = 1;
constexpr std::string_view model_name = "Permalith Model";
constexpr std::string_view model_not_in_library = "not in DLL";

// The host displays '@', '^', '_' and '#' as mark-up; here they are plain characters.
constexpr std::array<table_row, prop::count> parameter_table{{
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
    {"K_W# ", "F/L^2#"},  // stored with a trailing blank, returned without it
}};

// A row left out here would still compile and leave empty texts at the end of the table; one too
// many would not compile.
constexpr std::array<table_row, state_var::count> state_variable_table{{
    {"P^*#_Y0#", "F/L^2#"},
    {"S_seg#", "F/L^2#"},
    {"e_0#", "-"},
    {"Flag", "-"},
}};

// Only trailing blanks are dropped on output, so this text arrives with its leading blank and a
// count of 4, against 3 for the row below.
constexpr table_row other_model_row{" N/A ", " N/A "};
constexpr table_row no_row{"N/A", "N/A"};

template <std::size_t rows>
table_row select_row(const std::array<table_row, rows>& table, std::int32_t index) noexcept {
  // The check comes before the subtraction because index 0 would otherwise turn into a huge
  // unsigned position. With 29 rows, index 29 reads element 28 and index 30 gets "N/A".
  if (index < 1 || index > static_cast<std::int32_t>(rows)) return no_row;
  return table[static_cast<std::size_t>(index - 1)];
}

}  // namespace

table_row select_parameter_row(std::int32_t model, std::int32_t index) noexcept {
  // The model is tested first, so another model gets this row whatever the index.
  if (model != the_model) return other_model_row;
  return select_row(parameter_table, index);
}

table_row select_state_variable_row(std::int32_t model, std::int32_t index) noexcept {
  if (model != the_model) return no_row;
  return select_row(state_variable_table, index);
}

void write_label(std::string_view text, char* buffer, std::int64_t length) noexcept {
  // Byte 0 is written unconditionally below, and a negative length would become a huge size in the
  // cast.
  if (length <= 0) return;
  const std::string_view work_text(
      text.data(), std::min<std::size_t>(text.size(), static_cast<std::size_t>(label_buffer_length)));
  const std::size_t n = without_trailing_blanks(work_text).size();
  // The cut to 255 characters keeps the count within one unsigned byte. It counts the text, not
  // the part that fits into a shorter buffer.
  buffer[0] = static_cast<char>(static_cast<unsigned char>(n));
  const std::size_t size = static_cast<std::size_t>(length);
  // Text starts at byte 1, behind the count, and no zero byte ends it. "K_W# " gives the count 4,
  // its four characters in bytes 1 to 4 and blanks up to the end.
  for (std::size_t i = 1; i < size; ++i) buffer[i] = i <= n ? work_text[i - 1] : ' ';
}

void getparamnameunit(const std::int32_t& model, const std::int32_t& index, char* label,
                      char* unit_label) noexcept {
  const table_row row = select_parameter_row(model, index);
  write_label(row.label, label, label_buffer_length);
  write_label(row.unit_label, unit_label, label_buffer_length);
}

void getstatevarnameunit(const std::int32_t& model, const std::int32_t& index, char* label,
                         char* unit_label) noexcept {
  const table_row row = select_state_variable_row(model, index);
  write_label(row.label, label, label_buffer_length);
  write_label(row.unit_label, unit_label, label_buffer_length);
}

}  // namespace permalith

using permalith::label_buffer_length;
using permalith::select_parameter_row;
using permalith::select_state_variable_row;
using permalith::write_label;

extern "C" {

void getmodelcount(int32_t* count) { *count = permalith::model_count; }

// The caller gives this buffer's length, unlike the other labels with their fixed 255 bytes;
// "Permalith Model" is stored with the count 15.
void getmodelname(const int32_t* model, char* model_name, int64_t model_name_len) {
  const std::string_view name =
      *model == permalith::the_model ? permalith::model_name : permalith::model_not_in_library;
  write_label(name, model_name, model_name_len);
}

// Another model has 0 parameters, so a loop from 1 to the count asks for no row.
void getparamcount(const int32_t* model, int32_t* count) {
  *count = *model == permalith::the_model ? permalith::prop::count : 0;
}

void getparamname(const int32_t* model, const int32_t* index, char* label) {
  write_label(select_parameter_row(*model, *index).label, label, label_buffer_length);
}

void getparamunit(const int32_t* model, const int32_t* index, char* unit_label) {
  write_label(select_parameter_row(*model, *index).unit_label, unit_label, label_buffer_length);
}

void getstatevarcount(const int32_t* model, int32_t* count) {
  *count = *model == permalith::the_model ? permalith::state_var::count : 0;
}

void getstatevarname(const int32_t* model, const int32_t* index, char* label) {
  write_label(select_state_variable_row(*model, *index).label, label, label_buffer_length);
}

// All 255 bytes are written however short the unit is, so the caller's buffer must hold that many.
void getstatevarunit(const int32_t* model, const int32_t* index, char* unit_label) {
  write_label(select_state_variable_row(*model, *index).unit_label, unit_label, label_buffer_length);
}

}  // extern "C"
