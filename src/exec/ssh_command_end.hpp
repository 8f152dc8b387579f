#pragma once

// What the host reports at the end of a command on a channel. The library
// keeps the exit status but hands the ending signal only to a callback, so it
// is caught as it arrives. Only src/exec includes this (it needs the library).

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "exec/ssh_session.hpp"

namespace studio {

// What a wait that outlasts the session's limit answers.
inline constexpr std::string_view kSshTimedOut = "Timed out waiting on socket";

class SshCommandEnd {
 public:
  SshCommandEnd() = default;
  SshCommandEnd(const SshCommandEnd&) = delete;  // the channel holds its address
  SshCommandEnd& operator=(const SshCommandEnd&) = delete;

  // Starts listening on `channel`; this object must outlive it.
  void watch(ssh_channel channel) {
    callbacks_.userdata = this;
    callbacks_.channel_exit_signal_function = [](ssh_session, ssh_channel, const char* name, int, const char*,
                                                 const char*, void* self) {
      static_cast<SshCommandEnd*>(self)->signal_ = name ? name : "";
    };
    ssh_callbacks_init(&callbacks_);
    ssh_set_channel_callbacks(channel, &callbacks_);
  }
  const std::optional<std::string>& signal() const { return signal_; }

  // Waits in blocking mode, within the session's limit, for the command's
  // status, its signal or the channel's close; the status, -1 for none.
  Result<int> wait(SshSession& session, ssh_channel channel) const {
    int status = ssh_channel_get_exit_status(channel);
    if (signal_) return -1;
    if (status == -1 && !ssh_channel_is_closed(channel))
      return fail(ssh_is_connected(session.raw()) ? std::string(kSshTimedOut) : session.last_error_text());
    return status;
  }

 private:
  ssh_channel_callbacks_struct callbacks_{};
  std::optional<std::string> signal_;
};

// A session channel opened on the (blocking) session, watched by `end`;
// the library's text when it cannot be opened.
inline Result<ssh_channel> open_ssh_channel(SshSession& session, SshCommandEnd& end) {
  ssh_channel channel = ssh_channel_new(session.raw());
  if (!channel) return fail(session.last_error_text());
  end.watch(channel);
  if (ssh_channel_open_session(channel) != SSH_OK) {
    std::string text = session.last_error_text();
    ssh_channel_free(channel);  // never opened: nothing to close with the host
    return fail(std::move(text));
  }
  return channel;
}

}  // namespace studio
