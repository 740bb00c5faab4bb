// A chained model library for the tests: task calls that record the addresses they receive and
// write recognisable values through some of them. The variant decides which names are exported.
#include <cstring>
#include <type_traits>

#include "chained_call.h"
#include "permalith/permalith.h"

#ifdef _WIN32
#define CHAINED_EXPORT __declspec(dllexport)
#else
#define CHAINED_EXPORT __attribute__((visibility("default")))
#endif

namespace permalith::testing::chained {
namespace {

call_record last_call{};

// The output behind argument number (1-based, as in the task call's argument list).
template <typename T>
T* output(const void* const (&received)[argument_count], int number) {
  return static_cast<T*>(const_cast<void*>(received[number - 1]));
}

void take_call(std::int32_t tag, const void* const (&received)[argument_count]) {
  ++last_call.calls;
  last_call.entry = tag;
  std::memcpy(last_call.arguments, received, sizeof received);

  double* stiffness = output<double>(received, 18);
  double* stress_end = output<double>(received, 20);
  double* state_end = output<double>(received, 22);
  for (int i = 0; i < 36; ++i) stiffness[i] = written_stiffness(tag, i);
  *output<double>(received, 19) = written_water_modulus(tag);
  for (int i = 0; i < 6; ++i) stress_end[i] = written_stress(tag, i);
  std::memcpy(output<void>(received, 21), received[15 - 1], 8);
  for (int i = 0; i < 4; ++i) state_end[i] = written_state(tag, i);
  *output<std::int32_t>(received, 23) = written_yield_mode(tag);
  for (int k = 0; k < 5; ++k) *output<std::int32_t>(received, 24 + k) = written_flag(tag, k);
  *output<std::int32_t>(received, 31) = written_abort_code(tag);
}

}  // namespace
}  // namespace permalith::testing::chained

// One exported task call under the given name, of the type of user_mod; the tag tells the tests
// which one took the call.
#define CHAINED_TASK_CALL(name, tag)                                                                     \
  extern "C" CHAINED_EXPORT void name(                                                                   \
      const int32_t* a1, void* a2, const int32_t* a3, void* a4, void* a5, void* a6, void* a7, void* a8,  \
      const double* a9, void* a10, void* a11, void* a12, const double* a13, const double* a14,           \
      const void* a15, double* a16, const double* a17, double* a18, double* a19, double* a20, void* a21, \
      double* a22, int32_t* a23, int32_t* a24, int32_t* a25, int32_t* a26, int32_t* a27, int32_t* a28,   \
      const int32_t* a29, const int32_t* a30, int32_t* a31) {                                            \
    const void* const received[] = {a1,  a2,  a3,  a4,  a5,  a6,  a7,  a8,  a9,  a10, a11,               \
                                    a12, a13, a14, a15, a16, a17, a18, a19, a20, a21, a22,               \
                                    a23, a24, a25, a26, a27, a28, a29, a30, a31};                        \
    permalith::testing::chained::take_call(permalith::testing::chained::tag, received);                  \
  }                                                                                                      \
  static_assert(std::is_same_v<decltype(&name), permalith_user_mod_fn>)

#ifdef CHAINED_EXPORTS_User_Mod
CHAINED_TASK_CALL(User_Mod, entry_User_Mod);
#endif
#ifdef CHAINED_EXPORTS_USER_MOD
CHAINED_TASK_CALL(USER_MOD, entry_USER_MOD);
#endif
#ifdef CHAINED_EXPORTS_user_mod
CHAINED_TASK_CALL(user_mod, entry_user_mod);
#endif
#ifdef CHAINED_EXPORTS_User_mod
CHAINED_TASK_CALL(User_mod, entry_User_mod);
#endif

extern "C" CHAINED_EXPORT const permalith::testing::chained::call_record* chained_call_record() {
  return &permalith::testing::chained::last_call;
}
