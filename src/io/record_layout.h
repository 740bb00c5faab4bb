// The layout of records apart from any unit: the items of a list-directed write, a real in its columns,
// and the records handed one by one to a sink (the units or a test).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace permalith::io {

// At most this many characters a list-directed record, before its CR LF.
inline constexpr int record_length = 80;

// An array of reals written element after element.
struct real_array {
  const double* values;
  std::int32_t count;
};

// One item of a list-directed write.
class list_item {
 public:
  enum class kind { text, int32, int64, real, reals };

  list_item(std::string_view text) noexcept : kind_(kind::text), text_(text) {}
  list_item(const char* text) noexcept : kind_(kind::text), text_(text) {}
  list_item(std::int32_t value) noexcept : kind_(kind::int32), integer_(value) {}
  list_item(std::int64_t value) noexcept : kind_(kind::int64), integer_(value) {}
  list_item(double value) noexcept : kind_(kind::real), real_(value) {}
  list_item(real_array values) noexcept : kind_(kind::reals), reals_(values) {}

  kind item_kind() const noexcept { return kind_; }
  std::string_view text() const noexcept { return text_; }
  std::int64_t integer() const noexcept { return integer_; }
  double real() const noexcept { return real_; }
  real_array reals() const noexcept { return reals_; }

 private:
  kind kind_;
  std::string_view text_{};
  std::int64_t integer_ = 0;
  double real_ = 0.0;
  real_array reals_{nullptr, 0};
};

// Columns of a 64-bit real in a list-directed record.
inline constexpr int real_columns = 24;

// Writes x in its 24 columns of a list-directed record (no terminator).
void format_real(double x, char (&columns)[real_columns]) noexcept;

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
