#pragma once

// A local program on a pseudo-terminal of its own, for interactive tools that
// print colour, draw prompts and read typed answers only when they see a
// terminal (sign-ins). Its standard input, output and error are the terminal,
// so what it prints arrives as one stream, and what we write is what a person
// would type (the terminal echoes it, and turns a carriage return into the end
// of a line).

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace studio {

struct PtyWindowSize {
  std::uint16_t columns = 0;
  std::uint16_t rows = 0;
};

struct PtyProcessSpec {
  std::string program;  // a path, or a name looked up on the child's own PATH
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // set on top of the inherited environment
  std::optional<PtyWindowSize> window;                   // absent: the terminal reports 0 x 0
};

// How the program ended: its exit code, absent when a signal ended it.
struct PtyProcessExit {
  std::optional<int> exit_code;
};

// A handle on the running program; copies share it, so one thread can read
// the output while another writes input and watches for the end. The
// terminal closes when the last copy goes.
class PtyProcess {
 public:
  // Errors are the system's reason, such as "No such file or directory (os error 2)".
  static Result<PtyProcess> start(const PtyProcessSpec& spec);

  pid_t pid() const;

  // Waits for output and reads at most `size` bytes of it. 0 means the output
  // has ended: the terminal has closed, or the program has ended and nothing
  // more arrived for a moment (a process it left behind may hold the terminal
  // open indefinitely).
  Result<std::size_t> read(char* buffer, std::size_t size) const;

  // Whether output is there to read now or comes within `limit` (the end of
  // the output counts too).
  Result<bool> output_within(std::chrono::milliseconds limit) const;

  // Writes every byte as typed input.
  Result<void> write_all(std::string_view bytes) const;

  // The end of the program once it has ended, without waiting.
  Result<std::optional<PtyProcessExit>> try_wait() const;
  Result<PtyProcessExit> wait() const;

 private:
  struct State;
  explicit PtyProcess(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace studio
