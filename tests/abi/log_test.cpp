// The log header of the first task call, read back from the file: its records byte for byte, the
// file's place and the replacement of an older one, and nothing more on later calls.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "abi_support.h"
#include "host/fields.h"
#include "support/frozen_soil.h"

namespace permalith::testing {
namespace {

namespace fs = std::filesystem;

// The records of a log, each without its CR LF; a log that does not end with CR LF gives a last
// record holding what follows the last CR LF.
std::vector<std::string> records_of(const std::string& log) {
  std::vector<std::string> records;
  std::size_t start = 0;
  for (std::size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
    records.push_back(log.substr(start, end - start));
  }
  if (start < log.size()) records.push_back(log.substr(start) + " (no CR LF)");
  return records;
}

// The opening record: one blank, "File ", the unit 1 in 12 columns, the separator, " opened: [",
// the name and "]". A text that does not fit in the 80 characters moves to a further record,
// which starts with one blank.
std::vector<std::string> opening_records(std::string name) {
  std::vector<std::string> records;
  std::string record = " File            1  opened: [";
  for (std::string text : {name, std::string("]")}) {
    if (record.size() + text.size() > 80) {
      records.push_back(record);
      record = " ";
      for (; text.size() > 79; text.erase(0, 79)) {
        records.push_back(record + text.substr(0, 79));
      }
    }
    record += text;
  }
  records.push_back(record);
  return records;
}

// The frozen-soil parameters with a thirtieth value, which only the log shows.
props_array logged_props() {
  auto props = frozen_soil_props();
  props[prop::logged_count - 1] = -7.25;
  return props;
}

// logged_props() in 24 columns each, three to a record.
const std::vector<std::string> props_records = {
    "   15211522.0000000       0.000000000000000E+000   1000000.00000000     ",
    "   20000.0000000000       0.300000000000000        5000.00000000000     ",
    "  2.000000000000000E-002  -100.000000000000       0.150000000000000     ",
    "   1.00000000000000       0.100000000000000        1.20000000000000     ",
    "  8.000000000000000E-002  5.000000000000000E-003  0.750000000000000     ",
    "  5.000000000000000E-004  0.000000000000000E+000  0.000000000000000E+000",
    "  0.000000000000000E+000   273.160000000000       -395000.000000000     ",
    "   1.50000000000000       -200.000000000000       0.000000000000000E+000",
    "  -10.0000000000000       0.800000000000000        50.0000000000000     ",
    "  -101.325000000000        2200000.00000000       -7.25000000000000     ",
};

class LogHeader : public AbiTest {
 protected:
  void SetUp() override {
    AbiTest::SetUp();
    arguments = task_arguments{};
    const auto props = logged_props();
    std::memcpy(arguments.Props.data(), props.data(), sizeof props);
    arguments.set_log_directory(directory_text(log));
  }

  std::string log_name() const { return directory_text(log) + "data.PmLith.rr0"; }
  std::string read_log() const { return file_content(log_name()); }

  // The whole log as the first call leaves it; the build date and time by their form.
  void expect_whole_header(const std::string& content) const {
    std::vector<std::string> expected = opening_records(log_name());
    const std::size_t compiled = expected.size();
    expected.push_back("(build date and time)");
    expected.push_back(" IF64 1900");
    expected.push_back(" Props");
    expected.insert(expected.end(), props_records.begin(), props_records.end());

    std::vector<std::string> actual = records_of(content);
    ASSERT_EQ(actual.size(), expected.size()) << content;
    EXPECT_TRUE(std::regex_match(
        actual[compiled],
        std::regex(R"( Compiled : [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9])")))
        << actual[compiled];
    actual[compiled] = expected[compiled];
    EXPECT_EQ(actual, expected);
  }

  scratch_directory log;
  task_arguments arguments;
};

TEST_F(LogHeader, FirstCallWritesTheWholeHeaderInTheGivenDirectory) {
  arguments.task = 3;
  call_user_mod(lib, arguments);
  expect_whole_header(read_log());
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(log.path()))
    files.push_back(entry.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"data.PmLith.rr0"});
}

TEST_F(LogHeader, ReplacesAnOlderLog) {
  write_file_content(log_name(), std::string(5000, 'x') + "\r\n an older log\r\n");
  arguments.task = 0;
  call_user_mod(lib, arguments);
  expect_whole_header(read_log());
}

TEST_F(LogHeader, LaterCallsWriteNothing) {
  arguments.task = 3;
  call_user_mod(lib, arguments);
  const std::string after_first_call = read_log();
  for (const std::int32_t task : {3, 6, 4, 5, 0}) {
    arguments.task = task;
    arguments.Props[0] = task;  // a later call logs no parameters
    call_user_mod(lib, arguments);
  }
  EXPECT_EQ(read_log(), after_first_call);
  expect_whole_header(after_first_call);
}

TEST_F(LogHeader, FirstCallAlsoPerformsItsTask) {
  arguments.task = 4;
  arguments.n_state_vars = -1;
  call_user_mod(lib, arguments);
  EXPECT_EQ(arguments.n_state_vars, 4);
  EXPECT_EQ(arguments.abort_code, 0);
  expect_whole_header(read_log());
}

}  // namespace
}  // namespace permalith::testing
