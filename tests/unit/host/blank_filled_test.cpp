// The text of a blank-filled buffer: trailing blanks go, blanks inside and in front stay, and no
// buffer or a length of 0 or less gives no text.
#include "host/blank_filled.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace permalith {
namespace {

TEST(WithoutTrailingBlanks, KeepsEverythingBeforeTheTrailingBlanks) {
  struct blank_case {
    const char* buffer;
    std::int64_t length;
    std::string_view text;
  };
  const blank_case cases[] = {
      {"PmLith    ", 10, "PmLith"}, {" a b  ", 6, " a b"}, {"    ", 4, ""}, {"abc", 3, "abc"},
      {"ab  cd", 4, "ab"},          {"abc", 0, ""},        {"abc", -5, ""}, {nullptr, 8, ""},
  };
  for (const blank_case& c : cases) {
    const std::string_view text = without_trailing_blanks(c.buffer, c.length);
    EXPECT_EQ(text, c.text) << "buffer \"" << (c.buffer ? c.buffer : "(none)") << "\", length " << c.length;
    if (!text.empty()) {
      EXPECT_EQ(text.data(), c.buffer);
    }
  }
  EXPECT_EQ(without_trailing_blanks(std::string_view("x y  ")), "x y");
}

}  // namespace
}  // namespace permalith
