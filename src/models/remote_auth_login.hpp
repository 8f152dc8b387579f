#pragma once

// The runtime's sign-in subcommands run on a remote host for a session: over
// an SSH pseudo-terminal whose output streams into the session line by line,
// with typed input from the session's input channel.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/channel.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"
#include "models/auth_login_session_state.hpp"

namespace studio {

// Runs "TERM=dumb NO_COLOR=1 bash -lc '<command>'" on a 240 x 80 xterm
// pseudo-terminal. Every output line goes to the session; every text from
// `input` is typed followed by a carriage return. Success for exit status 0,
// else "remote auth login failed (exit code: <status>)".
Result<void> stream_remote_model_auth_login(const RemoteTarnwickConnectionRequest& connection,
                                            std::string_view command_text, SharedModelAuthLoginSession session,
                                            std::optional<Receiver<std::string>> input);

// The browser sign-in on a remote host: first ends stale runtime processes
// that listen on `port_to_free` there (the sign-in's callback port), then marks
// the session running and streams the sign-in with the session's input.
Result<void> run_remote_model_auth_login_with_local_tunnel(const RemoteTarnwickConnectionRequest& connection,
                                                           std::string_view command_text,
                                                           std::optional<std::uint16_t> port_to_free,
                                                           SharedModelAuthLoginSession session,
                                                           Receiver<std::string> input);

}  // namespace studio
