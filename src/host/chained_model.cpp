// The chained model library: loading it, finding its task call and handing task calls on to it.
#include "host/chained_model.h"

#include <cstddef>
#include <string_view>

#include "host/blank_filled.h"
#include "io/units.h"
#include "platform/platform.h"

namespace permalith {

namespace {

// Module handle and task call of the chained library; null until a library is loaded, replaced by
// every later load. Nothing runs at load or unload of this library for them.
void* p_DLL = nullptr;
permalith_user_mod_fn p_Func = nullptr;
static_assert(sizeof(void*) == sizeof(std::int64_t) && sizeof(permalith_user_mod_fn) == sizeof(std::int64_t),
              "the handles are reported as 64-bit integers");

// The longest file name handed to the system, without its zero byte. Linux takes paths of at most
// 4095 characters and Windows fewer unless long paths are enabled, so a longer name could not name a
// library on either; it is not loaded rather than loaded cut.
constexpr std::size_t longest_name = 4095;

// The library of that name, or null when it cannot be loaded. An empty name names no library (POSIX
// would answer it with the program itself).
void* load_library_named(std::string_view name) noexcept {
  if (name.empty() || name.size() > longest_name) return nullptr;
  char zero_terminated[longest_name + 1];
  name.copy(zero_terminated, name.size());
  zero_terminated[name.size()] = '\0';
  return platform::load_library(zero_terminated);
}

permalith_user_mod_fn find_task_call(void* library) noexcept {
  for (const char* entry_name : {"User_Mod", "USER_MOD", "user_mod"}) {
    if (void* entry = platform::find_entry(library, entry_name)) {
      return reinterpret_cast<permalith_user_mod_fn>(entry);
    }
  }
  return nullptr;
}

std::int64_t address_of(const void* p) noexcept { return reinterpret_cast<std::intptr_t>(p); }
std::int64_t address_of(permalith_user_mod_fn f) noexcept { return reinterpret_cast<std::intptr_t>(f); }

}  // namespace

void load_chained_model(const char* lib_name, std::int64_t lib_name_len) noexcept {
  const std::string_view name = without_trailing_blanks(lib_name, lib_name_len);
  p_DLL = load_library_named(name);
  p_Func = find_task_call(p_DLL);
  io::write_list(io::message_unit, {"p_DLL  : ", address_of(p_DLL), address_of(p_Func), " [", name, "]"});
}

void forward_user_mod(const std::int32_t* task, void* unused_2, const std::int32_t* water_modulus_flag,
                      void* unused_4, void* unused_5, void* unused_6, void* unused_7, void* unused_8,
                      const double* y_coord, void* unused_10, void* unused_11, void* unused_12,
                      const double* Props, const double* point_vars, const void* relay_in,
                      double* state_start, const double* strain_increment, double* stiffness,
                      double* water_modulus, double* stress_end, void* relay_out, double* state_end,
                      std::int32_t* yield_mode, std::int32_t* n_state_vars, std::int32_t* attr_1,
                      std::int32_t* attr_2, std::int32_t* attr_3, std::int32_t* attr_4,
                      const std::int32_t* dir_chars, const std::int32_t* dir_len,
                      std::int32_t* abort_code) noexcept {
  if (p_Func == nullptr) {
    io::write_list(io::message_unit, {"p_Func:", std::int64_t{0}});
    return;
  }
  p_Func(task, unused_2, water_modulus_flag, unused_4, unused_5, unused_6, unused_7, unused_8, y_coord,
         unused_10, unused_11, unused_12, Props, point_vars, relay_in, state_start, strain_increment,
         stiffness, water_modulus, stress_end, relay_out, state_end, yield_mode, n_state_vars, attr_1, attr_2,
         attr_3, attr_4, dir_chars, dir_len, abort_code);
}

void* chained_library() noexcept { return p_DLL; }

permalith_user_mod_fn chained_task_call() noexcept { return p_Func; }

void forget_chained_model() noexcept {
  p_DLL = nullptr;
  p_Func = nullptr;
}

}  // namespace permalith
