// Captures what the process writes to its standard error, at the level of the system's handle, so
// that writes which bypass the C and C++ streams are caught too.
#pragma once

#include <cstdint>
#include <string>

namespace permalith::testing {

class standard_error_capture {
 public:
  // Standard error goes to a temporary file from here on.
  standard_error_capture();
  // Gives standard error back, if text() has not.
  ~standard_error_capture();
  standard_error_capture(const standard_error_capture&) = delete;
  standard_error_capture& operator=(const standard_error_capture&) = delete;

  // Gives standard error back and returns every byte written to it since the capture began.
  std::string text();

 private:
  void restore() noexcept;
  std::intptr_t saved_ = -1;
  std::intptr_t capture_ = -1;
  bool active_ = false;
};

}  // namespace permalith::testing
