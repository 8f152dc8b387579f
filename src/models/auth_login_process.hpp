#pragma once

// The runtime's sign-in subcommands run on this machine for a session. The
// tool only talks to a terminal, so each runs under a login bash on a
// pseudo-terminal of its own, and every line it prints goes to the session.

#include <string>
#include <string_view>

#include "core/channel.hpp"
#include "core/result.hpp"
#include "exec/ssh_command_line.hpp"
#include "models/auth_login_session_state.hpp"

namespace studio {

// `/bin/bash -lc LINE` for run_model_auth_login_process, the line first
// setting PATH to ours again (a login bash would replace it).
SpawnedProcessSpec build_local_model_auth_login_process_spec(std::string_view command_line);

// The browser sign-in: runs the process on a terminal with TERM=xterm and
// NO_COLOR=1 (PATH as inherited), feeds each cleaned output line to the
// session, and types each text from `input` followed by a carriage return.
// Returns once the process has ended: success for exit status 0, else
// "model auth login process exited with code <code>" ("unknown" after a signal).
Result<void> run_model_auth_login_process(SpawnedProcessSpec spec, SharedModelAuthLoginSession session,
                                          Receiver<std::string> input);

// The device-code sign-in: runs the line on a 180 x 50 terminal with
// TERM=xterm-256color, NO_COLOR=1 and the tool's search path, feeding each
// output line to the session; it takes no input. Success for exit status 0,
// else "local auth login failed (exit code: <code>)".
Result<void> stream_local_model_auth_login(std::string_view command_line, SharedModelAuthLoginSession session);

}  // namespace studio
