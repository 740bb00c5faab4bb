// The output units: unit 1 buffered into its file, unit 2 on standard error record by record, records
// without a destination dropped, and a unit whose write fails taken out of service.
#include "io/units.h"

#include <gtest/gtest.h>

#include <string>

#include "io/record_layout.h"
#include "io/unit_reset.h"
#include "support/scratch_directory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace permalith::io {
namespace {

using permalith::testing::file_content;
using permalith::testing::scratch_directory;

// Drives the process-wide output units through connect, write and flush, and judges them by the
// bytes that reach real files. Unit state outlives a test, so the fixture resets it on both sides
// of each one. A test connects a unit to a new file in the scratch directory, writes records, and
// reads the file back by name, often while the unit still has it open. When the bytes appear
// matters as much as what they are: unit 1 shows them after a flush or a full buffer, unit 2 as
// soon as a record ends.
class Units : public ::testing::Test {
 protected:
  void SetUp() override { reset_units(); }
  // Runs before directory_ is destroyed, so the units are reset while the scratch files still
  // exist.
  void TearDown() override { reset_units(); }

  platform::file new_file(const char* name) const {
    return platform::create_output_file((directory_.path() / name).string().c_str());
  }
  std::string content(const char* name) const { return file_content(directory_.path() / name); }

  scratch_directory directory_;
};

TEST_F(Units, UnitOneHoldsItsRecordsUntilFlushed) {
  ASSERT_TRUE(connect(log_unit, new_file("log.txt")));
  EXPECT_TRUE(is_connected(log_unit));
  write_list(log_unit, {"Props"});
  write_tagged_number(log_unit, "IF64", 1900);
  // The empty file shows that both records are still in the buffer; without this check an
  // unbuffered unit would pass too.
  EXPECT_EQ(content("log.txt"), "");
  flush(log_unit);
  EXPECT_EQ(content("log.txt"), " Props\r\n IF64 1900\r\n");
}

TEST_F(Units, FullBufferGoesToTheFileInOnePiece) {
  ASSERT_TRUE(connect(log_unit, new_file("log.txt")));
  const double three[] = {1.0, 2.0, 3.0};
  std::string record;
  // The expected record is the three formatted columns end to end: list output puts no separator
  // between reals and no extra blank in front.
  for (const double value : three) {
    char columns[real_columns];
    format_real(value, columns);
    record.append(columns, real_columns);
  }
  record += "\r\n";
  std::string expected;
  for (int i = 0; i < 60; ++i) {
    write_list(log_unit, {real_array{three, 3}});
    expected += record;
  }
  ASSERT_GT(expected.size(), unit_buffer_size);
  // The cut falls at exactly unit_buffer_size bytes, even inside a record, and the remainder waits
  // for the flush. This holds while the 60 records total less than two buffers.
  EXPECT_EQ(content("log.txt"), expected.substr(0, unit_buffer_size));
  flush(log_unit);
  EXPECT_EQ(content("log.txt"), expected);
}

TEST_F(Units, RecordsWithoutADestinationAreDropped) {
  write_list(log_unit, {"before the unit is connected"});
  // Flushing an unconnected unit must discard nothing later needed and keep nothing: had the
  // record stayed buffered, it would precede "kept" in the file.
  flush(log_unit);
  ASSERT_TRUE(connect(log_unit, new_file("log.txt")));
  for (const std::int32_t other : {0, 3, -1, 2147483647}) {
    write_list(other, {"elsewhere"});
    write_tagged_number(other, "elsewhere", 1);
    flush(other);
  }
  write_list(log_unit, {"kept"});
  flush(log_unit);
  EXPECT_EQ(content("log.txt"), " kept\r\n");
}

TEST_F(Units, OnlyUnitOneHoldsAFile) {
  EXPECT_TRUE(can_hold_file(log_unit));
  for (const std::int32_t unit : {message_unit, 0, 3, -1}) {
    EXPECT_FALSE(can_hold_file(unit)) << unit;
    EXPECT_FALSE(connect(unit, new_file("other.txt"))) << unit;
    EXPECT_FALSE(is_connected(unit)) << unit;
  }
  EXPECT_FALSE(connect(log_unit, platform::no_file));
  EXPECT_FALSE(is_connected(log_unit));
}

TEST_F(Units, ReconnectingWritesTheEarlierFilesBytesToIt) {
  ASSERT_TRUE(connect(log_unit, new_file("first.txt")));
  write_list(log_unit, {"first"});
  // No flush comes first, so connect itself has to write the pending " first" record to the old
  // file before switching.
  ASSERT_TRUE(connect(log_unit, new_file("second.txt")));
  write_list(log_unit, {"second"});
  flush(log_unit);
  EXPECT_EQ(content("first.txt"), " first\r\n");
  EXPECT_EQ(content("second.txt"), " second\r\n");
}

// A handle that the system refuses to write to.
platform::file read_only_file(const std::string& name) {
  // The file must exist beforehand, since both open calls below refuse to create it.
  permalith::testing::write_file_content(name, "");
#ifdef _WIN32
  const HANDLE h = ::CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? platform::no_file : platform::file{reinterpret_cast<std::intptr_t>(h)};
#else
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  return fd < 0 ? platform::no_file : platform::file{fd};
#endif
}

TEST_F(Units, FailedWriteTakesTheUnitOutOfService) {
  const std::string name = (directory_.path() / "read-only.txt").string();
  ASSERT_TRUE(connect(log_unit, read_only_file(name)));
  write_list(log_unit, {"lost"});
  // Connecting does not test for write access, and the record is still buffered, so the failure
  // surfaces at the flush.
  EXPECT_TRUE(is_connected(log_unit));
  flush(log_unit);
  EXPECT_FALSE(is_connected(log_unit));
  write_list(log_unit, {"dropped"});
  flush(log_unit);
  EXPECT_EQ(file_content(name), "");
}

TEST_F(Units, FailedWriteOfAFullBufferDropsTheRestOfTheWrite) {
  const std::string name = (directory_.path() / "read-only.txt").string();
  ASSERT_TRUE(connect(log_unit, read_only_file(name)));
  // With the leading blank and line ends added, this text exceeds the buffer, so the failing write
  // happens inside write_list without a flush.
  const std::string text(unit_buffer_size, 't');
  write_list(log_unit, {std::string_view(text)});
  EXPECT_FALSE(is_connected(log_unit));
}

// Sends the process's standard error into a file for the lifetime of the object.
class captured_standard_error {
 public:
  explicit captured_standard_error(const std::string& name) {
#ifdef _WIN32
    saved_ = ::GetStdHandle(STD_ERROR_HANDLE);
    capture_ = ::CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ::SetStdHandle(STD_ERROR_HANDLE, capture_);
#else
    saved_ = ::dup(STDERR_FILENO);
    // Descriptor 2 keeps the file open after dup2, so the extra descriptor can be closed at once.
    const int capture = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ::dup2(capture, STDERR_FILENO);
    ::close(capture);
#endif
  }
  ~captured_standard_error() {
#ifdef _WIN32
    ::SetStdHandle(STD_ERROR_HANDLE, saved_);
    ::CloseHandle(capture_);
#else
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
#endif
  }

