#pragma once

// What an instance's configuration already holds for the model providers,
// channels and web-search tools the interface asks about, so that its forms
// start from the existing setup. Nothing is written.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/setting_text.hpp"
#include "core/record.hpp"
#include "core/result.hpp"
#include "shell/app_handle.hpp"

namespace studio {

struct LoadLocalSetupSnapshotRequest {
  std::vector<std::string> model_provider_ids;
  std::vector<std::string> channel_provider_ids;
  std::vector<std::string> tool_provider_ids;
};

template <>
struct RecordTraits<LoadLocalSetupSnapshotRequest> {
  static constexpr std::string_view name = "LoadLocalSetupSnapshotRequest";
  static constexpr auto fields =
      std::tuple{field("modelProviderIds", &LoadLocalSetupSnapshotRequest::model_provider_ids),
                 field("channelProviderIds", &LoadLocalSetupSnapshotRequest::channel_provider_ids),
                 field("toolProviderIds", &LoadLocalSetupSnapshotRequest::tool_provider_ids)};
};

struct LoadRemoteSetupSnapshotRequest {
  std::string host;
  std::optional<std::uint16_t> port;
  std::string username;
  std::optional<std::string> auth_method;
  std::optional<std::string> password;
  std::optional<std::string> ssh_private_key;
  std::vector<std::string> model_provider_ids;
  std::vector<std::string> channel_provider_ids;
  std::vector<std::string> tool_provider_ids;
};

template <>
struct RecordTraits<LoadRemoteSetupSnapshotRequest> {
  static constexpr std::string_view name = "LoadRemoteSetupSnapshotRequest";
  static constexpr auto fields =
      std::tuple{field("host", &LoadRemoteSetupSnapshotRequest::host),
                 field("port", &LoadRemoteSetupSnapshotRequest::port),
                 field("username", &LoadRemoteSetupSnapshotRequest::username),
                 field("authMethod", &LoadRemoteSetupSnapshotRequest::auth_method),
                 field("password", &LoadRemoteSetupSnapshotRequest::password),
                 field("sshPrivateKey", &LoadRemoteSetupSnapshotRequest::ssh_private_key),
                 field("modelProviderIds", &LoadRemoteSetupSnapshotRequest::model_provider_ids),
                 field("channelProviderIds", &LoadRemoteSetupSnapshotRequest::channel_provider_ids),
                 field("toolProviderIds", &LoadRemoteSetupSnapshotRequest::tool_provider_ids)};
};

// The six maps are unordered for the interface; an id with nothing to report
// is left out of a map.
struct LoadLocalSetupSnapshotResponse {
  std::string config_path;
  bool config_exists = false;
  std::optional<std::string> primary_model_ref;
  std::optional<std::string> model_provider_id;
  std::vector<std::string> model_selected_ids;
  std::map<std::string, std::string> model_auth_mode_by_provider;
  std::map<std::string, std::string> model_base_url_by_provider;
  std::map<std::string, bool> model_has_credential_by_provider;
  std::map<std::string, std::vector<std::string>> model_ids_by_provider;
  std::optional<std::string> channel_provider_id;
  std::map<std::string, FlatSettings> channel_settings_by_provider;
  std::optional<std::string> tool_provider_id;
  std::map<std::string, FlatSettings> tool_settings_by_provider;
  friend bool operator==(const LoadLocalSetupSnapshotResponse&, const LoadLocalSetupSnapshotResponse&) = default;
};

template <>
struct RecordTraits<LoadLocalSetupSnapshotResponse> {
  using R = LoadLocalSetupSnapshotResponse;
  static constexpr std::string_view name = "LoadLocalSetupSnapshotResponse";
  static constexpr auto fields = std::tuple{field("configPath", &R::config_path),
                                            field("configExists", &R::config_exists),
                                            field("primaryModelRef", &R::primary_model_ref),
                                            field("modelProviderId", &R::model_provider_id),
                                            field("modelSelectedIds", &R::model_selected_ids),
                                            field("modelAuthModeByProvider", &R::model_auth_mode_by_provider),
                                            field("modelBaseUrlByProvider", &R::model_base_url_by_provider),
                                            field("modelHasCredentialByProvider", &R::model_has_credential_by_provider),
                                            field("modelIdsByProvider", &R::model_ids_by_provider),
                                            field("channelProviderId", &R::channel_provider_id),
                                            field("channelSettingsByProvider", &R::channel_settings_by_provider),
                                            field("toolProviderId", &R::tool_provider_id),
                                            field("toolSettingsByProvider", &R::tool_settings_by_provider)};
};

// The configuration keys to try for a model provider: the id trimmed and
// lower-cased, then its other name for "bailian"/"modelstudio"; none for a blank id.
std::vector<std::string> model_provider_alias_candidates(std::string_view model_provider_id);

LoadLocalSetupSnapshotResponse empty_setup_snapshot_response(std::string config_path);

// The snapshot of one document; values of an unexpected shape count as absent.
LoadLocalSetupSnapshotResponse build_setup_snapshot_from_config(const json& document,
                                                                const std::vector<std::string>& model_provider_ids,
                                                                const std::vector<std::string>& channel_provider_ids,
                                                                const std::vector<std::string>& tool_provider_ids,
                                                                std::string config_path, bool config_exists);

// The local configuration's snapshot (the command runs it on the blocking pool).
Result<LoadLocalSetupSnapshotResponse> load_tarnwick_local_setup_snapshot_impl(AppHandle& app,
                                                                                LoadLocalSetupSnapshotRequest request);

// A remote host's snapshot, read over an SSH session of its own; a host
// without a configuration gives the empty snapshot.
Result<LoadLocalSetupSnapshotResponse> load_tarnwick_remote_setup_snapshot_impl(
    LoadRemoteSetupSnapshotRequest request);

}  // namespace studio
