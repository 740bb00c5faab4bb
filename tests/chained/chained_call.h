// What a chained test library's task call saw and wrote: shared by the library and the tests that
// load it.
#pragma once

#include <cstdint>

namespace permalith::testing::chained {

// The task-call names that a variant exports, as the tag its entries leave behind. "User_mod" is
// none of the names that the lookup asks for.
enum entry_tag : std::int32_t {
  no_entry = 0,
  entry_User_Mod = 1,
  entry_USER_MOD = 2,
  entry_user_mod = 3,
  entry_User_mod = 4
};

inline constexpr int argument_count = 31;

// The last call of any of the library's task calls.
struct call_record {
  std::int32_t calls;                     // task calls made since the library was loaded
  std::int32_t entry;                     // entry_tag of the entry that took the last one
  const void* arguments[argument_count];  // the 31 addresses that it received, in order
};

// The values that the entry with the given tag writes through the outputs it fills.
inline double written_stress(std::int32_t tag, int i) { return 100.0 * tag + i + 0.25; }
inline double written_state(std::int32_t tag, int i) { return -10.0 * tag - i - 0.5; }
inline double written_stiffness(std::int32_t tag, int i) { return 1000.0 * tag + i; }
inline double written_water_modulus(std::int32_t tag) { return 2.0e6 + tag; }
inline std::int32_t written_yield_mode(std::int32_t tag) { return 10 + tag; }
inline std::int32_t written_flag(std::int32_t tag, int k) { return 1000 * tag + k; }
inline std::int32_t written_abort_code(std::int32_t tag) { return 40 + tag; }

// Name of the export that gives the record, and its type.
inline constexpr const char* call_record_entry = "chained_call_record";
using call_record_fn = const call_record* (*)();

}  // namespace permalith::testing::chained
