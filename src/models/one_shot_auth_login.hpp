#pragma once

// Signing the runtime in to a model provider in one go: the sign-in runs once
// and the command answers with its outcome. When the sign-in needs a person
// at a terminal (the local tool cannot start or asks for one, or a remote
// sign-in wants its callback port forwarded here) it goes to a Terminal window
// instead, and the command answers once the window is open.

#include <string>

#include "config/security_repair.hpp"
#include "core/result.hpp"
#include "models/auth_login_command.hpp"

namespace studio {

// success, message, output: the same record as the security repair's answer.
using RunModelAuthLoginResponse = RepairTarnwickSecurityResponse;

Result<RunModelAuthLoginResponse> run_model_auth_login(RunModelAuthLoginRequest request);

// "Opened terminal for OAuth login. Complete the authorization there, then return to Tarnwick."
std::string terminal_oauth_hint_message();

}  // namespace studio
