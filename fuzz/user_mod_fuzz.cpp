// The task call on any task number, host values, relay bytes and log directory, through the static
// core's user_mod: only the task's outputs change, and every log record is well formed.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "guarded_memory.h"
#include "host/fields.h"
#include "host/first_call_reset.h"
#include "host/initial_state.h"
#include "host/step_driver.h"
#include "io/unit_reset.h"
#include "permalith/permalith.h"
#include "support/frozen_soil.h"

namespace permalith::fuzzing {
namespace {

constexpr std::size_t props_count = prop::array_length;
constexpr std::size_t point_vars_count = point_var::array_length;
constexpr std::size_t state_count = state_var::count;
constexpr std::size_t strain_count = 6;
constexpr std::size_t stiffness_count = 36;
constexpr std::size_t stress_count = 6;
constexpr std::size_t relay_size = 8;
// dir_len above this still gets this many codes: the library reads at most 255 of them, and the
// guard after the last one reports any read beyond.
constexpr std::int32_t most_dir_chars = 1024;

// Every real input of the call, in the order in which an edit names it.
struct real_inputs {
  double Props[props_count];
  double point_vars[point_vars_count];
  double state_start[state_count];
  double strain_increment[strain_count];
  double y_coord;
};
constexpr std::size_t real_input_count = sizeof(real_inputs) / sizeof(double);
static_assert(real_input_count == 73);

// The scratch directory (its path with a final separator), the inputs that the edits start from and
// the size of a plausible change of each.
char scratch_path[256];
std::size_t scratch_path_length = 0;
int scratch_directory = -1;
int starting_directory = -1;
real_inputs plausible;
double scales[real_input_count];

// Values that break careless arithmetic or conversions.
constexpr std::uint64_t hostile_bits[] = {
    0x0000000000000000,  // 0
    0x8000000000000000,  // -0
    0x7FF0000000000000,  // infinity
    0xFFF0000000000000,  // -infinity
    0x7FF8000000000000,  // quiet NaN
    0xFFF8000000000000,  // negative quiet NaN
    0x7FF0000000000001,  // signalling NaN
    0x7FFDEADBEEF00BAD,  // NaN with a payload
    0x0000000000000001,  // smallest subnormal
    0x800FFFFFFFFFFFFF,  // negative subnormal of the largest magnitude
    0x0010000000000000,  // smallest normal
    0x7FEFFFFFFFFFFFFF,  // largest finite
    0xFFEFFFFFFFFFFFFF,  // most negative finite
};
constexpr double hostile_values[] = {1e308, -1e308,       1e-308,        1e300,        -1e300, 1e-300,
                                     1e20,  -1e20,        1e-20,         1.0,          -1.0,   0.5,
                                     2.0,   555.0,        555.5,         -0.5,         1e15,   0.1,
                                     -0.1,  2147483648.0, -2147483649.0, 4294967296.0, 1e-3,   -1e-3};
constexpr std::size_t hostile_count = std::size(hostile_bits) + std::size(hostile_values);

double hostile(std::size_t i) {
  i %= hostile_count;
  if (i < std::size(hostile_bits)) {
    double x;
    std::memcpy(&x, &hostile_bits[i], sizeof x);
    return x;
  }
  return hostile_values[i - std::size(hostile_bits)];
}

// One edit of the value at a position: changes around the plausible value (relative, by a power of
// two, additive, sign), hostile values, NaNs with fuzzed payloads, raw bits, or a copy of another
// input (a suction equal to its start value, for instance).
void apply_edit(input_reader& in, real_inputs& values) {
  double* all = reinterpret_cast<double*>(&values);
  const std::size_t at = in.byte() % real_input_count;
  double& v = all[at];
  const double scale = scales[at];
  switch (in.byte() % 8) {
    case 0: {
      const double s = in.signed_byte() / 64.0;
      v = v == 0.0 ? scale * s : v * (1.0 + s);
      break;
    }
    case 1:
      v = (v == 0.0 ? scale : v) * std::exp2(in.signed_byte() / 8.0);
      break;
    case 2:
      v = -v;
      break;
    case 3:
      v = hostile(in.byte());
      break;
    case 4:
      v = in.bits<double>();
      break;
    case 5:
      v += scale * (in.signed_byte() / 128.0);
      break;
    case 6: {
      const std::uint64_t payload = in.bits<std::uint64_t>();
      const std::uint64_t nan = 0x7FF0000000000000 | (payload & 0x800FFFFFFFFFFFFF) | 1;
      std::memcpy(&v, &nan, sizeof v);
      break;
    }
    default:
      v = all[in.byte() % real_input_count];
      break;
  }
}

std::int32_t task_number(input_reader& in) {
  constexpr std::int32_t tasks[] = {1, 2, 2, 2, 3, 4, 5, 6, 1, 2, 0, 7, -1, INT32_MIN, INT32_MAX, 555};
  const unsigned char b = in.byte();
  if (b >= 2 * std::size(tasks)) return in.bits<std::int32_t>();
  return tasks[b % std::size(tasks)];
}

std::int32_t water_modulus_flag(input_reader& in) {
  constexpr std::int32_t flags[] = {0, 1, 1, 2, -1, INT32_MIN};
  const unsigned char b = in.byte();
  if (b >= 4 * std::size(flags)) return in.bits<std::int32_t>();
  return flags[b % std::size(flags)];
}

std::int32_t directory_length(input_reader& in, bool from_table) {
  constexpr std::int32_t lengths[] = {INT32_MIN, -256, -1, 0, 1, 200, 254, 255, 256, 257, 1000, INT32_MAX};
  const std::int16_t v = in.bits<std::int16_t>();
  if (from_table) return lengths[static_cast<std::uint16_t>(v) % std::size(lengths)];
  return v;
}

// The character codes of the directory: optionally the scratch directory's path, then the pattern
// repeated. The low 8 bits never give a separator; the high bits vary, as the library keeps only
// the low ones.
void fill_directory(std::int32_t* codes, std::int32_t count, bool with_path, const unsigned char* pattern,
                    std::size_t pattern_length, signed char high) {
  for (std::int32_t i = 0; i < count; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    unsigned char low;
    if (with_path && k < scratch_path_length) {
      low = static_cast<unsigned char>(scratch_path[k]);
    } else {
      const std::size_t j = k - (with_path ? scratch_path_length : 0);
      low = pattern_length == 0 ? 'x' : pattern[j % pattern_length];
      if (low == '/') low = '%';
    }
    codes[i] = static_cast<std::int32_t>(low) + 256 * high * static_cast<std::int32_t>(i % 3);
  }
}

// Closes the log files that earlier first calls left open in the scratch directory, after checking
// their records, and removes every file there.
void check_and_clear_logs() {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) finding("cannot list the open files");
  while (const dirent* entry = readdir(fds)) {
    const int fd = std::atoi(entry->d_name);
    if (entry->d_name[0] == '.' || fd == dirfd(fds)) continue;
    char link[64];
    char target[512];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n > 0 && static_cast<std::size_t>(n) >= scratch_path_length &&
        std::memcmp(target, scratch_path, scratch_path_length) == 0) {
      close(fd);
    }
  }
  closedir(fds);

