#pragma once

// Turning a sign-in's terminal output into session state: the log, the
// sign-in address, the device code and its verification page, input prompts
// and the success phrases the runtime's sign-in flows print.

#include <optional>
#include <string>
#include <string_view>

#include "models/auth_login_session_state.hpp"

namespace studio {

// Adds one piece of output to the session. The text may hold several lines
// split by carriage returns, colour sequences and surrounding blanks; each
// non-empty line is logged (the newest 400 kept) and updates the found fields,
// the prompt, the status and the message. The echo of an expect-driven ssh
// wrapper ("spawn ssh ...") is left out. Never fails.
void append_model_auth_login_log(ModelAuthLoginSession& session, std::string_view text);

// The first web address in the line (https before http), without the
// punctuation that ends a sentence around it.
std::optional<std::string> parse_login_url(std::string_view line);

// A device-flow user code (such as "ABCD-1234") in upper case, looked for only
// in lines that talk about a device, a verification or a code.
std::optional<std::string> parse_device_user_code(std::string_view line);

// The address of GitHub's device sign-in page in the line.
std::optional<std::string> parse_device_verification_uri(std::string_view line);

}  // namespace studio
