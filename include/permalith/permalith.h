/* Permalith: the exports of the material-model library, as C declarations for hosts and tests.
 * Every argument is passed by reference except the model-name buffer length. Arrays are the host's. */
#ifndef PERMALITH_PERMALITH_H
#define PERMALITH_PERMALITH_H

#include <stdint.h>

#if defined(PERMALITH_BUILDING) && defined(_WIN32)
#define PERMALITH_EXPORT __declspec(dllexport)
#elif defined(PERMALITH_BUILDING)
#define PERMALITH_EXPORT __attribute__((visibility("default")))
#else
#define PERMALITH_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The task call. task: 1 initial state, 2 stress update, 3 and 6 stiffness, 4 number of state
 * variables, 5 flags. The arguments named unused_N are not read and not written. */
PERMALITH_EXPORT void user_mod(const int32_t* task, void* unused_2, const int32_t* water_modulus_flag,
                               void* unused_4, void* unused_5, void* unused_6, void* unused_7, void* unused_8,
                               const double* y_coord, void* unused_10, void* unused_11, void* unused_12,
                               const double* Props, const double* point_vars, const void* relay_in,
                               double* state_start, const double* strain_increment, double* stiffness,
                               double* water_modulus, double* stress_end, void* relay_out, double* state_end,
                               int32_t* yield_mode, int32_t* n_state_vars, int32_t* attr_1, int32_t* attr_2,
                               int32_t* attr_3, int32_t* attr_4, const int32_t* dir_chars,
                               const int32_t* dir_len, int32_t* abort_code);

/* Metadata queries. Texts come back as length-prefixed labels: one byte with the length of the
 * text without trailing blanks, the text, then blanks; no terminator. Label and unit buffers hold
 * 255 bytes; the model-name buffer holds model_name_len bytes. */
PERMALITH_EXPORT void getmodelcount(int32_t* count);
PERMALITH_EXPORT void getmodelname(const int32_t* model, char* model_name, int64_t model_name_len);
PERMALITH_EXPORT void getparamcount(const int32_t* model, int32_t* count);
PERMALITH_EXPORT void getparamname(const int32_t* model, const int32_t* index, char* label);
PERMALITH_EXPORT void getparamunit(const int32_t* model, const int32_t* index, char* unit_label);
PERMALITH_EXPORT void getstatevarcount(const int32_t* model, int32_t* count);
PERMALITH_EXPORT void getstatevarname(const int32_t* model, const int32_t* index, char* label);
PERMALITH_EXPORT void getstatevarunit(const int32_t* model, const int32_t* index, char* unit_label);

/* The types of the exports, for hosts that look them up by name. */
typedef void (*permalith_user_mod_fn)(const int32_t*, void*, const int32_t*, void*, void*, void*, void*,
                                      void*, const double*, void*, void*, void*, const double*, const double*,
                                      const void*, double*, const double*, double*, double*, double*, void*,
                                      double*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*,
                                      const int32_t*, const int32_t*, int32_t*);
typedef void (*permalith_count_fn)(int32_t*);
typedef void (*permalith_model_name_fn)(const int32_t*, char*, int64_t);
typedef void (*permalith_model_count_fn)(const int32_t*, int32_t*);
typedef void (*permalith_label_fn)(const int32_t*, const int32_t*, char*);

#ifdef __cplusplus
}
#endif

#endif /* PERMALITH_PERMALITH_H */
