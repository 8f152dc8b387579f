#pragma once

// Running one local program to its end and collecting what it printed.

#include <spawn.h>

#include <chrono>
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
  // The ChildProcessSpec's stdout_limit was passed: reading stopped there and the process
  // was killed, so exit_code and the rest of its output say nothing.
  bool stdout_cut = false;

  bool success() const { return exit_code == 0; }
};

enum class ChildStreams {
  captured,   // standard input /dev/null (reads see end of input at once) or the spec's input, output and error captured
  inherited,  // all three are the application's own
};

struct ChildProcessSpec {
  std::string program;  // a path, or a name looked up on the child's own PATH
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // set on top of the inherited environment
  ChildStreams streams = ChildStreams::captured;
  // Captured streams only: written to standard input (while the output is
  // read), which is then closed. Text that must stay out of the process
  // list (keys, tokens) travels this way rather than in the arguments.
  std::optional<std::string> input;
  // Captured streams only: more standard output than this many bytes is not
  // read; the process is killed instead (see RawProcessResult::stdout_cut).
  std::optional<std::size_t> stdout_limit;
};

// Starts the program and waits for its end, without a time limit, reading
// both output streams together so a child that fills one never stalls. Fails
// only when the program cannot be started: the system's reason, or
// ChildExec::prepare's refusal.
Result<RawProcessResult> run_child_process(const ChildProcessSpec& spec);

// One program ready for exec: the path its own PATH finds, and argv and envp
// (the inherited environment with the overrides set on top).
class ChildExec {
 public:
  // The error is the system's reason, such as "No such file or directory (os error 2)",
  // or nul_byte_text() when the program, an argument or an environment entry
  // holds a NUL byte (every local run comes through here).
  static Result<ChildExec> prepare(const std::string& program, const std::vector<std::string>& args,
                                   const std::vector<std::pair<std::string, std::string>>& env);

  const char* path() const { return path_.c_str(); }
  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  ChildExec() = default;
  std::string path_;
  // argv_ and envp_ point into these; moving a vector keeps its elements in place.
  std::vector<std::string> words_;
  std::vector<std::string> environment_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// posix_spawn's file actions and attributes, for a child that starts with no
// blocked signals and SIGPIPE at its default, whatever the calling thread or
// the window toolkit changed.
class ChildSpawnSetup {
 public:
  ChildSpawnSetup();
  ~ChildSpawnSetup();
  ChildSpawnSetup(const ChildSpawnSetup&) = delete;
  ChildSpawnSetup& operator=(const ChildSpawnSetup&) = delete;

  posix_spawn_file_actions_t* actions() { return &actions_; }
  // Starts the program; its process id, or the system's reason.
  Result<pid_t> spawn(const ChildExec& exec);

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Whether something can be read from `fd` now or within `limit` (the end of
// the output counts too). The error is the system's reason.
Result<bool> readable_within(int fd, std::chrono::milliseconds limit);

// The exit-code text of a process that a signal ended.
std::string unknown_exit_code_text();

// The exit code in decimal, or unknown_exit_code_text().
std::string exit_code_text(const std::optional<int>& exit_code);

}  // namespace studio
