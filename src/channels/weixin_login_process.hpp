#pragma once

// The process behind one Weixin sign-in: the runtime tool's channel sign-in,
// run on this machine on a pseudo-terminal of its own (so it prints its QR
// code as for a person), or on a remote host through the system ssh. Its
// output is read while it arrives, a login URL is passed on as soon as it
// shows (also before its line ends), every line goes into the session, and
// the log tailer reads the runtime log beside it. The program never stops
// the sign-in and gives it no time limit.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channels/weixin_login_session.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "exec/remote_connection.hpp"
#include "exec/ssh_command_line.hpp"

namespace studio {

// The tool's arguments for the sign-in, in order.
std::vector<std::string> weixin_inline_login_args();

// `/bin/bash -lc LINE`, the line running the resolved local tool with these
// arguments after setting PATH to the search folders again (a login bash
// rebuilds it). Fails with the tool lookup's text.
Result<SpawnedProcessSpec> build_local_weixin_inline_login_process_spec(const std::vector<std::string>& args);

// How the process's output reaches us: one pseudo-terminal that carries both
// streams, or a pipe each for standard output and standard error (then its
// standard input is the null device).
enum class WeixinLoginOutput { terminal, pipes };

// Runs the process with TERM=xterm, NO_COLOR=1 and the tool's search path,
// feeds its output into the session until it has ended, and removes the
// spec's temporary files on every way out. Success for exit status 0; else
// "login process exited with code <code>" ("unknown" after a signal),
// "failed to start login process '<program>': <reason>" or
// "failed to wait for login process: <reason>".
Result<void> run_weixin_inline_login_process(const SpawnedProcessSpec& spec, WeixinLoginOutput output,
                                             const SharedWeixinInlineLoginSession& session);

// Starts the session's worker on a thread of its own that nobody joins: it
// builds the spec (remote with a connection record, else local), runs it and
// finalises the session with "Weixin login finished." or the error. The
// error is the system's reason when the thread cannot be started.
Result<void> spawn_weixin_inline_login_session(std::optional<RemoteTarnwickConnectionRequest> remote,
                                               SharedWeixinInlineLoginSession session);

// One output stream cut into the texts for the session: pieces of output go
// in as they are read; out come the login URL alone as soon as the pending
// text holds a new one, and every piece ended by a line feed or a carriage
// return, cleaned, when not empty. Unended text past 65,536 bytes is dropped.
// A URL that reaches the end of the output so far may still grow, so it waits
// for what follows it or for a pause; once sent, a longer form of it is not
// sent again.
class WeixinLoginOutputReader {
 public:
  static constexpr std::size_t kPendingLimit = 65536;

  std::vector<std::string> feed(std::string_view bytes);
  // The output has paused after what was fed: a new URL at its end is sent now.
  std::vector<std::string> paused();
  // The end of the stream: the unended rest, cleaned, when not empty.
  std::vector<std::string> finish();

 private:
  bool is_new_url(const std::optional<std::string>& url) const;

  Utf8StreamDecoder decoder_;
  std::string pending_;
  std::optional<std::string> last_url_;
};

}  // namespace studio
