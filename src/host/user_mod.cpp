// The task call: the steps of every call, the first call's log header, the dispatch on the task number,
// and the tasks answered here (stiffness and water modulus from the model's elasticity, counts, flags).
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "host/fields.h"
#include "host/first_call_reset.h"
#include "host/initial_state.h"
#include "host/log_file.h"
#include "host/step_driver.h"
#include "io/units.h"
#include "model/elasticity.h"
#include "permalith/permalith.h"

namespace permalith {

namespace {

// Set by the first call after the library is loaded; a new load starts again from 0.
std::int32_t first_call_done = 0;
static_assert(std::is_trivially_default_constructible_v<decltype(first_call_done)> &&
              std::is_trivially_destructible_v<decltype(first_call_done)>);

constexpr std::int64_t base_name_length = 100;
constexpr char log_base_name[] = "PmLith";
constexpr char build_tag[] = "IF64";
constexpr std::int32_t build_number = 1900;
constexpr char build_date[] = __DATE__;
constexpr char build_time[] = __TIME__;
static_assert(sizeof build_date - 1 == 11 && sizeof build_time - 1 == 8);

constexpr std::int32_t number_of_state_variables = state_var::count;

enum task_number : std::int32_t {
  initial_state = 1,
  stress_update = 2,
  stiffness_and_water_modulus = 3,
  state_variable_count = 4,
  flags = 5,
  stiffness_only = 6,
};

// Opens the log in the host's directory and writes its header: build date and time, build tag,
// and the logged parameter values. The header stands in the file before the task is carried out.
void first_call_block(const double* Props, const std::int32_t* dir_chars,
                      const std::int32_t& dir_len) noexcept {
  char base_name[base_name_length];
  std::memset(base_name, ' ', sizeof base_name);
  std::memcpy(base_name, log_base_name, sizeof log_base_name - 1);
  open_log_file(io::log_unit, dir_chars, dir_len, base_name, base_name_length);
  // From now on the debug records of the scaled solver, which no task calls, go to the log too.
  numerics::set_scaled_solver_records(&log_records);
  io::write_list(io::log_unit, {"Compiled : ", build_date, " ", build_time});
  io::write_tagged_number(io::log_unit, build_tag, build_number);
  first_call_done = 1;
  io::write_list(io::log_unit, {"Props"});
  io::write_list(io::log_unit, {io::real_array{Props, prop::logged_count}});
  io::flush(io::log_unit);
}

// Task 3's point in the model's convention: P_star_Y0 negated into compression-positive, host units kept.
model::stiffness_input stiffness_input_from_host(const double* Props, const double* point_vars,
                                                 const double* state_start) noexcept {
  return {.P_star_Y0 = -state_start[state_var::P_star_Y0],
          .void_ratio = state_start[state_var::e_0],
          .liquid_fraction = point_vars[point_var::liquid_fraction],
          .temperature = point_vars[point_var::temperature],
          .T_Ref = Props[prop::T_Ref],
          .E_fRef = Props[prop::E_fRef],
          .E_fIncr = Props[prop::E_fIncr],
          .nu_f = Props[prop::nu_f],
          .G_0 = Props[prop::G_0],
          .kappa_0 = Props[prop::kappa_0]};
}

}  // namespace

void reset_first_call() noexcept { first_call_done = 0; }

}  // namespace permalith

extern "C" void user_mod(const int32_t* task, void*, const int32_t* water_modulus_flag, void*, void*, void*,
                         void*, void*, const double* y_coord, void*, void*, void*, const double* Props,
                         const double* point_vars, const void* relay_in, double* state_start,
                         const double* strain_increment, double* stiffness, double* water_modulus,
                         double* stress_end, void* relay_out, double* state_end, int32_t* yield_mode,
                         int32_t* n_state_vars, int32_t* attr_1, int32_t* attr_2, int32_t* attr_3,
                         int32_t* attr_4, const int32_t* dir_chars, const int32_t* dir_len,
                         int32_t* abort_code) {
  using namespace permalith;

  // The 8 bytes pass through unchanged, whatever they hold; a host may pass one buffer for both.
  unsigned char relay[8];
  std::memcpy(relay, relay_in, sizeof relay);
  std::memcpy(relay_out, relay, sizeof relay);
  *abort_code = abort_codes::none;
  if (first_call_done == 0) first_call_block(Props, dir_chars, *dir_len);

  try {
    switch (*task) {
      case initial_state:
        initial_state_task(Props, point_vars, *y_coord, state_start);
        break;
      case stress_update:
        step_driver_task(Props, point_vars, state_start, strain_increment, stress_end, state_end, *yield_mode,
                         *abort_code);
        break;
      case stiffness_and_water_modulus:
      case stiffness_only: {
        const model::mixed_moduli moduli =
            model::moduli_in_host_units(stiffness_input_from_host(Props, point_vars, state_start));
        model::isotropic_stiffness(moduli.G, moduli.K, stiffness);
        if (*task == stiffness_and_water_modulus && *water_modulus_flag == 1) {
          *water_modulus = model::water_bulk_modulus(Props[prop::K_W], moduli);
        }
        break;
      }
      case state_variable_count:
        *n_state_vars = number_of_state_variables;
        break;
      case flags:
        *attr_1 = 0;
        *attr_2 = 1;
        *attr_3 = 0;
        *attr_4 = 0;
        break;
      default:
        break;
    }
  } catch (...) {
    // Nothing may unwind into the host's frames.
  }
}
