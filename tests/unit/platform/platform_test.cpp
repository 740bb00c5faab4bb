// The operating-system layer: probing, creating and writing files, the time of day.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace permalith::platform {
namespace {

namespace fs = std::filesystem;

// Each test works in its own directory, named after the running test, so that tests run at the
// same time in separate processes don't delete each other's files.
class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("permalith-platform-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an earlier run may have left behind; an absent directory is no error here.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // A file that the layer created stays open (the log is never closed), so on Windows the
  // directory may not go away until the process ends.
  void TearDown() override {
    // With an error code, remove_all reports a failed removal there instead of throwing, which
    // would fail the test.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // Returns a temporary string, so a c_str() taken from it is valid only until the end of the full
  // expression.
  std::string path(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(PlatformFiles, ProbeCreatesAndDeletesAnAbsentFile) {
  EXPECT_TRUE(probe_file(path("absent.txt").c_str()));
  EXPECT_FALSE(fs::exists(path("absent.txt")));
}

TEST_F(PlatformFiles, ProbeDeletesAnExistingFile) {
  // The unnamed stream is destroyed at the semicolon, so the text is written and the file closed
  // before the probe.
  std::ofstream(path("old.txt")) << "old";
  EXPECT_TRUE(probe_file(path("old.txt").c_str()));
  EXPECT_FALSE(fs::exists(path("old.txt")));
}

TEST_F(PlatformFiles, ProbeFailsInAMissingDirectory) {
  EXPECT_FALSE(probe_file(path("missing/file.txt").c_str()));
}

TEST_F(PlatformFiles, CreateReplacesAndWrites) {
  // Longer than the four bytes written below, so a file that was not truncated would show a
  // leftover tail.
  std::ofstream(path("log.txt")) << "a much longer old content";
  const file f = create_output_file(path("log.txt").c_str());
  ASSERT_NE(f.handle, no_file.handle);
  EXPECT_TRUE(write_file(f, "ab\r\n", 4));
  // Binary mode keeps "\r\n" from being translated on Windows. The file is read while f is still
  // open, so the bytes must not be waiting in a buffer of the process.
  std::ifstream in(path("log.txt"), std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "ab\r\n");
}

TEST_F(PlatformFiles, CreateFailsInAMissingDirectory) {
  EXPECT_EQ(create_output_file(path("missing/file.txt").c_str()).handle, no_file.handle);
  EXPECT_FALSE(write_file(no_file, "x", 1));
}

TEST(PlatformLibraries, UnknownLibraryAndNullHandleGiveNull) {
  EXPECT_EQ(load_library("no-such-library-permalith.bin"), nullptr);
  // A failed load gives null, and looking up an entry in that null must give null too.
  EXPECT_EQ(find_entry(nullptr, "user_mod"), nullptr);
}

TEST(PlatformClock, TimeOfDayIsInRange) {
  const time_of_day now = local_time_of_day();
  EXPECT_GE(now.hour, 0);
  EXPECT_LE(now.hour, 23);
  EXPECT_GE(now.minute, 0);
  EXPECT_LE(now.minute, 59);
  EXPECT_GE(now.second, 0);
  // The bound is 60, not 59, to admit a leap second, as the C library's tm_sec does.
  EXPECT_LE(now.second, 60);
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LE(now.millisecond, 999);
}

}  // namespace
}  // namespace permalith::platform
