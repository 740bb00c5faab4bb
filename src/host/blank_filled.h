// Texts in blank-filled character buffers, as the host passes them and the labels return them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace permalith {

// The text without its trailing blanks.
inline std::string_view without_trailing_blanks(std::string_view text) noexcept {
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

// The text of a buffer of that length without its trailing blanks; empty for no buffer or a length
// of 0 or less.
inline std::string_view without_trailing_blanks(const char* text, std::int64_t length) noexcept {
  if (text == nullptr || length <= 0) return {};
  return without_trailing_blanks(std::string_view(text, static_cast<std::size_t>(length)));
}

}  // namespace permalith
