#pragma once

// One remote command on an SSH pseudo-terminal whose output is read while it
// runs and which takes typed input (remote sign-ins). The caller sets the
// channel up step by step, each step failing with the library's own text, so
// that it can say which step failed in its own words.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "exec/ssh_session.hpp"

namespace studio {

class SshCommandEnd;

class SshPtyStream {
 public:
  // A session channel on the (blocking) session, which must outlive it.
  static Result<SshPtyStream> open(SshSession& session);

  SshPtyStream(SshPtyStream&& other) noexcept;
  SshPtyStream& operator=(SshPtyStream&&) = delete;
  SshPtyStream(const SshPtyStream&) = delete;
  SshPtyStream& operator=(const SshPtyStream&) = delete;
  ~SshPtyStream();  // frees the channel (in blocking mode)

  // Error output arrives merged into the output.
  Result<void> merge_error_output();
  Result<void> request_pty(std::string_view term, std::uint16_t columns, std::uint16_t rows);
  // A line holding a NUL byte is refused with nul_byte_text(), unsent.
  Result<void> exec(std::string_view command_line);

  // While non-blocking, reads never wait (and are not bounded by the
  // session's time limit); everything else still waits, within that limit.
  void set_non_blocking(bool non_blocking);

  // At most `size` bytes of output; 0 when none are waiting (see at_eof).
  Result<std::size_t> read_some(char* buffer, std::size_t size);
  // The same for the error output of a channel without a pseudo-terminal.
  Result<std::size_t> read_some_stderr(char* buffer, std::size_t size);
  // The command's output has ended and every byte of it has been read.
  bool at_eof() const;

  // Sends every byte as typed input.
  Result<void> write_all(std::string_view bytes);

  // After the end of the output: waits for the remote side to close the
  // channel, then its exit status, absent when a signal ended the command.
  Result<void> wait_closed();
  Result<std::optional<int>> exit_status();

 private:
  SshPtyStream(SshSession& session, ssh_channel_struct* channel, std::unique_ptr<SshCommandEnd> end);

  SshSession* session_;
  ssh_channel_struct* channel_;
  std::unique_ptr<SshCommandEnd> end_;
  bool non_blocking_ = false;
  bool merged_ = false;
};

}  // namespace studio
