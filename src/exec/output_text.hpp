#pragma once

// Turning what programs print for people into text the back end can read:
// terminal colour sequences removed, progress lines split, blank lines
// dropped, the two output streams merged.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace studio {

// Drops each escape character; after one followed by "[", also everything up
// to and including the sequence's final character (codes 64 to 126), or the
// rest of the text when none follows. Other control characters stay.
std::string strip_ansi_codes(std::string_view text);

// strip_ansi_codes, every carriage return taken as a line break, each line
// trimmed, empty lines left out, the rest joined with line feeds.
std::string clean_tarnwick_output_text(std::string_view text);

// The lines (split at line feeds), each trimmed, the empty ones left out.
std::vector<std::string> collect_trimmed_non_empty_lines(std::string_view text);

// Both texts non-empty: standard output, a line feed, standard error (nothing
// trimmed); otherwise whichever is non-empty.
std::string merge_command_output(std::string_view stdout_text, std::string_view stderr_text);

// Each stream decoded (invalid UTF-8 replaced) and trimmed, the non-empty ones
// joined with a line feed, standard output first.
std::string merge_process_output_bytes(std::string stdout_bytes, std::string stderr_bytes);

// merge_process_output_bytes, then clean_tarnwick_output_text: what a tool's
// run printed, as it is shown to the user.
std::string clean_merged_output(std::string stdout_bytes, std::string stderr_bytes);

// A present text trimmed, absent when nothing is left.
std::optional<std::string> non_empty_string(const std::optional<std::string>& text);

}  // namespace studio
