// Loads the Permalith library by file name at run time, as a host does, finds its nine exports by
// name, and holds the 31 arguments of one task call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/fields.h"
#include "permalith/permalith.h"

namespace permalith::testing {

// The nine exports, each looked up by its own name.
struct library_exports {
  permalith_user_mod_fn user_mod = nullptr;
  permalith_count_fn getmodelcount = nullptr;
  permalith_model_name_fn getmodelname = nullptr;
  permalith_model_count_fn getparamcount = nullptr;
  permalith_label_fn getparamname = nullptr;
  permalith_label_fn getparamunit = nullptr;
  permalith_model_count_fn getstatevarcount = nullptr;
  permalith_label_fn getstatevarname = nullptr;
  permalith_label_fn getstatevarunit = nullptr;
};

// The library of this build: its full path on Linux; on Windows the file name of the DLL, which
// lies next to the test programs.
const char* built_library_file() noexcept;

// Loads the library and looks up every export. False, with the reason in error, when the library
// cannot be loaded or lacks an export. The library stays loaded until the process ends.
bool load_library_exports(const char* file_name, library_exports& exports, std::string& error);

// The text of a length-prefixed label: its first byte gives the length, the text follows; a
// length beyond the buffer is cut at its end.
std::string decode_label(const char* buffer, std::size_t buffer_length);

// The 31 arguments of one user_mod call, owned as a host owns them. Trivially copyable, so a test
// can poison the whole of it and compare it byte for byte after a call.
struct task_arguments {
  std::int32_t task;
  std::int32_t water_modulus_flag;
  double y_coord;
  std::array<double, prop::array_length> Props;
  std::array<double, point_var::array_length> point_vars;
  std::array<unsigned char, 8> relay_in;
  std::array<double, state_var::count> state_start;
  std::array<double, 6> strain_increment;
  std::array<double, 36> stiffness;
  double water_modulus;
  std::array<double, 6> stress_end;
  std::array<unsigned char, 8> relay_out;
  std::array<double, state_var::count> state_end;
  std::int32_t yield_mode;
  std::int32_t n_state_vars;
  std::int32_t attr_1;
  std::int32_t attr_2;
  std::int32_t attr_3;
  std::int32_t attr_4;
  std::array<std::int32_t, 255> dir_chars;
  std::int32_t dir_len;
  std::int32_t abort_code;
  // unused_2, unused_4 to unused_8 and unused_10 to unused_12, which the library neither reads nor writes.
  std::array<std::array<unsigned char, 16>, 9> unused;

  // The log directory as one character code per element (at most 255).
  void set_log_directory(std::string_view directory) noexcept;
};

// One user_mod call with the arguments in the host's order.
void call_user_mod(const library_exports& exports, task_arguments& arguments) noexcept;

}  // namespace permalith::testing
