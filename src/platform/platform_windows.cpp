// The operating-system layer on Windows.
#include <windows.h>

#include "platform/platform.h"

namespace permalith::platform {

namespace {
HANDLE to_handle(file f) noexcept { return reinterpret_cast<HANDLE>(f.handle); }
}  // namespace

bool probe_file(const char* name) noexcept {
  // OPEN_ALWAYS keeps the contents of an existing file. The three share flags let the open succeed
  // beside other handles to the file, as long as those share write access in turn.
  const HANDLE h = ::CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return ::DeleteFileA(name) != 0;
}

file create_output_file(const char* name) noexcept {
  // Sharing only reads makes a second open for writing fail while this handle is open.
  // CREATE_ALWAYS empties an existing file.
  const HANDLE h = ::CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return no_file;
  // The handle travels as an integer and to_handle turns it back. INVALID_HANDLE_VALUE is -1, the
  // value no_file holds, so no valid file can be mistaken for a failed one.
  return file{reinterpret_cast<std::intptr_t>(h)};
}

namespace {
bool write_all(HANDLE h, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    // WriteFile takes a 32-bit count, so a larger size goes out in pieces of at most 0x40000000
    // bytes: 0x50000000 takes one full piece and then 0x10000000.
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    // A successful call that writes nothing also counts as failure, since size would not shrink
    // and the loop would not end.
    if (!::WriteFile(h, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}
}  // namespace

bool write_file(file f, const char* data, std::size_t size) noexcept {
  // Only the exact value of no_file is refused; a handle is an opaque value, so its sign is not
  // tested.
  if (f.handle == no_file.handle) return false;
  return write_all(to_handle(f), data, size);
}

bool write_standard_error(const char* data, std::size_t size) noexcept {
  const HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
  // GetStdHandle gives null when the process has no standard error, as in a program without a
  // console, and INVALID_HANDLE_VALUE when it fails.
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  return write_all(h, data, size);
}

void* load_library(const char* name) noexcept { return reinterpret_cast<void*>(::LoadLibraryA(name)); }

void* find_entry(void* library, const char* name) noexcept {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

time_of_day local_time_of_day() noexcept {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  return {now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

}  // namespace permalith::platform
