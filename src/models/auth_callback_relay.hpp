#pragma once

// The one-shot callback relay of a remote browser sign-in. The provider sends
// the browser to a callback address on the loopback interface of the machine
// the browser runs on, which is this one, while the sign-in waits on the
// remote host. The relay takes that one browser request on 127.0.0.1, answers
// it with a short page and types the callback address into the remote sign-in
// through the session's input channel, as the user could paste it.

#include <cstdint>
#include <string>

#include "core/channel.hpp"
#include "models/auth_login_session_state.hpp"

namespace studio {

inline constexpr std::uint16_t kDefaultOAuthCallbackPort = 1455;

// Starts the relay on its own thread and returns at once; port 0 starts
// nothing. The relay ends after one browser connection or when it cannot
// bind, accept or read; until a connection arrives it keeps the port.
// Each of those outcomes is told in the session's log.
void start_local_oauth_callback_listener(std::uint16_t port, Sender<std::string> input,
                                         SharedModelAuthLoginSession session);

}  // namespace studio
