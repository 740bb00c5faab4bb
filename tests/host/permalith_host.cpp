// The test host: loads the library by file name as an analysis program does, lists the model, and runs
// the example point through the tasks and along its strain path, which it can also write as CSV.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "example_path.h"
#include "library_loader.h"
#include "support/frozen_soil.h"
#include "support/x87_precision.h"

namespace {

using permalith::testing::call_user_mod;
using permalith::testing::decode_label;
using permalith::testing::library_exports;
using permalith::testing::task_arguments;

constexpr std::int32_t the_model = 1;
constexpr std::size_t label_length = 255;
constexpr std::int64_t model_name_length = 255;
constexpr const char* log_directory = "permalith-host-log/";

// One table of the model: its count, then each row's index, label and unit.
void print_table(const char* title, permalith_model_count_fn count_of, permalith_label_fn label_of,
                 permalith_label_fn unit_of) {
  char label[label_length];
  char unit[label_length];
  std::int32_t count = 0;
  count_of(&the_model, &count);
  std::printf("%s: %d\n", title, count);
  for (std::int32_t i = 1; i <= count; ++i) {
    label_of(&the_model, &i, label);
    unit_of(&the_model, &i, unit);
    std::printf("  %2d  %-38s %s\n", i, decode_label(label, label_length).c_str(),
                decode_label(unit, label_length).c_str());
  }
}

void print_model(const library_exports& lib) {
  std::int32_t model_count = 0;
  lib.getmodelcount(&model_count);
  std::printf("models: %d\n", model_count);
  char name[model_name_length];
  lib.getmodelname(&the_model, name, model_name_length);
  std::printf("model %d: %s\n", the_model, decode_label(name, sizeof name).c_str());

  print_table("parameters", lib.getparamcount, lib.getparamname, lib.getparamunit);
  print_table("state variables", lib.getstatevarcount, lib.getstatevarname, lib.getstatevarunit);
}

// The example point at the start of its calculation, at the reference level and not yet set up:
// its state variables are 0 until task 1 computes them.
task_arguments example_point() {
  task_arguments a{};
  const auto props = permalith::testing::frozen_soil_props();
  const auto point = permalith::testing::frozen_soil_point();
  std::memcpy(a.Props.data(), props.data(), sizeof a.Props);
  std::memcpy(a.point_vars.data(), point.data(), sizeof a.point_vars);
  a.set_log_directory(log_directory);
  return a;
}

// The log that the first call opened: the first name of the probe that exists.
std::string log_file_name() {
  for (const char* suffix : {"", "1", "2", "3", "4", "5", "6", "7", "8", "9"}) {
    const std::string name = std::string(log_directory) + "data.PmLith" + suffix + ".rr0";
    if (std::filesystem::exists(name)) return name;
  }
  return "(none)";
}

void print_stiffness(const task_arguments& a) {
  for (int i = 0; i < 6; ++i) {
    std::printf("   ");
    for (int j = 0; j < 6; ++j) std::printf(" %24.17g", a.stiffness[6 * j + i]);
    std::printf("\n");
  }
}

// Sets the point up with task 1, then runs tasks 3 to 6; false when a task reports an abort code.
bool run_tasks(const library_exports& lib, task_arguments& a) {
  bool ok = true;

  a.task = 1;
  call_user_mod(lib, a);
  std::printf("log file: %s\n", log_file_name().c_str());
  std::printf("task 1: abort_code %d, state_vars %.17g %.17g %.17g %.17g\n", a.abort_code, a.state_start[0],
              a.state_start[1], a.state_start[2], a.state_start[3]);
  ok &= a.abort_code == 0;

  a.task = 3;
  a.water_modulus_flag = 1;
  call_user_mod(lib, a);
  std::printf("task 3: abort_code %d, water_modulus %.17g, stiffness\n", a.abort_code, a.water_modulus);
  print_stiffness(a);
  ok &= a.abort_code == 0;

  a.task = 4;
  call_user_mod(lib, a);
  std::printf("task 4: abort_code %d, n_state_vars %d\n", a.abort_code, a.n_state_vars);
  ok &= a.abort_code == 0;

  a.task = 5;
  call_user_mod(lib, a);
  std::printf("task 5: abort_code %d, flags %d %d %d %d\n", a.abort_code, a.attr_1, a.attr_2, a.attr_3,
              a.attr_4);
  ok &= a.abort_code == 0;

  a.task = 6;
  a.stiffness.fill(0.0);
  call_user_mod(lib, a);
  std::printf("task 6: abort_code %d, stiffness\n", a.abort_code);
  print_stiffness(a);
  ok &= a.abort_code == 0;
  return ok;
}

}  // namespace

constexpr const char* usage = "usage: permalith-host [--csv FILE] [--x87-precision 24|53|64] [LIBRARY]\n";

int main(int argc, char** argv) {
  const char* csv_file = nullptr;
  const char* file = permalith::testing::built_library_file();
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--csv") == 0 && k + 1 < argc) {
      csv_file = argv[++k];
    } else if (std::strcmp(argv[k], "--x87-precision") == 0 && k + 1 < argc) {
      // The host's x87 precision control, which must change no result of the library.
      const int bits = std::atoi(argv[++k]);
      if (bits != 24 && bits != 53 && bits != 64) {
        std::fprintf(stderr, "%s", usage);
        return 2;
      }
      permalith::testing::set_x87_precision(bits);
    } else if (argv[k][0] == '-') {
      std::fprintf(stderr, "%s", usage);
      return 2;
    } else {
      file = argv[k];
    }
  }
  library_exports lib;
  std::string error;
  if (!permalith::testing::load_library_exports(file, lib, error)) {
    std::fprintf(stderr, "permalith-host: %s\n", error.c_str());
    return 1;
  }
  std::printf("library: %s (x87 precision %d bits)\n", file, permalith::testing::x87_precision());
  print_model(lib);

  std::error_code failed;
  std::filesystem::create_directories(log_directory, failed);
  if (failed) {
    std::fprintf(stderr, "permalith-host: cannot create %s: %s\n", log_directory, failed.message().c_str());
    return 1;
  }
  task_arguments point = example_point();
  bool ok = run_tasks(lib, point);

  std::FILE* csv = nullptr;
  if (csv_file != nullptr && (csv = std::fopen(csv_file, "w")) == nullptr) {
    std::fprintf(stderr, "permalith-host: cannot write %s\n", csv_file);
    return 1;
  }
  // The path starts from the state variables that task 1 set up.
  ok &= permalith::testing::run_example_path(lib, point, csv);
  if (csv != nullptr && std::fclose(csv) != 0) {
    std::fprintf(stderr, "permalith-host: cannot write %s\n", csv_file);
    return 1;
  }
  return ok ? 0 : 1;
}
