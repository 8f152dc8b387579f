// The scan for JSON in tool output, and output cleaning, on arbitrary bytes:
// no crash, and the same answers as the plain definitions (the scan tries
// the JSON reader at every bracket; cleaning strips sequences, then splits
// and trims lines).

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "exec/output_json.hpp"
#include "exec/output_text.hpp"

namespace {

using studio::json;

// Builds a tree from the JSON reader's events. A callback that returns false stops the parse, so
// nesting past the limit is refused while reading, not after a deep tree has been built.
class DepthLimitedBuilder {
 public:
  json root;
  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(json::number_integer_t v) { return put(v); }
  bool number_unsigned(json::number_unsigned_t v) { return put(v); }
  bool number_float(json::number_float_t v, const json::string_t&) { return put(v); }
  bool string(json::string_t& v) { return put(v); }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool key(json::string_t& k) {
    key_ = k;
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

 private:
  // The open containers, outermost first, as pointers into root. They stay valid because only the
  // innermost one gains children, so an array never reallocates while one of its elements is open.
  std::vector<json*> stack_;
  std::string key_;
  // Stores the value as root, as the next array element or under the last key read, and returns
  // its address so that open() can push it. A repeated key overwrites: {"a":1,"a":2} leaves 2.
  json* place(json v) {
    if (stack_.empty()) return &(root = std::move(v));
    json* top = stack_.back();
    if (top->is_array()) return &top->emplace_back(std::move(v));
    return &((*top)[key_] = std::move(v));
  }
  bool put(json v) {
    place(std::move(v));
    return true;
  }
  bool open(json v) {
    // 128 nested arrays are read; the bracket that would open the 129th fails.
    if (stack_.size() >= 128) return false;
    stack_.push_back(place(std::move(v)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
};

// With strict the range must hold one value and nothing more; without it, reading stops after the
// first value, so "[1] x" gives [1].
std::optional<json> read_at(const char* first, const char* last, bool strict) {
  DepthLimitedBuilder builder;
  if (!json::sax_parse(first, last, &builder, json::input_format_t::json, strict)) return std::nullopt;
  return builder.root;
}

studio::Result<json> plain_scan(std::string_view text) {
  const std::string_view trimmed = studio::trim(text);
  if (trimmed.empty()) return studio::fail("Tarnwick command returned empty output");
  const char* first = trimmed.data();
  const char* last = first + trimmed.size();
  // A NUL byte is the JSON reader's end of input, so a text holding one is not one whole value.
  if (trimmed.find('\0') == std::string_view::npos)
    if (auto whole = read_at(first, last, true)) return *whole;
  // A failed bracket moves the scan on by one byte, so brackets inside it get their turn: 129
  // nested arrays fail at the first bracket and give the inner 128 from the second.
  for (const char* p = first; p < last; ++p)
    if (*p == '{' || *p == '[')
      if (auto value = read_at(p, last, false)) return *value;
  return studio::fail("failed to parse JSON from Tarnwick output");
}

std::string plain_clean(std::string_view text) {
  std::string stripped = studio::strip_ansi_codes(text);
  for (char& c : stripped)
    if (c == '\r') c = '\n';
  std::string out;
  for (const auto& line : studio::collect_trimmed_non_empty_lines(stripped)) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = studio::decode_utf8_lossy(std::string(reinterpret_cast<const char*>(data), size));

  auto value = studio::parse_json_prefix_from_output(text);
  auto expected = plain_scan(text);
  if (value.has_value() != expected.has_value()) std::abort();
  if (value) {
    // Equality alone takes 1 and 1.0 for the same number; the written forms tell them apart.
    if (*value != *expected || value->dump() != expected->dump()) std::abort();
    for (const char* pointer : {"", "/0", "/a", "/usage/updatedAt"}) (void)studio::get_json_u64(*value, pointer);
  } else if (value.error() != expected.error()) {
    std::abort();
  }

  const std::string cleaned = studio::clean_tarnwick_output_text(text);
  if (cleaned != plain_clean(text)) std::abort();
  // Cleaning text that is already clean must change nothing.
  if (studio::clean_tarnwick_output_text(cleaned) != cleaned) std::abort();
  return 0;
}
