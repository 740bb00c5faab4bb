// The log file: its name from the host's directory codes, the probe of the candidates, the
// replacement of an older file and the opening record; and the scaled solver's records in it.
#include "host/log_file.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "host/fields.h"
#include "host/first_call_reset.h"
#include "io/unit_reset.h"
#include "io/units.h"
#include "numerics/scaled_solver.h"
#include "permalith/permalith.h"
#include "support/scratch_directory.h"

namespace permalith {
namespace {

namespace fs = std::filesystem;
using permalith::testing::character_codes;
using permalith::testing::file_content;
using permalith::testing::scratch_directory;
using permalith::testing::separator;
using permalith::testing::write_file_content;

// Every content check below compares the file byte for byte, so the blanks count. The number 1 is
// the default unit_no of open_log, and with the bracket the prefix is 29 characters long.
const std::string opening_prefix = " File            1  opened: [";

// Each test runs in its own directory, which is also the current directory, so that the names it
// passes are short and predictable.
class LogFile : public ::testing::Test {
 protected:
  // The units are shared by the whole process, so they are reset before each test as well as after
  // it: a log left connected by earlier code would otherwise pass for one that this test opened.
  void SetUp() override {
    io::reset_units();
    previous_directory_ = fs::current_path();
    fs::current_path(directory_.path());
  }
  // Closing the units comes first and leaving the directory second, both before directory_ is
  // destroyed: Windows removes neither an open file nor the current directory of a process.
  void TearDown() override {
    io::reset_units();
    fs::current_path(previous_directory_);
  }

  // Opens the log as the first task call does, with the base name "PmLith" in a buffer of 100, and
  // flushes the unit so that the opening record stands in the file.
  static void open_log(const std::vector<std::int32_t>& codes, std::int32_t dir_len,
                       std::int32_t unit_no = 1) {
    std::array<char, 100> base_name;
    // The name is padded with blanks and has no terminating zero; its capacity goes along as the
    // 100. The expected names have ".rr0" right after "PmLith", so the padding must not reach the
    // file name.
    base_name.fill(' ');
    const std::string_view base = "PmLith";
    std::copy(base.begin(), base.end(), base_name.begin());
    open_log_file(unit_no, codes.data(), dir_len, base_name.data(), 100);
    io::flush(unit_no);
  }
  static void open_log(const std::vector<std::int32_t>& codes) {
    open_log(codes, static_cast<std::int32_t>(codes.size()));
  }

  // The directory's entries, by name.
  std::vector<std::string> entries(const fs::path& directory) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
      names.push_back(entry.path().filename().string());
    // A directory_iterator gives its entries in no specified order, so they are sorted to make the
    // comparisons of whole lists repeatable.
    std::sort(names.begin(), names.end());
    return names;
  }

