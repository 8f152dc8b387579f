#pragma once

// Running one local program to its end and collecting what it printed.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace studio {

// What a finished process left: its exit code (absent when a signal ended it)
// and the bytes of its two output streams as they came.
struct RawProcessResult {
  std::optional<int> exit_code;
  std::string stdout_bytes;
  std::string stderr_bytes;

  bool success() const { return exit_code == 0; }
};

enum class ChildStreams {
  captured,   // standard input /dev/null (reads see end of input at once), output and error captured
  inherited,  // all three are the application's own
};

struct ChildProcessSpec {
  std::string program;  // a path, or a name looked up on the child's own PATH
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // set on top of the inherited environment
  ChildStreams streams = ChildStreams::captured;
};

// Starts the program and waits for its end, without a time limit, reading
// both output streams together so a child that fills one never stalls. Fails
// only when the program cannot be started, with the system's reason, such as
// "No such file or directory (os error 2)".
Result<RawProcessResult> run_child_process(const ChildProcessSpec& spec);

// The environment of a child: ours, with `overrides` set on top, as
// NAME=VALUE entries.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& overrides);

// The program as the child's own PATH (from `environment`) finds it, as
// execvp would; the error is the system's reason.
Result<std::string> resolve_child_program(const std::string& program, const std::vector<std::string>& environment);

// The exit-code text of a process that a signal ended.
std::string unknown_exit_code_text();

// The exit code in decimal, or unknown_exit_code_text().
std::string exit_code_text(const std::optional<int>& exit_code);

}  // namespace studio
