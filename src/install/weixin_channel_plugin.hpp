#pragma once

// Installing the Weixin channel plugin of the runtime with the shipped
// channel-plugin script: on this machine, with each output line sent to the
// interface as it comes, or staged and run on a remote host.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"
#include "shell/app_handle.hpp"

namespace studio {

inline constexpr std::string_view kWeixinPluginId = "tarnwick-weixin";
inline constexpr std::string_view kWeixinScriptId = "install_weixin_channel";
inline constexpr std::string_view kWeixinRemoteStepName = "Install Weixin channel plugin";
inline constexpr std::string_view kChannelPluginLogEvent = "channel-plugin:log";
inline constexpr std::string_view kWeixinAlreadyInstalledPath = "already-installed";
inline constexpr std::string_view kWeixinAlreadyInstalledOutput =
    "Tarnwick Weixin plugin is already installed and loaded; skipped reinstall.";

struct InstallWeixinChannelPluginRequest {
  std::optional<std::string> target_os;
  std::optional<RemoteTarnwickConnectionRequest> remote;
};

template <>
struct RecordTraits<InstallWeixinChannelPluginRequest> {
  static constexpr std::string_view name = "InstallWeixinChannelPluginRequest";
  static constexpr auto fields = std::tuple{field("targetOs", &InstallWeixinChannelPluginRequest::target_os),
                                            field("remote", &InstallWeixinChannelPluginRequest::remote)};
};

struct InstallWeixinChannelPluginResponse {
  std::string target_os;
  std::string script_path;  // the local script, the staged remote script, or "already-installed"
  std::string output;

  bool operator==(const InstallWeixinChannelPluginResponse&) const = default;
};

template <>
struct RecordTraits<InstallWeixinChannelPluginResponse> {
  static constexpr std::string_view name = "InstallWeixinChannelPluginResponse";
  static constexpr auto fields = std::tuple{field("targetOs", &InstallWeixinChannelPluginResponse::target_os),
                                            field("scriptPath", &InstallWeixinChannelPluginResponse::script_path),
                                            field("output", &InstallWeixinChannelPluginResponse::output)};
};

struct ChannelPluginLogEventPayload {
  std::string script_id;
  std::string target_os;
  std::string stream;  // "system", "stdout", "stderr" or "reader"
  std::string line;
};

template <>
struct RecordTraits<ChannelPluginLogEventPayload> {
  static constexpr std::string_view name = "ChannelPluginLogEventPayload";
  static constexpr auto fields = std::tuple{field("scriptId", &ChannelPluginLogEventPayload::script_id),
                                            field("targetOs", &ChannelPluginLogEventPayload::target_os),
                                            field("stream", &ChannelPluginLogEventPayload::stream),
                                            field("line", &ChannelPluginLogEventPayload::line)};
};

// <scripts root>/channel_plugins/<target>/install_weixin_channel.<ps1 for "windows", else sh>,
// when anything is there.
std::optional<std::filesystem::path> resolve_channel_plugin_script_path(const AppHandle& app, std::string_view target);

// The target is normalised when given; otherwise it is this machine's system
// for a local run and "linux" for a remote one. A local run is skipped when the
// plugin is already loaded. Runs on the caller's thread until the script ends.
Result<InstallWeixinChannelPluginResponse> install_weixin_channel_plugin_internal(
    AppHandle& app, std::optional<std::string> target_os, std::optional<RemoteTarnwickConnectionRequest> remote);

// The command "install_weixin_channel_plugin".
Result<InstallWeixinChannelPluginResponse> install_weixin_channel_plugin(AppHandle& app,
                                                                         InstallWeixinChannelPluginRequest request);

}  // namespace studio
