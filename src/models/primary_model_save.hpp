#pragma once

// Choosing an instance's default model: `agents.defaults.model.primary` of the
// runtime's configuration, locally after a dated backup copy, or on a remote host.

#include <optional>
#include <string>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"
#include "shell/app_handle.hpp"

namespace studio {

struct SavePrimaryModelRequest {
  std::string primary_model_ref;                          // "<provider>/<model>", not checked
  std::optional<RemoteTarnwickConnectionRequest> remote;  // absent: the local machine
};

template <>
struct RecordTraits<SavePrimaryModelRequest> {
  static constexpr std::string_view name = "SavePrimaryModelRequest";
  static constexpr auto fields = std::tuple{field("primaryModelRef", &SavePrimaryModelRequest::primary_model_ref),
                                            field("remote", &SavePrimaryModelRequest::remote)};
};

struct SavePrimaryModelResponse {
  std::string config_path;
  std::optional<std::string> backup_path;
  std::string primary_model;
  friend bool operator==(const SavePrimaryModelResponse&, const SavePrimaryModelResponse&) = default;
};

template <>
struct RecordTraits<SavePrimaryModelResponse> {
  static constexpr std::string_view name = "SavePrimaryModelResponse";
  static constexpr auto fields = std::tuple{field("configPath", &SavePrimaryModelResponse::config_path),
                                            field("backupPath", &SavePrimaryModelResponse::backup_path),
                                            field("primaryModel", &SavePrimaryModelResponse::primary_model)};
};

// The command. Errors: "primaryModelRef is required", then those of reading
// and writing the configuration.
Result<SavePrimaryModelResponse> save_tarnwick_primary_model(AppHandle& app, SavePrimaryModelRequest request);

}  // namespace studio
