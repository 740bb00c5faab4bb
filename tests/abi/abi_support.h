// What every abi test needs: the library loaded by file name, a log directory as the host passes it,
// and the host's arguments between guard regions, poisoned so that every byte the library writes shows.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "library_loader.h"
#include "support/bit_pattern.h"
#include "support/scratch_directory.h"

namespace permalith::testing {

inline constexpr unsigned char poison = 0xA5;

// Loads the library before each test; each test runs in its own process, so the first user_mod
// call of a test is the first call after the library is loaded.
class AbiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(load_library_exports(built_library_file(), lib, error)) << error;
  }
  library_exports lib;
};

// The arguments of one task call with guard regions before and after.
struct guarded_arguments {
  std::array<unsigned char, 64> front;
  task_arguments args;
  std::array<unsigned char, 64> back;
};

// The directory as the host passes it: ending with its separator.
std::string directory_text(const scratch_directory& directory);

// Every byte poisoned, so that nothing reads as a plausible value unless a test sets it.
guarded_arguments poisoned_arguments();

// A task call from poisoned arguments with a log directory of the test's own.
class TaskCall : public AbiTest {
 protected:
  void SetUp() override {
    AbiTest::SetUp();
    input = poisoned_arguments();
    input.args.set_log_directory(directory_text(log));
  }

  guarded_arguments call(const guarded_arguments& arguments) const {
    guarded_arguments result = arguments;
    call_user_mod(lib, result.args);
    return result;
  }

  // What every call does, whatever the task: the relay copied and abort_code cleared.
  static guarded_arguments after_every_call(const guarded_arguments& arguments) {
    guarded_arguments expected = arguments;
    expected.args.relay_out = arguments.args.relay_in;
    expected.args.abort_code = 0;
    return expected;
  }

  scratch_directory log;
  guarded_arguments input;
};

// Byte-for-byte equality of two argument sets; a failure names the fields that differ.
::testing::AssertionResult same_bytes(const guarded_arguments& expected, const guarded_arguments& actual);

}  // namespace permalith::testing
