// Compares the test host's CSV path with a reference file: the same rows and texts, and the same
// doubles to the last bit.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Gives nullopt only when the file cannot be opened; an empty file gives an empty vector. A
// newline at the very end adds no extra line.
std::optional<std::vector<std::string>> lines_of(const char* file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // Binary mode keeps the carriage return of a CRLF ending; dropping it lets a CRLF file match
    // an LF one.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The views point into the caller's text, which must outlive them. Empty fields are kept: "a,,b"
// gives "a", "" and "b", and an empty line gives one empty field.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

// The field as a number, when the whole of it is one.
std::optional<double> number(std::string_view field) {
  double value;
  const auto result = std::from_chars(field.data(), field.data() + field.size(), value);
  // from_chars stops at the first character it cannot use, so "1.5x" parses as 1.5; the pointer
  // check rejects it.
  if (result.ec != std::errc() || result.ptr != field.data() + field.size()) return std::nullopt;
  return value;
}

// Compares bits, not values: 0.0 and -0.0 differ, while two NaNs with the same bits match, the
// reverse of ==.
bool same_number(double reference, double actual) {
  return std::memcmp(&reference, &actual, sizeof reference) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: permalith-path-compare REFERENCE ACTUAL\n");
    return 2;
  }
  const auto reference = lines_of(argv[1]);
  const auto actual = lines_of(argv[2]);
  if (!reference || !actual) {
    std::fprintf(stderr, "cannot read %s\n", reference ? argv[2] : argv[1]);
    return 1;
  }
  // Equal line counts let one row index serve both files below.
  if (reference->size() != actual->size()) {
    std::fprintf(stderr, "%zu lines, the reference has %zu\n", actual->size(), reference->size());
    return 1;
  }
  const std::vector<std::string_view> header = fields_of((*reference)[0]);
  int differences = 0;
  for (std::size_t row = 0; row < reference->size(); ++row) {
    const auto expected_fields = fields_of((*reference)[row]);
    const auto actual_fields = fields_of((*actual)[row]);
    // Fields cannot be paired up here, so the whole row counts as one difference.
    if (expected_fields.size() != actual_fields.size()) {
      std::fprintf(stderr, "line %zu: %zu fields, the reference has %zu\n", row + 1, actual_fields.size(),
                   expected_fields.size());
      ++differences;
      continue;
    }
    for (std::size_t k = 0; k < expected_fields.size(); ++k) {
      const auto e = number(expected_fields[k]);
      const auto a = number(actual_fields[k]);
      // "0.50" matches "0.5" as numbers; if either side is not a number, the texts must be
      // identical.
      const bool same = e && a ? same_number(*e, *a) : expected_fields[k] == actual_fields[k];
      if (!same) {
        const std::string name(k < header.size() ? header[k] : "?");
        // The views are not null-terminated, hence the explicit lengths.
        std::fprintf(stderr, "line %zu, %s: %.*s, the reference has %.*s\n", row + 1, name.c_str(),
                     static_cast<int>(actual_fields[k].size()), actual_fields[k].data(),
                     static_cast<int>(expected_fields[k].size()), expected_fields[k].data());
        ++differences;
      }
    }
  }
  if (differences > 0) {
    std::fprintf(stderr, "%d fields differ from the reference\n", differences);
    return 1;
  }
  std::printf("%zu lines as the reference, bit for bit\n", reference->size());
  return 0;
}
