// The JSON5 reader on arbitrary bytes: it never crashes; what it reads is
// valid UTF-8 throughout and reads back the same after writing; refusals name
// a line and column; and strict JSON within the nesting limit reads to the
// JSON reader's value.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json5.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = studio::parse_json5(text);
  if (value) {
    const std::string written = value->dump();  // throws, and so fails, on invalid UTF-8
    auto again = studio::parse_json5(written);
    if (!again || again->dump() != written) std::abort();
  } else if (value.error().find(" at line ") == std::string::npos) {
    std::abort();
  }
  // The JSON reader takes a NUL byte for the end of its input; JSON5 does not.
  if (text.find('\0') != std::string_view::npos) return 0;
  const studio::json strict = studio::json::parse(text, nullptr, false);
  // Past the nesting limit the JSON5 reader refuses what the JSON reader takes.
  if (strict.is_discarded() || !studio::json_nests_within(strict)) return 0;
  if (!value || *value != strict) std::abort();
  return 0;
}
