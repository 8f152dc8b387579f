/*
 * Turns raw program output into plain lines. Process bytes are decoded and trimmed per stream,
 * merged, and then cleaned in a single pass that removes escape sequences and blank lines. The
 * functions keep no state and return strings of their own, so callers may drop their input
 * afterwards.
 */
#include "exec/output_text.hpp"

#include <array>
#include <cstring>

#include "core/text.hpp"

namespace studio {

namespace {

constexpr char kEscape = '\x1b';

// Bytes that end a run of plain text while cleaning.
constexpr std::array<bool, 256> special_bytes = [] {
  std::array<bool, 256> table{};
  table['\x1b'] = table['\r'] = table['\n'] = true;
  return table;
}();

}  // namespace

std::string strip_ansi_codes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    // Jumps from escape to escape and copies the text between them whole: "\x1b[31mred\x1b[0m"
    // gives "red".
    const void* found = std::memchr(p, kEscape, static_cast<std::size_t>(end - p));
    const char* escape = found ? static_cast<const char*>(found) : end;
    out.append(p, escape);
    if (escape == end) break;
    p = escape + 1;
    // Bytes stand for characters here: the escape, "[" and every final
    // character are ASCII, and no byte of a longer character lies in 64..126.
    if (p < end && *p == '[') {
      ++p;
      while (p < end && !(*p >= 64 && *p <= 126)) ++p;
      if (p < end) ++p;
    }
  }
  return out;
}

// One pass doing what strip_ansi_codes and the line splitting would do in
// turn: each line is written in place, then trimmed, and dropped when empty.
std::string clean_tarnwick_output_text(std::string_view text) {
  // Each line written ends in a line feed that takes the place of a break already read, except the
  // last, which may have had none. Hence one byte more than the input: "ab" needs three while it
  // is being built.
  std::string out(text.size() + 1, '\0');
  char* const base = out.data();
  char* w = base;
  char* line = base;
  auto finish_line = [&] {
    const std::string_view kept = trim(std::string_view(line, static_cast<std::size_t>(w - line)));
    if (kept.empty()) {
      // Going back to the line's start lets the next line overwrite the blank one.
      w = line;
      return;
    }
    // The trimmed text lies in the same buffer and may overlap its new place, which memmove allows
    // and memcpy does not.
    if (kept.data() != line) std::memmove(line, kept.data(), kept.size());
    w = line + kept.size();
    *w++ = '\n';
    line = w;
  };
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    // Without the cast, bytes from 128 up would give a negative index where char is signed.
    const char* run = p;
    while (p < end && !special_bytes[static_cast<unsigned char>(*p)]) ++p;
    std::memcpy(w, run, static_cast<std::size_t>(p - run));
    w += p - run;
    if (p == end) break;
    const char c = *p++;
    if (c != kEscape) {
      // Both break characters end a line, so "10%\r20%\r\n" gives "10%" and "20%"; the empty line
      // between the last two is dropped.
      finish_line();
    } else if (p < end && *p == '[') {
      ++p;
      while (p < end && !(*p >= 64 && *p <= 126)) ++p;
      if (p < end) ++p;
    }
  }
  // Text after the last break has not been finished yet.
  finish_line();
  if (w > base) --w;  // the line feed after the last line
  out.resize(static_cast<std::size_t>(w - base));
  return out;
}

// Only line feeds split here, so a carriage return in the middle of a line stays in it.
std::vector<std::string> collect_trimmed_non_empty_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t stop = text.find('\n', start);
    if (stop == std::string_view::npos) stop = text.size();
    std::string_view line = trim(text.substr(start, stop - start));
    if (!line.empty()) lines.emplace_back(line);
    start = stop + 1;
  }
  return lines;
}

// The joining line feed is added even when the first text already ends in one, which leaves a
// blank line between them.
std::string merge_command_output(std::string_view stdout_text, std::string_view stderr_text) {
  if (!stdout_text.empty() && !stderr_text.empty()) {
    std::string out;
    out.reserve(stdout_text.size() + 1 + stderr_text.size());
    out.append(stdout_text).append("\n").append(stderr_text);
    return out;
  }
  return std::string(stdout_text.empty() ? stderr_text : stdout_text);
}

std::string merge_process_output_bytes(std::string stdout_bytes, std::string stderr_bytes) {
  // The decoded strings need names of their own, because the trimmed views passed on point into
  // them.
  const std::string out = decode_utf8_lossy(std::move(stdout_bytes));
  const std::string err = decode_utf8_lossy(std::move(stderr_bytes));
  return merge_command_output(trim(out), trim(err));
}

std::string clean_merged_output(std::string stdout_bytes, std::string stderr_bytes) {
  return clean_tarnwick_output_text(merge_process_output_bytes(std::move(stdout_bytes), std::move(stderr_bytes)));
}

std::optional<std::string> non_empty_string(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view kept = trim(*text);
  if (kept.empty()) return std::nullopt;
  return std::string(kept);
}

}  // namespace studio