  scratch_directory directory_;
  fs::path previous_directory_;
};

TEST_F(LogFile, NameInTheGivenDirectoryAndTheOpeningRecord) {
  fs::create_directory("logs");
  const std::string name = "logs" + separator() + "data.PmLith.rr0";
  open_log(character_codes("logs" + separator()));
  EXPECT_TRUE(io::is_connected(io::log_unit));
  EXPECT_EQ(file_content(name), opening_prefix + name + "]\r\n");
  EXPECT_EQ(entries("logs"), std::vector<std::string>{"data.PmLith.rr0"});
}

TEST_F(LogFile, OlderFileOfThatNameIsReplaced) {
  fs::create_directory("logs");
  const std::string name = "logs" + separator() + "data.PmLith.rr0";
  // The older file has 302 bytes and the new record only 52, so a file that was overwritten in
  // place without being cut would still show the tail of the old one.
  write_file_content(name, std::string(300, 'o') + "\r\n");
  open_log(character_codes("logs" + separator()));
  EXPECT_EQ(file_content(name), opening_prefix + name + "]\r\n");
  EXPECT_EQ(entries("logs"), std::vector<std::string>{"data.PmLith.rr0"});
}

TEST_F(LogFile, CurrentDirectoryWhenDirLenIsZeroOrLess) {
  // The first two cases pass real codes with a dir_len of 0 or -1, which shows that the length
  // alone decides. The third passes an empty vector, whose data() may be null.
  const std::vector<std::int32_t> codes = character_codes("ignored" + separator());
  // The open log cannot be removed on Windows, so each case has a current directory of its own.
  const struct {
    const char* current;
    std::vector<std::int32_t> codes;
    std::int32_t dir_len;
  } cases[] = {{"zero", codes, 0}, {"negative", codes, -1}, {"no_codes", {}, 0}};
  for (const auto& c : cases) {
    // Closes the log of the previous case, so that the unit is free for the next one.
    io::reset_units();
    fs::create_directory(directory_.path() / c.current);
    fs::current_path(directory_.path() / c.current);
    open_log(c.codes, c.dir_len);
    EXPECT_EQ(file_content("data.PmLith.rr0"), opening_prefix + "data.PmLith.rr0]\r\n") << c.current;
    EXPECT_EQ(entries("."), std::vector<std::string>{"data.PmLith.rr0"}) << c.current;
  }
}

TEST_F(LogFile, NameThatDoesNotFitMovesToTheNextRecordOfTheOpeningRecord) {
  const std::string logs(44, 'd');
  fs::create_directory(logs);
  const std::string name = logs + separator() + "data.PmLith.rr0";
  // 44 for the directory, 1 for the separator and 15 for the file name. The prefix of 29 and these
  // 60 make 89 characters, more than the 80 of a full record, so the name starts a new record
  // after its leading blank.
  ASSERT_EQ(name.size(), 60u);
  open_log(character_codes(logs + separator()));
  EXPECT_EQ(file_content(name), opening_prefix + "\r\n " + name + "]\r\n");
}

TEST_F(LogFile, CandidateThatCannotBeProbedGivesWayToTheNextDigit) {
  // A directory in the place of the candidate cannot be opened as a file, and the entry inside it
  // keeps a plain remove from clearing it away.
  fs::create_directories(fs::path("data.PmLith.rr0") / "inside");
  open_log({}, 0);
  EXPECT_EQ(file_content("data.PmLith1.rr0"), opening_prefix + "data.PmLith1.rr0]\r\n");
  EXPECT_TRUE(fs::is_directory("data.PmLith.rr0"));
}

TEST_F(LogFile, TenthCandidateTakesTheDigit9) {
  fs::create_directories(fs::path("data.PmLith.rr0") / "inside");
  // The name without a digit and the digits 1 to 8 block nine candidates, which leaves just the
  // one with 9.
  for (char digit = '1'; digit <= '8'; ++digit) {
    fs::create_directories(fs::path(std::string("data.PmLith") + digit + ".rr0") / "inside");
  }
  open_log({}, 0);
  EXPECT_EQ(file_content("data.PmLith9.rr0"), opening_prefix + "data.PmLith9.rr0]\r\n");
}

TEST_F(LogFile, NoUsableCandidateLeavesTheLibraryWithoutALog) {
  fs::create_directories(fs::path("data.PmLith.rr0") / "inside");
  for (char digit = '1'; digit <= '9'; ++digit) {
    fs::create_directories(fs::path(std::string("data.PmLith") + digit + ".rr0") / "inside");
  }
  const std::vector<std::string> before = entries(".");
  open_log({}, 0);
  EXPECT_FALSE(io::is_connected(io::log_unit));
  // Writing to the unconnected unit must be harmless: the record is dropped, and no file appears
  // under some default name.
  io::write_list(io::log_unit, {"dropped"});
  io::flush(io::log_unit);
  EXPECT_EQ(entries("."), before);
}

TEST_F(LogFile, MissingDirectoryLeavesTheLibraryWithoutALog) {
  open_log(character_codes("missing" + separator()));
  EXPECT_FALSE(io::is_connected(io::log_unit));
  EXPECT_FALSE(fs::exists("missing"));
  EXPECT_TRUE(entries(".").empty());
}

TEST_F(LogFile, DirectoryTextWithoutSeparatorContinuesItsLastComponent) {
  fs::create_directory("logs");
  // The text and the file name are joined as they stand, with no separator put between them, so
  // "proj" becomes the start of the file name.
  const std::string name = "logs" + separator() + "projdata.PmLith.rr0";
  open_log(character_codes("logs" + separator() + "proj"));
  EXPECT_EQ(file_content(name), opening_prefix + name + "]\r\n");
}

TEST_F(LogFile, CharacterCodesKeepTheirLow8Bits) {
  fs::create_directory("A");
  std::vector<std::int32_t> codes = character_codes("A" + separator());
  // 321 is 256 + 65, and 65 is the code of 'A'. The separator's code is raised by a multiple of
  // 256, which leaves its low 8 bits as they were.
  codes[0] = 321;
  codes[1] += 256 * 7;
  open_log(codes);
  const std::string name = "A" + separator() + "data.PmLith.rr0";
  EXPECT_EQ(file_content(name), opening_prefix + name + "]\r\n");
}

TEST_F(LogFile, ZeroByteInTheNameMakesItUnusable) {
  fs::create_directory("logs");
  std::vector<std::int32_t> codes = character_codes("logs" + separator() + "a");
  // The low 8 bits of 256 are 0. A name that ended at this zero byte would create "a" in logs,
  // which the check for an empty directory would reveal.
  codes.push_back(256);
  open_log(codes);
  EXPECT_FALSE(io::is_connected(io::log_unit));
  EXPECT_TRUE(entries("logs").empty());
}

// A directory text of 255 characters (absolute, so that the whole path stays within the 260
// characters that Windows allows): the name is cut to it and the suffixes never appear.
std::string long_directory_text(const fs::path& directory, char fill, char last) {
  // The directory with its separator must be shorter than 254 characters, since resize would
  // otherwise cut it instead of filling it up.
  std::string text = directory.string() + separator();
  text.resize(254, fill);
  text.push_back(last);
  return text;
}

TEST_F(LogFile, DirLenAbove255UsesTheFirst255Codes) {
  const std::string text = long_directory_text(fs::current_path(), 'x', 'z');
  // 255 codes and 45 more make the 300 of dir_len. The 'z' is the 255th, so a file name that ends
  // in it shows that the cut falls exactly there.
  std::vector<std::int32_t> codes = character_codes(text + std::string(45, 'y'));
  open_log(codes, 300);
  ASSERT_TRUE(io::is_connected(io::log_unit));
  const std::string file_name = fs::path(text).filename().string();
  EXPECT_EQ(entries("."), std::vector<std::string>{file_name});
  // Continuation records hold a blank and up to 79 characters: 255 = 3 * 79 + 18, so the last one
  // carries 18 characters and the bracket.
  EXPECT_EQ(file_content(text), opening_prefix + "\r\n " + text.substr(0, 79) + "\r\n " +
                                    text.substr(79, 79) + "\r\n " + text.substr(158, 79) + "\r\n " +
                                    text.substr(237) + "]\r\n");
}

TEST_F(LogFile, TrailingBlanksOfACutNameAreNotPartOfTheFileName) {
  std::string text = long_directory_text(fs::current_path(), ' ', ' ');
  const std::string opened = fs::current_path().string() + separator() + "x";
  // Puts the 'x' right after the separator; everything behind it up to the 255th character stays
  // blank.
  text[opened.size() - 1] = 'x';
  open_log(character_codes(text));
  EXPECT_EQ(entries("."), std::vector<std::string>{"x"});
  const std::string content = file_content(opened);
  // The bracket follows the 'x' directly, so the opening record leaves the trailing blanks out
  // too.
  EXPECT_EQ(content.substr(content.size() - 4), "x]\r\n");
}

TEST_F(LogFile, UnitThatCannotHoldAFileTouchesNoFile) {
  write_file_content("data.PmLith.rr0", "older log\r\n");
  open_log({}, 0, 3);
  EXPECT_FALSE(io::is_connected(io::log_unit));
  // The older log keeps its content, so the unit is refused before a candidate is probed or
  // replaced.
  EXPECT_EQ(file_content("data.PmLith.rr0"), "older log\r\n");
}

// The first task call opens the log in the host's directory and, from then on, the scaled solver's
// debug records go to it, after the header, for any caller that names no records of its own.
TEST_F(LogFile, FirstTaskCallSendsTheScaledSolversRecordsToTheLog) {
  // Both settings outlive a single test, so they are cleared here to make the call below count as
  // the first one and to leave the solver without a destination for its records.
  reset_first_call();
  numerics::set_scaled_solver_records(nullptr);
  std::vector<double> Props(prop::array_length, 0.0);
  Props[prop::P_at] = -100.0;
  std::string directory = fs::current_path().string();
  directory.append(separator());
  const std::vector<std::int32_t> codes = character_codes(directory);
  const auto dir_len = static_cast<std::int32_t>(codes.size());
  const std::int32_t task = 4;
  std::int32_t unused_int = 0;
  double unused_real = 0.0;
  unsigned char relay[8] = {};
  std::int32_t abort_code = -1;
  user_mod(&task, nullptr, &unused_int, nullptr, nullptr, nullptr, nullptr, nullptr, &unused_real, nullptr,
           nullptr, nullptr, Props.data(), nullptr, relay, nullptr, nullptr, nullptr, nullptr, nullptr, relay,
           nullptr, nullptr, &unused_int, nullptr, nullptr, nullptr, nullptr, codes.data(), &dir_len,
           &abort_code);
  // What the task call itself wrote; the solver's records must be appended behind it and leave it
  // unchanged.
  const std::string header = file_content("data.PmLith.rr0");
  // Two equal rows make the matrix singular: elimination leaves nothing for a second pivot, so the
  // solver has a failure to report.
  double A[4] = {1.0, 1.0, 1.0, 1.0};
  const double b[2] = {1.0, 1.0};
  double x[2];
  std::int32_t iErr = -1;
  numerics::PivSolv_Scale(A, 2, 2, b, x, 1, iErr);
  EXPECT_EQ(iErr, 2);
  const std::string content = file_content("data.PmLith.rr0");
  ASSERT_GT(content.size(), header.size());
  EXPECT_EQ(content.substr(0, header.size()), header);
  // The blank, the 13 characters of the name and the line end make 16. Only this first record of
  // the solver is compared.
  EXPECT_EQ(content.substr(header.size(), 16), " PivSolv_Scale\r\n");
  // Puts the shared state back, so that later tests neither find the first call already made nor
  // send solver records to this log.
  reset_first_call();
  numerics::set_scaled_solver_records(nullptr);
}

}  // namespace
}  // namespace permalith
