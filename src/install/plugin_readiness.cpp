/*
 * Judges one plugin by searching the text of the runtime's plugin list. The checks run in a fixed
 * order: the id must appear, then the list must show no load failure, and only then is a row's
 * state read.
 */
#include "install/plugin_readiness.hpp"

#include <string>
#include <vector>

#include "core/text.hpp"
#include "exec/local_command.hpp"
#include "exec/output_text.hpp"

namespace studio {

namespace {

// Changes only the letters A to Z, so the bytes of other UTF-8 characters stay as they are and the
// locale plays no part.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Gives at least one line, even for empty text; "a\n" gives "a" and an empty line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

Result<void> validate_local_tarnwick_plugin_ready(std::string_view plugin_id) {
  const std::string id = trimmed(plugin_id);
  if (id.empty()) return {};
  const std::string id_lower = ascii_lower(id);

  auto listed = run_tarnwick_command({"plugins", "list"});
  if (!listed) return fail(listed.error());
  const std::string text = clean_tarnwick_output_text(*listed);
  const std::string text_lower = ascii_lower(text);
  const std::vector<std::string> lines = split_lines(text);

  std::vector<std::string> rows;
  for (const auto& line : lines)
    if (contains(ascii_lower(line), id_lower)) rows.push_back(line);
  if (rows.empty())
    return fail("Tarnwick plugin '" + bounded_text(id) + "' is not installed or has not been discovered yet.");

  // A load failure anywhere in the list counts: a broken plugin can keep the others from loading.
  if (contains(text_lower, "failed to load") || (contains(text_lower, "status") && contains(text_lower, "error"))) {
    // Gathers the plugin's own rows and the lines that explain a failure, in list order, since an
    // explaining line need not name the plugin.
    std::string collected;
    for (const auto& line : lines) {
      const std::string lower = ascii_lower(line);
      if (contains(lower, id_lower) || contains(lower, "failed to load") || contains(lower, "cannot find module") ||
          contains(lower, "require stack") || contains(lower, "unsupported channel")) {
        if (!collected.empty()) collected += '\n';
        collected += line;
      }
    }
    return fail("Tarnwick plugin '" + bounded_text(id) + "' failed to load:\n" + bounded_text(collected));
  }

  // One row with either word is enough. This has to follow the failure check, or a row that says
  // "loaded" would hide a failure elsewhere in the list.
  for (const auto& row : rows) {
    const std::string lower = ascii_lower(row);
    if (contains(lower, "loaded") || contains(lower, "disabled")) return {};
  }
  return fail("Tarnwick plugin '" + bounded_text(id) + "' was found, but its load state could not be confirmed.");
}

}  // namespace studio
