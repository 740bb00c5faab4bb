// Puts the output units back as a fresh load of the library has them, so that tests can run several
// cases in one process.
#pragma once

namespace permalith::io {

// Unit 1 connected to no file (a file it held stays open, its buffered bytes are dropped), unit 2
// on standard error.
void reset_units() noexcept;

}  // namespace permalith::io
