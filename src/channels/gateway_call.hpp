#pragma once

// Calls to the runtime's gateway, made by the runtime's tool
// (`tarnwick gateway call`) on this machine or on a signed-in SSH session,
// and the two rules that read what the tool gives back.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/ssh_session.hpp"

namespace studio {

// The tool's own `--timeout`: the parameters' `timeoutMs` (a non-negative
// integer, else 10000) plus 15000, at most 300000, so the tool outlasts the
// method's wait a little.
std::uint64_t gateway_call_timeout_ms(const json& params);

// Runs the local tool with the method and the parameters (compact JSON, sorted
// keys) and answers the unwrapped reply. Errors: the tool's failure shortened
// by simplify_gateway_error_text, the reply's parse errors, and
// "failed to serialize gateway params: <cause>".
Result<json> run_gateway_call_local(std::string_view method, const json& params);

// The same on a session the caller owns. Errors: the session's command
// errors unchanged, the shortened output of a failing tool, else
// "remote gateway call failed (exit code: <code>)", the reply's parse errors,
// and "failed to serialize remote gateway params: <cause>".
Result<json> run_gateway_call_remote(SshSession& session, std::string_view method, const json& params);

// A reply object holding `result` stands for that member (null too); any
// other reply stands for itself.
json unwrap_gateway_result_payload(json reply);

// The lines of a failure worth showing: log noise and the echoed command
// dropped (unless nothing else is left), then the lines naming a known
// gateway failure when there are any, else all that is left.
std::string simplify_gateway_error_text(std::string_view text);

}  // namespace studio
