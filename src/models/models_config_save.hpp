#pragma once

// Recording one model provider in the runtime's configuration: its models
// (the first one becomes the default model, each gets its alias), and, when
// asked, the provider entry with its API adapter, sign-in mode, address and
// key. Locally after a dated backup copy, or on a remote host.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"
#include "shell/app_handle.hpp"

namespace studio {

struct SaveModelsConfigModel {
  std::string id;
  std::string name;
};

template <>
struct RecordTraits<SaveModelsConfigModel> {
  static constexpr std::string_view name = "SaveModelsConfigModel";
  static constexpr auto fields =
      std::tuple{field("id", &SaveModelsConfigModel::id), field("name", &SaveModelsConfigModel::name)};
};

struct SaveModelsConfigRequest {
  std::string provider_id;
  std::string provider_label;  // the interface's display name; not stored
  std::string auth_mode;
  std::optional<std::string> env_var;
  std::optional<std::string> credential;
  std::optional<std::string> base_url;
  std::optional<std::string> api_adapter;
  bool write_provider_config = false;
  std::optional<std::map<std::string, json>> provider_config_extras;
  std::vector<SaveModelsConfigModel> models;
  std::optional<RemoteTarnwickConnectionRequest> remote;  // absent: the local machine
};

template <>
struct RecordTraits<SaveModelsConfigRequest> {
  using R = SaveModelsConfigRequest;
  static constexpr std::string_view name = "SaveModelsConfigRequest";
  static constexpr auto fields = std::tuple{field("providerId", &R::provider_id),
                                            field("providerLabel", &R::provider_label),
                                            field("authMode", &R::auth_mode),
                                            field("envVar", &R::env_var),
                                            field("credential", &R::credential),
                                            field("baseUrl", &R::base_url),
                                            field("apiAdapter", &R::api_adapter),
                                            field("writeProviderConfig", &R::write_provider_config),
                                            field("providerConfigExtras", &R::provider_config_extras),
                                            field("models", &R::models),
                                            field("remote", &R::remote)};
};

struct SaveModelsConfigResponse {
  std::string config_path;
  std::optional<std::string> backup_path;
  std::string primary_model;
  std::string provider_id;
  friend bool operator==(const SaveModelsConfigResponse&, const SaveModelsConfigResponse&) = default;
};

template <>
struct RecordTraits<SaveModelsConfigResponse> {
  using R = SaveModelsConfigResponse;
  static constexpr std::string_view name = "SaveModelsConfigResponse";
  static constexpr auto fields = std::tuple{field("configPath", &R::config_path),
                                            field("backupPath", &R::backup_path),
                                            field("primaryModel", &R::primary_model),
                                            field("providerId", &R::provider_id)};
};

// The command. Errors: "providerId is required", "at least one model is
// required", then those of reading and writing the configuration.
Result<SaveModelsConfigResponse> save_tarnwick_models_config(AppHandle& app, SaveModelsConfigRequest request);

}  // namespace studio