  DIR* scratch = opendir(".");
  if (scratch == nullptr) finding("cannot list the scratch directory");
  while (const dirent* entry = readdir(scratch)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    static char content[1 << 16];
    const int fd = open(entry->d_name, O_RDONLY);
    if (fd < 0) finding("cannot read a file in the scratch directory:", entry->d_name);
    const ssize_t n = read(fd, content, sizeof content);
    close(fd);
    if (n < 0) finding("cannot read a file in the scratch directory:", entry->d_name);
    std::size_t record_start = 0;
    for (std::size_t i = 0; i + 1 < static_cast<std::size_t>(n); ++i) {
      if (content[i] == '\r' && content[i + 1] == '\n') {
        if (i - record_start > 80) finding("log record longer than 80 characters:", entry->d_name);
        record_start = i + 2;
      }
    }
    if (record_start != static_cast<std::size_t>(n)) finding("log does not end with CR LF:", entry->d_name);
    unlink(entry->d_name);
  }
  closedir(scratch);
}

void remove_scratch_directory() {
  if (fchdir(scratch_directory) != 0) return;
  check_and_clear_logs();
  if (fchdir(starting_directory) == 0) rmdir(scratch_path);
}

// A first call of a task that does nothing, so that the call under test is a later one.
void earlier_first_call() {
  const std::int32_t task = 0;
  const std::int32_t zero = 0;
  const std::int32_t dir_len = 0;
  double Props[props_count] = {};
  unsigned char relay[relay_size] = {};
  std::int32_t abort_code = 0;
  user_mod(&task, nullptr, &zero, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
           nullptr, Props, nullptr, relay, nullptr, nullptr, nullptr, nullptr, nullptr, relay, nullptr,
           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &dir_len, &abort_code);
}

guarded_memory memory;

}  // namespace

