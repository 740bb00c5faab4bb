// Standard error redirected to a temporary file: a descriptor swap on POSIX, the process's standard
// handle on Windows.
#include "standard_error_capture.h"

#include <cstdio>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace permalith::testing {

#ifdef _WIN32

// Standard error is pointed at a temporary file on construction, after stderr is flushed and the
// old target is saved. text() switches back before it reads the file, so one object captures a
// single span and later output goes to the old target. The active_ flag makes the switch back
// happen once, whether text() or the destructor comes first. The temporary file stays open until
// the destructor, so text() can be called again and reads from the start each time.
standard_error_capture::standard_error_capture() {
  char directory[MAX_PATH + 1];
  char name[MAX_PATH + 1];
  if (::GetTempPathA(sizeof directory, directory) == 0 ||
      ::GetTempFileNameA(directory, "pml", 0, name) == 0) {
    throw std::runtime_error("no temporary file for standard error");
  }
  // GetTempFileNameA with 0 has already created the file, so CREATE_ALWAYS opens and empties it;
  // the system deletes it once its last handle is closed.
  const HANDLE file =
      ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("no temporary file for standard error");
  std::fflush(stderr);
  saved_ = reinterpret_cast<std::intptr_t>(::GetStdHandle(STD_ERROR_HANDLE));
  capture_ = reinterpret_cast<std::intptr_t>(file);
  ::SetStdHandle(STD_ERROR_HANDLE, file);
  active_ = true;
}

void standard_error_capture::restore() noexcept {
  if (!active_) return;
  ::SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(saved_));
  active_ = false;
}

std::string standard_error_capture::text() {
  restore();
  const HANDLE file = reinterpret_cast<HANDLE>(capture_);
  std::string content;
  // The captured writes moved this handle's file position to the end, so reading has to start from
  // 0 again.
  if (::SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return content;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
  return content;
}

standard_error_capture::~standard_error_capture() {
  restore();
  ::CloseHandle(reinterpret_cast<HANDLE>(capture_));
}

#else

standard_error_capture::standard_error_capture() {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) throw std::runtime_error("no temporary file for standard error");
  // Bytes buffered before the capture must reach the old target, not the temporary file.
  std::fflush(stderr);
  saved_ = ::dup(STDERR_FILENO);
  capture_ = reinterpret_cast<std::intptr_t>(file);
  if (saved_ < 0 || ::dup2(::fileno(file), STDERR_FILENO) < 0) {
    std::fclose(file);
    throw std::runtime_error("standard error cannot be redirected");
  }
  active_ = true;
}

void standard_error_capture::restore() noexcept {
  if (!active_) return;
  // Bytes still buffered belong to the capture, so they go out before the descriptor is switched
  // back.
  std::fflush(stderr);
  ::dup2(static_cast<int>(saved_), STDERR_FILENO);
  ::close(static_cast<int>(saved_));
  active_ = false;
}

std::string standard_error_capture::text() {
  restore();
  std::FILE* file = reinterpret_cast<std::FILE*>(capture_);
  std::string content;
  // The duplicated descriptor shares its file offset with this stream, so after the writes it
  // stands at the end.
  std::rewind(file);
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
  return content;
}

standard_error_capture::~standard_error_capture() {
  restore();
  std::fclose(reinterpret_cast<std::FILE*>(capture_));
}

#endif

}  // namespace permalith::testing
