// Puts the task call back as a fresh load of the library has it, so that a test program can make
// several first calls in one process.
#pragma once

namespace permalith {

// The next user_mod call is a first call again: it opens the log and writes its header. Pair it
// with io::reset_units(), which disconnects the log that the earlier first call opened.
void reset_first_call() noexcept;

}  // namespace permalith
