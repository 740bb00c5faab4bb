// The chained model library: loading it by name, the lookup of its task call, the forward of a task
// call and the records on unit 2 (standard error).
#include "host/chained_model.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "chained_call.h"
#include "io/units.h"
#include "platform/platform.h"
#include "support/standard_error_capture.h"

namespace permalith {
namespace {

namespace chained = testing::chained;

// The variants of the chained test library, by the file name that finds them next to the program.
constexpr const char* library_both = PERMALITH_CHAINED_BOTH;    // "User_Mod" and "user_mod"
constexpr const char* library_upper = PERMALITH_CHAINED_UPPER;  // "USER_MOD" and "user_mod"
constexpr const char* library_lower = PERMALITH_CHAINED_LOWER;  // "user_mod"
constexpr const char* library_none = PERMALITH_CHAINED_NONE;    // "User_mod", none of the three

// What fn writes to standard error, unit 2 flushed.
std::string standard_error_of(const std::function<void()>& fn) {
  testing::standard_error_capture capture;
  fn();
  io::flush(io::message_unit);
  return capture.text();
}

std::string column22(const void* address) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%22lld",
                static_cast<long long>(reinterpret_cast<std::intptr_t>(address)));
  return digits;
}

// The record of a load that fits in one record: a blank, the label, the handle and the entry
// address in 22 columns each, the separator blank, " [", the name, "]".
std::string load_record(const void* library, permalith_user_mod_fn task_call, std::string_view name) {
  return " p_DLL  : " + column22(library) + column22(reinterpret_cast<const void*>(task_call)) + "  [" +
         std::string(name) + "]\r\n";
}

const std::string no_task_call_record = " p_Func:" + std::string(21, ' ') + "0\r\n";

std::string load(std::string_view lib_name) {
  return standard_error_of(
      [&] { load_chained_model(lib_name.data(), static_cast<std::int64_t>(lib_name.size())); });
}

// The call record of a chained test library; null when the library has none.
const chained::call_record* call_record_of(void* library) {
  void* entry = platform::find_entry(library, chained::call_record_entry);
  return entry == nullptr ? nullptr : reinterpret_cast<chained::call_record_fn>(entry)();
}

// The 31 arguments of a task call, each a block of its own filled with a byte of its own, so that a
// write through any of them, or a swap of two, shows.
struct task_call_arguments {
  static constexpr int count = chained::argument_count;
  static constexpr std::size_t block_size = 48 * sizeof(double);  // holds the 36 entries of the stiffness

  task_call_arguments() {
    for (int number = 1; number <= count; ++number)
      blocks[number - 1].fill(static_cast<unsigned char>(0xA0 + number));
  }

  template <typename T = void>
  T* at(int number) {
    return reinterpret_cast<T*>(blocks[number - 1].data());
  }

  void forward() {
    forward_user_mod(at<const std::int32_t>(1), at(2), at<const std::int32_t>(3), at(4), at(5), at(6), at(7),
                     at(8), at<const double>(9), at(10), at(11), at(12), at<const double>(13),
                     at<const double>(14), at<const void>(15), at<double>(16), at<const double>(17),
                     at<double>(18), at<double>(19), at<double>(20), at(21), at<double>(22),
                     at<std::int32_t>(23), at<std::int32_t>(24), at<std::int32_t>(25), at<std::int32_t>(26),
                     at<std::int32_t>(27), at<std::int32_t>(28), at<const std::int32_t>(29),
                     at<const std::int32_t>(30), at<std::int32_t>(31));
  }

  // What the chained test entry with the tag leaves behind: its outputs written, the rest as it was.
  void write_as_entry(std::int32_t tag) {
    for (int i = 0; i < 36; ++i) at<double>(18)[i] = chained::written_stiffness(tag, i);
    *at<double>(19) = chained::written_water_modulus(tag);
    for (int i = 0; i < 6; ++i) at<double>(20)[i] = chained::written_stress(tag, i);
    std::memcpy(at(21), at(15), 8);
    for (int i = 0; i < 4; ++i) at<double>(22)[i] = chained::written_state(tag, i);
    *at<std::int32_t>(23) = chained::written_yield_mode(tag);
    for (int k = 0; k < 5; ++k) at<std::int32_t>(24 + k)[0] = chained::written_flag(tag, k);
    *at<std::int32_t>(31) = chained::written_abort_code(tag);
  }