// The entry points of libFuzzer, with C linkage.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::snprintf(scratch_path, sizeof scratch_path, "%s/permalith-user-mod-fuzz-XXXXXX",
                tmp != nullptr && std::strlen(tmp) < 100 ? tmp : "/tmp");
  // The path as the open files name it, without symbolic links.
  char resolved[PATH_MAX];
  if (mkdtemp(scratch_path) == nullptr || realpath(scratch_path, resolved) == nullptr ||
      std::strlen(resolved) > 200) {
    finding("no scratch directory");
  }
  std::strcpy(scratch_path, resolved);
  scratch_directory = open(scratch_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  starting_directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scratch_directory < 0 || starting_directory < 0) finding("no scratch directory");
  std::fprintf(stderr, "user_mod_fuzz: logs in %s\n", scratch_path);
  std::atexit(remove_scratch_directory);
  scratch_path_length = std::strlen(scratch_path);
  scratch_path[scratch_path_length++] = '/';

  // The frozen-soil point as task 1 sets it up, at rest.
  const auto props = testing::frozen_soil_props();
  const auto point = testing::frozen_soil_point();
  std::memcpy(plausible.Props, props.data(), sizeof plausible.Props);
  std::memcpy(plausible.point_vars, point.data(), sizeof plausible.point_vars);
  initial_state_task(plausible.Props, plausible.point_vars, plausible.y_coord, plausible.state_start);

  // The size of a plausible change of each input.
  const double* base = reinterpret_cast<const double*>(&plausible);
  for (std::size_t i = 0; i < real_input_count; ++i) scales[i] = base[i] == 0.0 ? 1.0 : std::fabs(base[i]);
  double* point_scales = scales + offsetof(real_inputs, point_vars) / sizeof(double);
  for (int i = 0; i < 6; ++i) point_scales[point_var::stress_start + i] = 100.0;
  for (const int i : {point_var::liquid_fraction, point_var::liquid_fraction_start}) point_scales[i] = 0.5;
  for (const int i : {point_var::temperature, point_var::temperature_start}) point_scales[i] = 5.0;
  for (const int i : {point_var::suction, point_var::suction_start}) point_scales[i] = 50.0;
  double* strain_scales = scales + offsetof(real_inputs, strain_increment) / sizeof(double);
  for (std::size_t i = 0; i < strain_count; ++i) strain_scales[i] = 0.01;
  scales[offsetof(real_inputs, y_coord) / sizeof(double)] = 10.0;
  return 0;
}

