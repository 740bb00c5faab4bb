// The exports called from a host written in C.
#include "c_host.h"

#include <gtest/gtest.h>

#include "abi_support.h"

namespace permalith::testing {
namespace {

using CHost = AbiTest;

TEST_F(CHost, CallsTheQueriesAndTheTaskCallThroughTheCHeader) {
  EXPECT_EQ(c_host_parameter_count(lib.getparamcount), 29);
  scratch_directory log;
  task_arguments directory{};
  directory.set_log_directory(directory_text(log));
  EXPECT_EQ(c_host_state_variable_count(lib.user_mod, directory.dir_chars.data(), directory.dir_len), 4);
}

}  // namespace
}  // namespace permalith::testing