  alignas(double) std::array<std::array<unsigned char, block_size>, count> blocks;
};

void expect_same_blocks(const task_call_arguments& actual, const task_call_arguments& expected) {
  for (int number = 1; number <= task_call_arguments::count; ++number) {
    EXPECT_EQ(std::memcmp(actual.blocks[number - 1].data(), expected.blocks[number - 1].data(),
                          task_call_arguments::block_size),
              0)
        << "argument " << number;
  }
}

class ChainedModel : public ::testing::Test {
 protected:
  void SetUp() override { forget_chained_model(); }
};

TEST_F(ChainedModel, ForwardBeforeAnyLoadWritesItsRecordAndChangesNothing) {
  ASSERT_EQ(chained_library(), nullptr);
  ASSERT_EQ(chained_task_call(), nullptr);
  task_call_arguments arguments;
  const task_call_arguments as_passed = arguments;
  EXPECT_EQ(standard_error_of([&] { arguments.forward(); }), no_task_call_record);
  expect_same_blocks(arguments, as_passed);
}

struct lookup_case {
  const char* label;
  const char* file_name;
  const char* found_name;  // the export that becomes the task call; null when there is none
  chained::entry_tag tag;
};

void PrintTo(const lookup_case& c, std::ostream* os) { *os << c.label; }

class ChainedLookup : public ChainedModel, public ::testing::WithParamInterface<lookup_case> {};

// The task call is the first of "User_Mod", "USER_MOD", "user_mod" that the library exports, and a
// forwarded call reaches that entry.
TEST_P(ChainedLookup, FindsTheFirstNameInOrderAndForwardsToIt) {
  const lookup_case& c = GetParam();
  load(c.file_name);
  void* library = platform::load_library(c.file_name);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(chained_library(), library);
  const chained::call_record* record = call_record_of(library);
  ASSERT_NE(record, nullptr);
  const std::int32_t calls_before = record->calls;

  task_call_arguments arguments;
  task_call_arguments expected = arguments;
  if (c.found_name == nullptr) {
    EXPECT_EQ(chained_task_call(), nullptr);
    EXPECT_EQ(standard_error_of([&] { arguments.forward(); }), no_task_call_record);
    EXPECT_EQ(record->calls, calls_before);
  } else {
    EXPECT_EQ(reinterpret_cast<void*>(chained_task_call()), platform::find_entry(library, c.found_name));
    EXPECT_EQ(standard_error_of([&] { arguments.forward(); }), "");
    EXPECT_EQ(record->calls, calls_before + 1);
    EXPECT_EQ(record->entry, c.tag);
    expected.write_as_entry(c.tag);
  }
  expect_same_blocks(arguments, expected);
}

const lookup_case lookup_cases[] = {
    {"UserModBeforeLowerCase", library_both, "User_Mod", chained::entry_User_Mod},
    {"UpperCaseBeforeLowerCase", library_upper, "USER_MOD", chained::entry_USER_MOD},
    {"LowerCaseAlone", library_lower, "user_mod", chained::entry_user_mod},
    {"NoneOfTheThree", library_none, nullptr, chained::no_entry},
};

INSTANTIATE_TEST_SUITE_P(Variants, ChainedLookup, ::testing::ValuesIn(lookup_cases),
                         [](const ::testing::TestParamInfo<lookup_case>& info) { return info.param.label; });

TEST_F(ChainedModel, ForwardHandsOnTheSameThirtyOneAddresses) {
  load(library_both);
  const chained::call_record* record = call_record_of(chained_library());
  ASSERT_NE(record, nullptr);
  task_call_arguments arguments;
  arguments.forward();
  for (int number = 1; number <= task_call_arguments::count; ++number) {
    EXPECT_EQ(record->arguments[number - 1], arguments.at(number)) << "argument " << number;
  }
}

TEST_F(ChainedModel, LoadRecordHoldsHandleEntryAndName) {
  const std::string record = load(library_both);
  EXPECT_EQ(record, load_record(chained_library(), chained_task_call(), library_both));
  EXPECT_NE(chained_task_call(), nullptr);
}

