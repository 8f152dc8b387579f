#pragma once

// What the interface asks for when it signs a model provider in, and the
// runtime tool's arguments that carry it out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"

namespace studio {

struct RunModelAuthLoginRequest {
  std::string provider_id;
  std::optional<std::string> method_id;
  std::optional<std::string> login_mode;  // "provider" (also when absent) or "github-copilot"
  // Remote "provider" sign-ins only: the local callback relay's port and the
  // remote port to free. Absent: relay on 1455, nothing freed; 0: neither.
  std::optional<std::uint16_t> remote_tunnel_port;
  std::optional<RemoteTarnwickConnectionRequest> remote;  // absent: this machine
};

template <>
struct RecordTraits<RunModelAuthLoginRequest> {
  static constexpr std::string_view name = "RunModelAuthLoginRequest";
  static constexpr auto fields = std::tuple{field("providerId", &RunModelAuthLoginRequest::provider_id),
                                            field("methodId", &RunModelAuthLoginRequest::method_id),
                                            field("loginMode", &RunModelAuthLoginRequest::login_mode),
                                            field("remoteTunnelPort", &RunModelAuthLoginRequest::remote_tunnel_port),
                                            field("remote", &RunModelAuthLoginRequest::remote)};
};

inline constexpr std::string_view kProviderLoginMode = "provider";
inline constexpr std::string_view kGithubCopilotLoginMode = "github-copilot";

// Provider and method ids of sign-ins: ASCII letters, digits, "-", "." and "_"
// only (not empty is checked apart).
bool is_plain_auth_id(std::string_view id);

// The arguments of the runtime's sign-in subcommand, without the tool's name:
// "models auth login --provider ID [--method ID]" or
// "models auth login-github-copilot --yes". Ids are limited to ASCII letters,
// digits, "-", "." and "_", so the words need no quoting in a shell line.
Result<std::vector<std::string>> resolve_model_auth_login_command(const RunModelAuthLoginRequest& request);

// "tarnwick" and the arguments joined by single blanks: the sign-in as a
// remote shell runs it (the words need no quoting).
std::string model_auth_login_command_text(const std::vector<std::string>& args);

}  // namespace studio
