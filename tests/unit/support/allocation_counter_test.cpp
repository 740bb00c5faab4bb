// The allocation check of the tests: an allocating call fails it, and the call is made once.
#include "support/allocation_counter.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace permalith::testing {
namespace {

TEST(ExpectNoHeapAllocation, FailsOnAnAllocation) {
  if (!heap_allocations_counted()) GTEST_SKIP() << "operator new is not the counting one";
  EXPECT_NONFATAL_FAILURE(expect_no_heap_allocation([] {
                            int* volatile allocated = new int(3);
                            delete allocated;
                          }),
                          "heap allocations");
}

TEST(ExpectNoHeapAllocation, MakesTheCallOnce) {
  int calls = 0;
  expect_no_heap_allocation([&] { ++calls; });
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace permalith::testing