// A system library whose plain name has nine characters and which every process has loaded.
#ifdef _WIN32
constexpr std::string_view nine_characters = "ntdll.dll";
#else
constexpr std::string_view nine_characters = "libc.so.6";
#endif
static_assert(nine_characters.size() == 9);

TEST_F(ChainedModel, NameIsLoadedWithoutItsTrailingBlanks) {
  std::string buffer(20, ' ');
  buffer.replace(0, nine_characters.size(), nine_characters);
  const std::string record = load(buffer);
  void* library = platform::load_library(std::string(nine_characters).c_str());
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(chained_library(), library);
  EXPECT_EQ(chained_task_call(), nullptr);
  EXPECT_EQ(record, load_record(library, nullptr, nine_characters));
  EXPECT_TRUE(record.ends_with(" [" + std::string(nine_characters) + "]\r\n"));
}

struct unloadable_case {
  const char* label;
  std::string lib_name;
  std::int64_t lib_name_len;
  std::string record;
};

void PrintTo(const unloadable_case& c, std::ostream* os) { *os << c.label; }

class ChainedUnloadable : public ChainedModel, public ::testing::WithParamInterface<unloadable_case> {};

// A name that loads nothing leaves both handles null, also after a load that found a task call;
// the record is written all the same.
TEST_P(ChainedUnloadable, LeavesBothHandlesNullAndWritesTheRecord) {
  const unloadable_case& c = GetParam();
  load(library_both);
  ASSERT_NE(chained_task_call(), nullptr);
  const std::string record =
      standard_error_of([&] { load_chained_model(c.lib_name.data(), c.lib_name_len); });
  EXPECT_EQ(chained_library(), nullptr);
  EXPECT_EQ(chained_task_call(), nullptr);
  EXPECT_EQ(record, c.record);
}

const std::string zeros = std::string(21, ' ') + "0" + std::string(21, ' ') + "0";
const std::string long_name = "no-such-directory/of-chained-model-libraries/chained.bin";

const unloadable_case unloadable_cases[] = {
    {"NoSuchFile", "no-such-library   ", 18, " p_DLL  : " + zeros + "  [no-such-library]\r\n"},
    // 57 characters stand before the name: a name of 23 fills the record and "]" goes on in the
    // next one; a longer name goes on in the next record itself.
    {"NameFillsTheRecord", "no-such-chained-library", 23,
     " p_DLL  : " + zeros + "  [no-such-chained-library\r\n ]\r\n"},
    {"NameMovesToTheNextRecord", long_name, static_cast<std::int64_t>(long_name.size()),
     " p_DLL  : " + zeros + "  [\r\n " + long_name + "]\r\n"},
    // An empty name names no library on either system, although POSIX would answer it with the
    // program itself.
    {"BlanksOnly", "        ", 8, " p_DLL  : " + zeros + "  []\r\n"},
    {"LengthZero", library_both, 0, " p_DLL  : " + zeros + "  []\r\n"},
    {"NegativeLength", library_both, -3, " p_DLL  : " + zeros + "  []\r\n"},
    {"LengthBoundsTheName", library_both, 7,
     " p_DLL  : " + zeros + "  [" + std::string(library_both, 7) + "]\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Names, ChainedUnloadable, ::testing::ValuesIn(unloadable_cases),
                         [](const ::testing::TestParamInfo<unloadable_case>& info) {
                           return info.param.label;
                         });

// Far longer than any file name a system takes: not loaded, and the whole name still reported, in
// records of one blank and at most 79 of its characters after the first.
TEST_F(ChainedModel, OverlongNameIsReportedWhole) {
  const std::string name(5000, 'x');
  const std::string record = load(name);
  EXPECT_EQ(chained_library(), nullptr);
  EXPECT_EQ(chained_task_call(), nullptr);
  const std::string first = " p_DLL  : " + zeros + "  [\r\n";
  ASSERT_TRUE(record.starts_with(first));
  std::string continued;
  for (std::size_t start = first.size(); start < record.size();) {
    const std::size_t end = record.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    ASSERT_EQ(record[start], ' ');
    EXPECT_LE(end - start, 80u);
    continued += record.substr(start + 1, end - start - 1);
    start = end + 2;
  }
  EXPECT_EQ(continued, name + "]");
}

}  // namespace
}  // namespace permalith
