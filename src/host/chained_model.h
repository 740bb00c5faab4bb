// The chained model library: another model library of the same kind, loaded by file name, to which
// task calls are handed on unchanged. No export and no task calls these routines; a host or a test may.
#pragma once

#include <cstdint>

#include "permalith/permalith.h"

namespace permalith {

// Loads the library named by lib_name (blank-filled, lib_name_len characters) and finds its task
// call under "User_Mod", "USER_MOD" or "user_mod", in that order. Writes one record on unit 2 with
// the module handle, the entry address and the name.
void load_chained_model(const char* lib_name, std::int64_t lib_name_len) noexcept;

// Hands the task call on to the chained library's task call with the same 31 references. Without a
// chained task call it writes one record on unit 2 and calls nothing.
void forward_user_mod(const std::int32_t* task, void* unused_2, const std::int32_t* water_modulus_flag,
                      void* unused_4, void* unused_5, void* unused_6, void* unused_7, void* unused_8,
                      const double* y_coord, void* unused_10, void* unused_11, void* unused_12,
                      const double* Props, const double* point_vars, const void* relay_in,
                      double* state_start, const double* strain_increment, double* stiffness,
                      double* water_modulus, double* stress_end, void* relay_out, double* state_end,
                      std::int32_t* yield_mode, std::int32_t* n_state_vars, std::int32_t* attr_1,
                      std::int32_t* attr_2, std::int32_t* attr_3, std::int32_t* attr_4,
                      const std::int32_t* dir_chars, const std::int32_t* dir_len,
                      std::int32_t* abort_code) noexcept;

// The module handle (p_DLL) and the task call (p_Func) as the last load left them; null before any.
void* chained_library() noexcept;
permalith_user_mod_fn chained_task_call() noexcept;

// Returns both handles to null, the state in which the library is loaded, so that tests sharing one
// process each start from it. The chained libraries stay loaded.
void forget_chained_model() noexcept;

}  // namespace permalith
