// The library's output units: unit 1, the log file once it is connected, and unit 2, standard error;
// list-directed and formatted writes on them, laid out as the record layout says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "io/record_layout.h"
#include "platform/platform.h"

namespace permalith::io {

// Unit 1 is the log file, once open_log_file has connected it. Unit 2 is connected to no file:
// its records go to standard error. Records for a unit without a destination are dropped.
inline constexpr std::int32_t log_unit = 1;
inline constexpr std::int32_t message_unit = 2;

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

// True when the unit is connected to a file. The library itself never asks; a test may.
bool is_connected(std::int32_t unit) noexcept;

}  // namespace permalith::io
