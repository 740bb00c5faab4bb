// The model's parameter and state-variable tables and the length-prefixed labels in which the
// metadata queries return them; the two routines that return a row's label and unit together.
#pragma once

#include <cstdint>
#include <string_view>

namespace permalith {

// Label and unit buffers of the queries hold this many bytes, and a text is cut to this length
// before it is measured.
inline constexpr std::int64_t label_buffer_length = 255;

// The two texts of one row of a table.
struct table_row {
  std::string_view label;
  std::string_view unit_label;
};

// The row that the parameter queries answer for a model number and 1-based index: " N/A " for a
// model other than 1, "N/A" for an index outside the table.
table_row select_parameter_row(std::int32_t model, std::int32_t index) noexcept;

// The row that the state-variable queries answer: "N/A" for a model other than 1 or an index
// outside the table.
table_row select_state_variable_row(std::int32_t model, std::int32_t index) noexcept;

// Writes text into buffer[0, length) as a length-prefixed label: the length of the text without
// trailing blanks as one byte, the text, then blanks. What does not fit is cut off; a length of 0
// or less writes nothing.
void write_label(std::string_view text, char* buffer, std::int64_t length) noexcept;

// Label and unit of one parameter row, each into its own 255-byte buffer. No export calls this or the
// next routine; a host or a test may.
void getparamnameunit(const std::int32_t& model, const std::int32_t& index, char* label,
                      char* unit_label) noexcept;

// Label and unit of one state-variable row, each into its own 255-byte buffer.
void getstatevarnameunit(const std::int32_t& model, const std::int32_t& index, char* label,
                         char* unit_label) noexcept;

}  // namespace permalith
