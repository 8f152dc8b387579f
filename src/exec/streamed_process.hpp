#pragma once

// A local program whose output is read while it runs: standard output and
// standard error each arrive on a pipe of their own, which the caller hands to
// reader threads, and the caller waits for the end separately. Used where
// script output becomes events line by line.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace studio {

// The reading end of a pipe, closed when the object goes.
class PipeReadEnd {
 public:
  PipeReadEnd() = default;
  explicit PipeReadEnd(int fd) : fd_(fd) {}
  PipeReadEnd(PipeReadEnd&& other) noexcept;
  PipeReadEnd& operator=(PipeReadEnd&& other) noexcept;
  PipeReadEnd(const PipeReadEnd&) = delete;
  PipeReadEnd& operator=(const PipeReadEnd&) = delete;
  ~PipeReadEnd();

  int fd() const { return fd_; }
  void close();

 private:
  int fd_ = -1;
};

struct StreamedProcessSpec {
  std::string program;  // a path, or a name looked up on the child's own PATH
  std::vector<std::string> args;
  std::filesystem::path working_dir;                     // empty: ours
  std::vector<std::pair<std::string, std::string>> env;  // set on top of the inherited environment
  // The application's own standard input, or the null device for a program
  // that must not read it (reads then see the end of input at once).
  bool null_input = false;
};

// A started program.
struct StreamedProcess {
  pid_t pid = -1;
  PipeReadEnd stdout_pipe;
  PipeReadEnd stderr_pipe;
};

// Errors are the system's reason, such as "No such file or directory (os error 2)".
Result<StreamedProcess> start_streamed_process(const StreamedProcessSpec& spec);

// Waits for the program's end: its exit code, absent when a signal ended it.
// The error is the system's reason.
Result<std::optional<int>> wait_streamed_process(pid_t pid);

// Reads a pipe one line at a time through a buffer of 8192 bytes. A line is
// everything up to and including a line feed (it may be longer than the
// buffer); what follows the last line feed is a line of its own at the end.
class PipeLineReader {
 public:
  explicit PipeLineReader(int fd) : fd_(fd) {}

  // The next line with its line feed, absent at the end of the stream; the
  // error is the system's reason for a failed read.
  Result<std::optional<std::string>> next_line();

 private:
  int fd_;
  char buffer_[8192];
  std::size_t start_ = 0, end_ = 0;
  bool ended_ = false;
};

}  // namespace studio
