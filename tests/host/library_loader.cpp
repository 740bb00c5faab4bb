// Run-time loading of the library and the task call through its looked-up entry.
#include "library_loader.h"

#include <algorithm>
#include <type_traits>

#include "platform/platform.h"

namespace permalith::testing {

// The types through which the host calls are the types of the declared exports.
static_assert(std::is_same_v<permalith_user_mod_fn, decltype(&::user_mod)>);
// These assertions are checked at compile time against the declarations in permalith.h, so a
// changed signature there stops the build. The cast in find has no such check at run time.
static_assert(std::is_same_v<permalith_count_fn, decltype(&::getmodelcount)>);
static_assert(std::is_same_v<permalith_model_name_fn, decltype(&::getmodelname)>);
static_assert(std::is_same_v<permalith_model_count_fn, decltype(&::getparamcount)> &&
              std::is_same_v<permalith_model_count_fn, decltype(&::getstatevarcount)>);
static_assert(std::is_same_v<permalith_label_fn, decltype(&::getparamname)> &&
              std::is_same_v<permalith_label_fn, decltype(&::getparamunit)> &&
              std::is_same_v<permalith_label_fn, decltype(&::getstatevarname)> &&
              std::is_same_v<permalith_label_fn, decltype(&::getstatevarunit)>);

const char* built_library_file() noexcept { return PERMALITH_LIBRARY_FILE; }

namespace {
// Looks up one export and stores its address in entry. When the name is missing, entry keeps its
// former value and the reason is appended to error rather than replacing it, so that several
// missing names add up to one message.
template <typename function>
bool find(void* library, const char* name, function& entry, std::string& error) {
  void* address = platform::find_entry(library, name);
  if (address == nullptr) {
    // An empty error means that this is the first missing name and needs no separator: two
    // failures read "no export a, no export b".
    error += std::string(error.empty() ? "" : ", ") + "no export " + name;
    return false;
  }
  entry = reinterpret_cast<function>(address);
  return true;
}
}  // namespace

// The clearing matters to find, which takes a non-empty error as a sign of earlier failures. When
// one name is missing, the entries that were found are set all the same, so a caller has to go by
// the return value and not by a single pointer.
bool load_library_exports(const char* file_name, library_exports& exports, std::string& error) {
  error.clear();
  void* library = platform::load_library(file_name);
  if (library == nullptr) {
    error = std::string("cannot load ") + file_name;
    return false;
  }
  // The &= operator does not short-circuit, so the remaining names are still looked up after a
  // failure and the message lists all that are missing.
  bool found = true;
  found &= find(library, "user_mod", exports.user_mod, error);
  found &= find(library, "getmodelcount", exports.getmodelcount, error);
  found &= find(library, "getmodelname", exports.getmodelname, error);
  found &= find(library, "getparamcount", exports.getparamcount, error);
  found &= find(library, "getparamname", exports.getparamname, error);
  found &= find(library, "getparamunit", exports.getparamunit, error);
  found &= find(library, "getstatevarcount", exports.getstatevarcount, error);
  found &= find(library, "getstatevarname", exports.getstatevarname, error);
  found &= find(library, "getstatevarunit", exports.getstatevarunit, error);
  return found;
}

std::string decode_label(const char* buffer, std::size_t buffer_length) {
  // An empty buffer has no length byte to read, and buffer_length - 1 would wrap around below.
  if (buffer_length == 0) return {};
  // Read as unsigned, because a length of 200 would be negative in a signed char and turn into a
  // huge size.
  const std::size_t n = static_cast<unsigned char>(buffer[0]);
  // With a buffer of 255 bytes, a length byte of 255 is cut to the 254 characters that follow it.
  return std::string(buffer + 1, std::min(n, buffer_length - 1));
}

// A directory longer than the array is cut to its 255 elements. Elements past the new length keep
// their former values and no terminator is written, so dir_len alone marks the end.
void task_arguments::set_log_directory(std::string_view directory) noexcept {
  const std::size_t count = std::min(directory.size(), dir_chars.size());
  // The step through unsigned char keeps bytes above 127 as codes from 128 to 255 instead of
  // negative numbers.
  for (std::size_t i = 0; i < count; ++i) dir_chars[i] = static_cast<unsigned char>(directory[i]);
  dir_len = static_cast<std::int32_t>(count);
}

// The order is positional and many neighbours share a type, so the compiler would accept two of
// them swapped. The unused blocks fill the gaps: unused[0] is argument 2, unused[1] to [5] are 4
// to 8, and unused[6] to [8] are 10 to 12.
void call_user_mod(const library_exports& exports, task_arguments& a) noexcept {
  exports.user_mod(&a.task, a.unused[0].data(), &a.water_modulus_flag, a.unused[1].data(), a.unused[2].data(),
                   a.unused[3].data(), a.unused[4].data(), a.unused[5].data(), &a.y_coord, a.unused[6].data(),
                   a.unused[7].data(), a.unused[8].data(), a.Props.data(), a.point_vars.data(),
                   a.relay_in.data(), a.state_start.data(), a.strain_increment.data(), a.stiffness.data(),
                   &a.water_modulus, a.stress_end.data(), a.relay_out.data(), a.state_end.data(),
                   &a.yield_mode, &a.n_state_vars, &a.attr_1, &a.attr_2, &a.attr_3, &a.attr_4,
                   a.dir_chars.data(), &a.dir_len, &a.abort_code);
}

}  // namespace permalith::testing