 private:
#ifdef _WIN32
  // Borrowed from the system, so it is put back but not closed, unlike capture_.
  HANDLE saved_;
  HANDLE capture_;
#else
  // A duplicate owned by this object, closed once descriptor 2 is restored.
  int saved_;
#endif
};

TEST_F(Units, UnitTwoWritesEachRecordToStandardErrorWhenComplete) {
  const std::string name = (directory_.path() / "standard-error.txt").string();
  const std::string text(100, 'm');
  {
    captured_standard_error capture(name);
    EXPECT_FALSE(is_connected(message_unit));
    write_list(message_unit, {"Chained model: ", std::int32_t{3}});
    // Read without a flush. The integer takes 12 columns, 11 blanks and the digit, after the
    // text's own trailing blank.
    EXPECT_EQ(file_content(name), " Chained model:            3\r\n");
    write_list(message_unit, {std::string_view(text)});
    write_tagged_number(message_unit, "IF64", 1900);
  }
  // A record line holds 80 columns: a blank and 79 characters. The 100 characters therefore split
  // into 79 and 21, and the continuation line starts with its own blank.
  EXPECT_EQ(file_content(name), " Chained model:            3\r\n " + text.substr(0, 79) + "\r\n " +
                                    text.substr(79) + "\r\n IF64 1900\r\n");
}

}  // namespace
}  // namespace permalith::io
