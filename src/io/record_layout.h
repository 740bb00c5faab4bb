// The layout of records, apart from any unit: list-directed records and the formatted record of the
// log header, handed record by record to a sink. The units and the tests are its two kinds of sink.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "io/record.h"

namespace permalith::io {

// At most this many characters a list-directed record, before its CR LF.
inline constexpr int record_length = 80;

// Receives the bytes of each record as they are laid out; a record is complete, CR LF included, when
// end_record is called.
class record_sink {
 public:
  virtual void put(std::string_view bytes) noexcept = 0;
  virtual void end_record() noexcept = 0;

 protected:
  ~record_sink() = default;
};

// Lays out one list-directed write: one record, or more when items move to a further record.
void lay_out_list(std::initializer_list<list_item> items, record_sink& sink) noexcept;

// Lays out the formatted record: one blank, the text, one blank, the number in as few digits as it
// needs.
void lay_out_tagged_number(std::string_view text, std::int32_t number, record_sink& sink) noexcept;

}  // namespace permalith::io
