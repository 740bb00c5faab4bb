/* A host written in C: calls through the types that permalith.h declares. */
#ifndef PERMALITH_TESTS_C_HOST_H
#define PERMALITH_TESTS_C_HOST_H

#include "permalith/permalith.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The number of parameters of model 1. */
int32_t c_host_parameter_count(permalith_model_count_fn getparamcount);

/* The number of state variables that task 4 gives, with the log in the given directory (one
 * character code per element); -1 when the call reports an abort code. */
int32_t c_host_state_variable_count(permalith_user_mod_fn user_mod_entry, const int32_t* dir_chars,
                                    int32_t dir_len);

#ifdef __cplusplus
}
#endif

#endif /* PERMALITH_TESTS_C_HOST_H */
