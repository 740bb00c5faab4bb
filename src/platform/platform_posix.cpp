// The operating-system layer on POSIX systems.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace permalith::platform {

bool probe_file(const char* name) noexcept {
  // Without O_TRUNC an existing file is opened with its contents intact. O_CLOEXEC keeps the
  // descriptor out of programs started by exec.
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return ::unlink(name) == 0;
}

file create_output_file(const char* name) noexcept {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd < 0 ? no_file : file{fd};
}

namespace {
bool write_all(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    // write may accept fewer bytes than asked: if 60 of 100 are taken, data moves on by 60 and the
    // loop asks for the other 40.
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      // A signal that arrives before any byte is written is no failure, so the same bytes are
      // tried again.
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}
}  // namespace

bool write_file(file f, const char* data, std::size_t size) noexcept {
  // no_file holds -1, so a failed create_output_file can be passed on here and gives false.
  if (f.handle < 0) return false;
  return write_all(static_cast<int>(f.handle), data, size);
}

bool write_standard_error(const char* data, std::size_t size) noexcept {
  return write_all(STDERR_FILENO, data, size);
}

// RTLD_NOW resolves the library's undefined functions here, so that a missing one makes the load
// fail instead of a later call. RTLD_LOCAL keeps its symbols from serving libraries loaded
// afterwards.
void* load_library(const char* name) noexcept { return ::dlopen(name, RTLD_NOW | RTLD_LOCAL); }

void* find_entry(void* library, const char* name) noexcept {
  // dlsym can take a null handle as a request to search the global symbols, and would then find a
  // name in some other library.
  if (library == nullptr) return nullptr;
  return ::dlsym(library, name);
}

time_of_day local_time_of_day() noexcept {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  tm local{};
  const time_t seconds = now.tv_sec;
  ::localtime_r(&seconds, &local);
  // tv_usec runs from 0 to 999999, so the division cuts to whole milliseconds: 123987 gives 123.
  return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_usec / 1000)};
}

}  // namespace permalith::platform
