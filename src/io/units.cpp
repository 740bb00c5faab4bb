// The output units: unit 1 writes to its file through a 4096-byte buffer, unit 2 writes each record
// to standard error as it is completed. A unit whose write fails drops its records from then on.
#include "io/units.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "io/record_layout.h"
#include "io/unit_reset.h"

namespace permalith::io {

namespace {

enum class target : unsigned char { none, file, standard_error };

struct output_unit {
  target to;
  platform::file file;
  std::size_t used;
  char buffer[unit_buffer_size];
};

// Nothing runs when the library is loaded or unloaded: no constructor, and no destructor that could
// write or close the log behind the host's back.
static_assert(std::is_trivially_default_constructible_v<output_unit>);
static_assert(std::is_trivially_destructible_v<output_unit>);

// Units 1 and 2, as the library is loaded.
constinit output_unit units[] = {{target::none, platform::no_file, 0, {}},
                                 {target::standard_error, platform::no_file, 0, {}}};

output_unit* find_unit(std::int32_t unit) noexcept {
  if (unit == log_unit) return &units[0];
  if (unit == message_unit) return &units[1];
  return nullptr;
}

output_unit* writable_unit(std::int32_t unit) noexcept {
  output_unit* found = find_unit(unit);
  return found != nullptr && found->to != target::none ? found : nullptr;
}

// Hands the buffered bytes to the unit's destination; after a failed write the unit drops
// everything.
void write_out(output_unit& unit) noexcept {
  if (unit.used == 0) return;
  const bool written = unit.to == target::file ? platform::write_file(unit.file, unit.buffer, unit.used)
                                               : platform::write_standard_error(unit.buffer, unit.used);
  unit.used = 0;
  if (!written) unit.to = target::none;
}

class unit_sink final : public record_sink {
 public:
  explicit unit_sink(output_unit& unit) noexcept : unit_(unit) {}

  void put(std::string_view bytes) noexcept override {
    while (!bytes.empty() && unit_.to != target::none) {
      if (unit_.used == unit_buffer_size) write_out(unit_);
      const std::size_t part = std::min(bytes.size(), unit_buffer_size - unit_.used);
      std::memcpy(unit_.buffer + unit_.used, bytes.data(), part);
      unit_.used += part;
      bytes.remove_prefix(part);
    }
  }

  void end_record() noexcept override {
    if (unit_.to == target::standard_error) write_out(unit_);
  }

 private:
  output_unit& unit_;
};

}  // namespace

void write_list(std::int32_t unit, std::initializer_list<list_item> items) noexcept {
  output_unit* output = writable_unit(unit);
  if (output == nullptr) return;
  unit_sink sink(*output);
  lay_out_list(items, sink);
}

void write_tagged_number(std::int32_t unit, std::string_view text, std::int32_t number) noexcept {
  output_unit* output = writable_unit(unit);
  if (output == nullptr) return;
  unit_sink sink(*output);
  lay_out_tagged_number(text, number, sink);
}

void flush(std::int32_t unit) noexcept {
  output_unit* output = writable_unit(unit);
  if (output != nullptr) write_out(*output);
}

bool can_hold_file(std::int32_t unit) noexcept { return unit == log_unit; }

bool connect(std::int32_t unit, platform::file destination) noexcept {
  if (!can_hold_file(unit) || destination.handle == platform::no_file.handle) return false;
  output_unit& connected = *find_unit(unit);
  // Bytes still buffered for an earlier file go to that file, not to the new one.
  if (connected.to == target::file) write_out(connected);
  connected.to = target::file;
  connected.file = destination;
  connected.used = 0;
  return true;
}

bool is_connected(std::int32_t unit) noexcept {
  const output_unit* found = find_unit(unit);
  return found != nullptr && found->to == target::file;
}

void reset_units() noexcept {
  units[0].to = target::none;
  units[0].file = platform::no_file;
  units[0].used = 0;
  units[1].to = target::standard_error;
  units[1].used = 0;
}

}  // namespace permalith::io
