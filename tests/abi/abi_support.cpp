// Support of the abi tests: the log directory as text, poisoned arguments and their comparison.
#include "abi_support.h"

#include <cstddef>
#include <sstream>

namespace permalith::testing {

std::string directory_text(const scratch_directory& directory) {
  return directory.path().string() + separator();
}

guarded_arguments poisoned_arguments() {
  guarded_arguments g;
  // Filling the whole object, not member by member, gives any padding the poison too, which
  // matters because same_bytes compares padding as well.
  std::memset(&g, poison, sizeof g);
  return g;
}

namespace {

struct field {
  const char* name;
  // Counted from the start of guarded_arguments, so guards and arguments share one scale.
  std::size_t offset;
  std::size_t size;
};

// Adds the member's offset in task_arguments to that of args: with args right behind the 64-byte
// front guard, a member 8 bytes into it gets 72.
#define PERMALITH_FIELD(member)                                                    \
  field {                                                                          \
#member, offsetof(guarded_arguments, args) + offsetof(task_arguments, member), \
        sizeof(task_arguments::member)                                             \
  }

// Serves only to name differences. A member of task_arguments without an entry here would still
// fail the comparison, but be reported as padding.
const field fields[] = {
    {"front guard", offsetof(guarded_arguments, front), sizeof(guarded_arguments::front)},
    PERMALITH_FIELD(task),
    PERMALITH_FIELD(water_modulus_flag),
    PERMALITH_FIELD(y_coord),
    PERMALITH_FIELD(Props),
    PERMALITH_FIELD(point_vars),
    PERMALITH_FIELD(relay_in),
    PERMALITH_FIELD(state_start),
    PERMALITH_FIELD(strain_increment),
    PERMALITH_FIELD(stiffness),
    PERMALITH_FIELD(water_modulus),
    PERMALITH_FIELD(stress_end),
    PERMALITH_FIELD(relay_out),
    PERMALITH_FIELD(state_end),
    PERMALITH_FIELD(yield_mode),
    PERMALITH_FIELD(n_state_vars),
    PERMALITH_FIELD(attr_1),
    PERMALITH_FIELD(attr_2),
    PERMALITH_FIELD(attr_3),
    PERMALITH_FIELD(attr_4),
    PERMALITH_FIELD(dir_chars),
    PERMALITH_FIELD(dir_len),
    PERMALITH_FIELD(abort_code),
    PERMALITH_FIELD(unused),
    {"back guard", offsetof(guarded_arguments, back), sizeof(guarded_arguments::back)},
};

#undef PERMALITH_FIELD

}  // namespace

::testing::AssertionResult same_bytes(const guarded_arguments& expected, const guarded_arguments& actual) {
  const auto* e = reinterpret_cast<const unsigned char*>(&expected);
  const auto* a = reinterpret_cast<const unsigned char*>(&actual);
  // This comparison alone decides the result. It works on bits, so two NaNs with the same pattern
  // are equal, while 0.0 and -0.0 differ.
  if (std::memcmp(e, a, sizeof expected) == 0) return ::testing::AssertionSuccess();
  std::ostringstream differing;
  for (const field& f : fields) {
    if (std::memcmp(e + f.offset, a + f.offset, f.size) != 0) differing << ' ' << f.name;
  }
  // Reached when the objects differ but no listed field does.
  if (differing.str().empty()) differing << " padding between the fields";
  return ::testing::AssertionFailure() << "bytes differ in:" << differing.str();
}

}  // namespace permalith::testing
