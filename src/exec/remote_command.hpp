#pragma once

// Running commands on a signed-in SSH session. Output is collected whole;
// callers judge the exit status themselves.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "exec/remote_connection.hpp"
#include "exec/ssh_session.hpp"

namespace studio {

struct SshCapture {
  std::string stdout_text;  // whole stream, as received
  std::string stderr_text;  // whole stream; always empty for the pseudo-terminal form
  // The status the server reported; -1 when a signal ended the command, since
  // the server then reports none and a missing status must never read as success.
  std::int32_t exit_status = 0;
  std::optional<std::string> exit_signal;  // e.g. "TERM"
  // The bounded form stopped reading: the command printed more than its
  // limit, and its channel was closed without a status (exit_status -1).
  bool stdout_cut = false;
};

// "unknown" after a signal, else the status in decimal: for "(exit code: ...)" texts.
std::string remote_exit_code_text(const SshCapture& capture);

// "<prefix> (exit code: <code>): <error output>", the error output trimmed,
// or "<prefix> (exit code: <code>)" when it is empty.
std::string remote_exit_failure_text(std::string_view prefix, const SshCapture& capture);

// Runs one line through the remote account's shell, without a pseudo-terminal
// and without input. Both streams must be valid UTF-8. A line holding a NUL
// byte is refused before anything is sent ("failed to run remote command: "
// and nul_byte_text()); so are the lines of the forms below.
Result<SshCapture> ssh_exec_capture(SshSession& session, std::string_view command_line);

// The same, reading at most `stdout_limit` bytes of standard output: past
// that the channel is closed and the capture marked stdout_cut.
Result<SshCapture> ssh_exec_capture_bounded(SshSession& session, std::string_view command_line,
                                            std::size_t stdout_limit);

// The same, with `input` on the command's standard input, followed by end of
// input. Text that must not show in the host's process list (keys, tokens)
// travels this way rather than in the command line.
Result<SshCapture> ssh_exec_capture_with_input(SshSession& session, std::string_view command_line,
                                               std::string_view input);

// Runs the command under "TERM=dumb NO_COLOR=1 bash -lc '...'" with a
// pseudo-terminal (xterm, 240x80); error output arrives merged into the output.
Result<SshCapture> ssh_exec_bash_pty_capture(SshSession& session, std::string_view command);

// "tarnwick" with every argument single-quoted; the cleaned output, or an error
// text naming the exit code and the output.
Result<std::string> run_remote_tarnwick_command_owned(SshSession& session, std::vector<std::string> args);

// The remote account's $HOME, over a session of its own (40 s).
Result<std::string> resolve_remote_home_dir(const RemoteTarnwickConnectionRequest& connection);

}  // namespace studio
