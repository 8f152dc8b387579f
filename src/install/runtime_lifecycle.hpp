#pragma once

// Upgrading and removing the managed runtime with the shipped scripts
// upgrade_tarnwick.sh and uninstall_tarnwick.sh, on this machine or on one
// remote host. Nothing streams: each call answers once the script has ended.

#include <optional>
#include <string>
#include <string_view>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"
#include "shell/app_handle.hpp"

namespace studio {

struct UpgradeTarnwickRuntimeRequest {
  std::optional<RemoteTarnwickConnectionRequest> remote;  // absent or null: this machine
  std::optional<std::string> remote_target_os;            // absent: "macos"; ignored locally
};

template <>
struct RecordTraits<UpgradeTarnwickRuntimeRequest> {
  static constexpr std::string_view name = "UpgradeTarnwickRuntimeRequest";
  static constexpr auto fields = std::tuple{field("remote", &UpgradeTarnwickRuntimeRequest::remote),
                                            field("remoteTargetOs", &UpgradeTarnwickRuntimeRequest::remote_target_os)};
};

struct UpgradeTarnwickRuntimeResponse {
  bool success = true;
  std::string message;
  std::optional<std::string> log;  // the combined output; null when empty
  bool operator==(const UpgradeTarnwickRuntimeResponse&) const = default;
};

template <>
struct RecordTraits<UpgradeTarnwickRuntimeResponse> {
  static constexpr std::string_view name = "UpgradeTarnwickRuntimeResponse";
  static constexpr auto fields = std::tuple{field("success", &UpgradeTarnwickRuntimeResponse::success),
                                            field("message", &UpgradeTarnwickRuntimeResponse::message),
                                            field("log", &UpgradeTarnwickRuntimeResponse::log)};
};

// The connection fields at the top level, then the target.
struct UninstallRemoteTarnwickRequest {
  std::string host;
  std::optional<std::uint16_t> port;
  std::string username;
  std::optional<std::string> auth_method;
  std::optional<std::string> password;
  std::optional<std::string> ssh_private_key;
  std::optional<std::string> target_os;  // absent: "macos"
};

template <>
struct RecordTraits<UninstallRemoteTarnwickRequest> {
  static constexpr std::string_view name = "UninstallRemoteTarnwickRequest";
  static constexpr auto fields = std::tuple{field("host", &UninstallRemoteTarnwickRequest::host),
                                            field("port", &UninstallRemoteTarnwickRequest::port),
                                            field("username", &UninstallRemoteTarnwickRequest::username),
                                            field("authMethod", &UninstallRemoteTarnwickRequest::auth_method),
                                            field("password", &UninstallRemoteTarnwickRequest::password),
                                            field("sshPrivateKey", &UninstallRemoteTarnwickRequest::ssh_private_key),
                                            field("targetOs", &UninstallRemoteTarnwickRequest::target_os)};
};

struct UninstallTarnwickResponse {
  bool success = true;
  std::string message;
  std::optional<std::string> output;  // the combined output; null when empty
  bool operator==(const UninstallTarnwickResponse&) const = default;
};

template <>
struct RecordTraits<UninstallTarnwickResponse> {
  static constexpr std::string_view name = "UninstallTarnwickResponse";
  static constexpr auto fields = std::tuple{field("success", &UninstallTarnwickResponse::success),
                                            field("message", &UninstallTarnwickResponse::message),
                                            field("output", &UninstallTarnwickResponse::output)};
};

// Standard output and standard error, each decoded (invalid UTF-8 replaced)
// and trimmed, the non-empty ones joined by a line feed, standard output first.
std::string combined_script_output(std::string stdout_bytes, std::string stderr_bytes);

// The here-document marker for `script`: "<prefix><milliseconds>__", with
// "_X" appended while the script holds it. `prefix` is e.g. "__TARNWICK_UPGRADE_SCRIPT_".
std::string script_heredoc_marker(std::string_view prefix, std::string_view script);

// The shell text that writes `script` to a fresh owner-only temporary file
// (mktemp, name starting with `temp_prefix`), runs it with /bin/bash, removes
// it whatever happened and exits with the script's status.
std::string remote_script_wrapper(std::string_view temp_prefix, std::string_view marker, std::string_view script);

Result<UpgradeTarnwickRuntimeResponse> upgrade_tarnwick_runtime_impl(AppHandle& app,
                                                                     UpgradeTarnwickRuntimeRequest request);
Result<UninstallTarnwickResponse> uninstall_tarnwick_local_impl(AppHandle& app);
Result<UninstallTarnwickResponse> uninstall_tarnwick_remote_impl(AppHandle& app,
                                                                 UninstallRemoteTarnwickRequest request);

}  // namespace studio