// Every host array sits between poisoned guard regions and is sized exactly. After the call the
// target checks that only the outputs of the task changed, that the relay bytes were copied, that
// abort_code is 0 (for task 2 also 11, 13, 14 or 15, with stress_end and state_end then as passed),
// and that every record of the log ends with CR LF after at most 80 characters.
//
// Every input is the first call after a fresh load, or (option bit 0) the call after such a first
// call, so that an input gives the same run whenever it is replayed. The log goes to a scratch
// directory of the target's own, which is the current directory during the call (and so receives
// libFuzzer's report of a finding inside the call unless -artifact_prefix names a path): the
// directory text is either the scratch directory's path followed by characters without a
// separator, or such characters alone, so no name can lead out of it.
//
// Input, byte by byte (missing bytes read as 0):
//   task selector, water_modulus_flag selector, options (bit 0: a later call; bit 1: one buffer for
//   relay_in and relay_out; bit 2: the scratch directory's path before the characters; bit 3:
//   dir_len from a table of lengths), dir_len (two bytes, signed, or a table index), the length of
//   the character pattern (up to 31) and the pattern, the high bits of the character codes, the byte
//   that fills the outputs before the call, the 8 relay bytes; then edits of the values, each a
//   position among all the real inputs, a kind and its payload (see apply_edit).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input_reader in(data, size);
  const std::int32_t task = task_number(in);
  const std::int32_t flag = water_modulus_flag(in);
  const unsigned char options = in.byte();
  const bool later_call = options & 1;
  const bool shared_relay = options & 2;
  const bool with_path = options & 4;
  std::int32_t dir_len = directory_length(in, options & 8);
  if (with_path && dir_len > 0 && static_cast<std::size_t>(dir_len) < scratch_path_length) {
    dir_len = static_cast<std::int32_t>(scratch_path_length);
  }
  unsigned char pattern[31];
  const std::size_t pattern_length = in.byte() % 32;
  for (std::size_t i = 0; i < pattern_length; ++i) pattern[i] = in.byte();
  const signed char high = in.signed_byte();
  const unsigned char output_fill = in.byte();
  unsigned char relay[relay_size];
  for (unsigned char& b : relay) b = in.byte();
  real_inputs values = plausible;
  while (!in.empty()) apply_edit(in, values);

  if (fchdir(scratch_directory) != 0) finding("cannot enter the scratch directory");
  io::reset_units();
  reset_first_call();
  if (later_call) earlier_first_call();

  // The host's arguments, each between guards; the outputs hold the fill byte.
  memory.clear();
  const std::int32_t* task_arg = memory.place_copy("task", &task, 1);
  const std::int32_t* flag_arg = memory.place_copy("water_modulus_flag", &flag, 1);
  const double* y_coord = memory.place_copy("y_coord", &values.y_coord, 1);
  const double* Props = memory.place_copy("Props", values.Props, props_count);
  const double* point_vars = memory.place_copy("point_vars", values.point_vars, point_vars_count);
  unsigned char* relay_in = memory.place_copy("relay_in", relay, relay_size);
  double* state_start = memory.place_copy("state_start", values.state_start, state_count);
  const double* strain_increment =
      memory.place_copy("strain_increment", values.strain_increment, strain_count);
  double* stiffness = memory.place_filled<double>("stiffness", stiffness_count, output_fill);
  double* water_modulus = memory.place_filled<double>("water_modulus", 1, output_fill);
  double* stress_end = memory.place_filled<double>("stress_end", stress_count, output_fill);
  unsigned char* relay_out =
      shared_relay ? relay_in : memory.place_filled<unsigned char>("relay_out", relay_size, output_fill);
  double* state_end = memory.place_filled<double>("state_end", state_count, output_fill);
  std::int32_t* yield_mode = memory.place_filled<std::int32_t>("yield_mode", 1, output_fill);
  std::int32_t* n_state_vars = memory.place_filled<std::int32_t>("n_state_vars", 1, output_fill);
  std::int32_t* attr[4];
  for (std::int32_t*& a : attr) a = memory.place_filled<std::int32_t>("attr", 1, output_fill);
  const std::int32_t dir_count = std::min(std::max(dir_len, 0), most_dir_chars);
  std::int32_t* dir_chars = memory.place<std::int32_t>("dir_chars", static_cast<std::size_t>(dir_count));
  fill_directory(dir_chars, dir_count, with_path, pattern, pattern_length, high);
  const std::int32_t* dir_len_arg = memory.place_copy("dir_len", &dir_len, 1);
  std::int32_t* abort_code = memory.place_filled<std::int32_t>("abort_code", 1, output_fill);
  void* unused[9];
  for (void*& u : unused) u = memory.place_sealed("unused argument", 16);
  memory.arm();

  user_mod(task_arg, unused[0], flag_arg, unused[1], unused[2], unused[3], unused[4], unused[5], y_coord,
           unused[6], unused[7], unused[8], Props, point_vars, relay_in, state_start, strain_increment,
           stiffness, water_modulus, stress_end, relay_out, state_end, yield_mode, n_state_vars, attr[0],
           attr[1], attr[2], attr[3], dir_chars, dir_len_arg, abort_code);

  // What the task may write: relay_out and abort_code at every call, and the outputs named for it.
  memory.allow_writes(relay_out);
  memory.allow_writes(abort_code);
  const bool aborted =
      task == 2 &&
      (*abort_code == abort_codes::yield_set_unsolved || *abort_code == abort_codes::negative_multiplier ||
       *abort_code == abort_codes::seg_set_unsolved || *abort_code == abort_codes::coupled_set_unsolved);
  switch (task) {
    case 1:
      memory.allow_writes(state_start);
      break;
    case 2:
      memory.allow_writes(yield_mode);
      if (!aborted) {
        memory.allow_writes(stress_end);
        memory.allow_writes(state_end);
      }
      break;
    case 3:
    case 6:
      memory.allow_writes(stiffness);
      if (task == 3 && flag == 1) memory.allow_writes(water_modulus);
      break;
    case 4:
      memory.allow_writes(n_state_vars);
      break;
    case 5:
      for (std::int32_t* a : attr) memory.allow_writes(a);
      break;
    default:
      break;
  }
  memory.check_unchanged();

  if (std::memcmp(relay_out, relay, relay_size) != 0) finding("relay_out does not hold relay_in");
  if (*abort_code != abort_codes::none && !aborted)
    finding("abort_code neither 0 nor an abort code of task 2");
  if (task == 2 && (*yield_mode < model::yield_modes::elastic || *yield_mode > model::yield_modes::both)) {
    finding("yield_mode outside 0 to 3");
  }
  if (task == 4 && *n_state_vars != 4) finding("n_state_vars is not 4");
  if (task == 5 && (*attr[0] != 0 || *attr[1] != 1 || *attr[2] != 0 || *attr[3] != 0)) {
    finding("task 5 flags are not 0, 1, 0, 0");
  }
  check_and_clear_logs();
  if (fchdir(starting_directory) != 0) finding("cannot leave the scratch directory");
  return 0;
}

}  // namespace permalith::fuzzing
