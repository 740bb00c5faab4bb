// The version block of the Windows library, read as Windows reads it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "library_loader.h"

namespace permalith::testing {
namespace {

TEST(VersionBlock, FileDescriptionNamesTheDll) {
  const char* file = built_library_file();
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeA(file, &ignored);
  ASSERT_GT(size, 0u) << "no version block in " << file;
  std::vector<char> block(size);
  ASSERT_TRUE(::GetFileVersionInfoA(file, 0, size, block.data()));

  struct language_and_code_page {
    WORD language;
    WORD code_page;
  };
  // VerQueryValueA hands back pointers into the block, so the block must outlive this one and the
  // description.
  language_and_code_page* translation = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
  // The length is in bytes and must cover at least one pair; only the first pair is used.
  ASSERT_GE(length, sizeof *translation);

  char key[64];
  // The strings are filed under language and code page as eight hex digits, so the zero padding
  // matters: 0x409 and 0x4b0 give "040904b0". The finished key takes 41 of the 64 bytes,
  // terminator included.
  std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\FileDescription", translation->language,
                translation->code_page);
  char* description = nullptr;
  ASSERT_TRUE(::VerQueryValueA(block.data(), key, reinterpret_cast<void**>(&description), &length)) << key;
  EXPECT_EQ(std::string(description), "permalith64.dll");
}

}  // namespace
}  // namespace permalith::testing
