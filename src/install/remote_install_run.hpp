#pragma once

// The install run on a remote host: the six step scripts staged over one SSH
// session under /tmp/tarnwick-studio-install-<run id>, run one by one while
// their output streams back as "install:log" events.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"
#include "exec/ssh_session.hpp"
#include "install/install_pipeline.hpp"
#include "install/install_run.hpp"
#include "shell/app_handle.hpp"

namespace studio {

struct StartRemoteInstallRequest {
  std::optional<std::string> target_os;  // absent: "macos"
  std::string host;
  std::optional<std::uint16_t> port;  // absent: 22
  std::string username;
  std::optional<std::string> auth_method;
  std::optional<std::string> password;
  std::optional<std::string> ssh_private_key;
};

template <>
struct RecordTraits<StartRemoteInstallRequest> {
  static constexpr std::string_view name = "StartRemoteInstallRequest";
  static constexpr auto fields = std::tuple{field("targetOs", &StartRemoteInstallRequest::target_os),
                                            field("host", &StartRemoteInstallRequest::host),
                                            field("port", &StartRemoteInstallRequest::port),
                                            field("username", &StartRemoteInstallRequest::username),
                                            field("authMethod", &StartRemoteInstallRequest::auth_method),
                                            field("password", &StartRemoteInstallRequest::password),
                                            field("sshPrivateKey", &StartRemoteInstallRequest::ssh_private_key)};
};

struct RemoteInstallPipelineStep {
  std::string name;
  std::string remote_script_path;
  bool operator==(const RemoteInstallPipelineStep&) const = default;
};

struct RemoteInstallStepOutcome {
  std::int32_t exit_status = 0;  // -1 when a signal ended the script
  bool already_installed = false;
  bool operator==(const RemoteInstallStepOutcome&) const = default;
};

// The command "start_remote_install": answers at once; the run reports
// through events. Errors: "remote windows install is not supported in this
// flow", the missing-script text, or a runner thread that cannot start.
Result<StartInstallResponse> start_remote_install(const AppHandlePtr& app, StartRemoteInstallRequest request);

Result<void> spawn_remote_install(AppHandlePtr app, std::string run_id, StartRemoteInstallRequest request,
                                  std::vector<InstallPipelineStep> steps);

RemoteTarnwickConnectionRequest remote_connection_from_install_request(const StartRemoteInstallRequest& request);

// The staging folder is made with `mkdir -m 700` (no -p): a folder or link
// already at that path is refused. The run id may hold only letters, digits
// and hyphens.
Result<std::pair<std::string, std::vector<RemoteInstallPipelineStep>>> stage_remote_install_pipeline_scripts(
    SshSession& session, std::string_view run_id, const std::vector<InstallPipelineStep>& steps);

// The here-document marker of one staged script.
std::string remote_install_heredoc_marker(std::string_view file_name, std::string_view script);

Result<RemoteInstallStepOutcome> run_remote_install_step_streaming(AppHandle& app, std::string_view run_id,
                                                                   SshSession& session, std::string_view command_line);

// Complete lines of `pending` plus `chunk` go out as "install:log" on `stream`;
// empty lines are dropped and already-installed lines set `already_installed`.
void emit_remote_stream_chunk(AppHandle& app, std::string_view run_id, std::string_view stream, std::string& pending,
                              std::string_view chunk, bool& already_installed);
// The rest of a stream at its end, trimmed.
void flush_remote_stream_pending(AppHandle& app, std::string_view run_id, std::string_view stream,
                                 std::string& pending, bool& already_installed);

}  // namespace studio
