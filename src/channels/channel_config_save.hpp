#pragma once

// Saving a messaging channel's settings: registered with the runtime's own
// tool first (best effort), then written into the runtime's configuration
// under channels.<id>, locally after a dated backup copy or on a remote host.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/setting_text.hpp"
#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"
#include "shell/app_handle.hpp"

namespace studio {

struct SaveChannelConfigRequest {
  std::string provider_id;
  std::vector<SaveChannelSetting> settings;               // may be empty
  std::optional<RemoteTarnwickConnectionRequest> remote;  // absent: the local machine
};

template <>
struct RecordTraits<SaveChannelConfigRequest> {
  static constexpr std::string_view name = "SaveChannelConfigRequest";
  static constexpr auto fields = std::tuple{to_program("providerId", &SaveChannelConfigRequest::provider_id),
                                            field("settings", &SaveChannelConfigRequest::settings),
                                            field("remote", &SaveChannelConfigRequest::remote)};
};

struct SaveChannelConfigResponse {
  std::string config_path;
  std::optional<std::string> backup_path;  // null when there was no file before
  std::string provider_id;
  friend bool operator==(const SaveChannelConfigResponse&, const SaveChannelConfigResponse&) = default;
};

template <>
struct RecordTraits<SaveChannelConfigResponse> {
  static constexpr std::string_view name = "SaveChannelConfigResponse";
  static constexpr auto fields = std::tuple{field("configPath", &SaveChannelConfigResponse::config_path),
                                            field("backupPath", &SaveChannelConfigResponse::backup_path),
                                            field("providerId", &SaveChannelConfigResponse::provider_id)};
};

// The `channels add` arguments one (cleaned) setting gives for a channel: a
// flag and the value, the bare flag, or nothing for a key the tool does not take.
std::vector<std::string> map_channel_setting_to_cli_args(std::string_view provider_id,
                                                         const SaveChannelSetting& setting);

// The command. The tool's registration step never fails the save; errors:
// "providerId is required", then those of reading and writing the configuration.
Result<SaveChannelConfigResponse> save_tarnwick_channel_config(AppHandle& app, SaveChannelConfigRequest request);

}  // namespace studio
