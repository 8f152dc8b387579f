#pragma once

// Whether the local runtime is set up for each model provider, messaging
// channel and web-search tool the interface lists: "success", "pending" or
// "error" per id, from the configuration file and the provider key variables
// of the environment. Nothing is run or written.

#include <map>
#include <string>
#include <vector>

#include "core/record.hpp"
#include "core/result.hpp"
#include "shell/app_handle.hpp"

namespace studio {

struct LoadLocalProviderStatusRequest {
  std::vector<std::string> model_provider_ids;
  std::vector<std::string> channel_provider_ids;
  std::vector<std::string> tool_provider_ids;
};

template <>
struct RecordTraits<LoadLocalProviderStatusRequest> {
  static constexpr std::string_view name = "LoadLocalProviderStatusRequest";
  static constexpr auto fields =
      std::tuple{field("modelProviderIds", &LoadLocalProviderStatusRequest::model_provider_ids),
                 field("channelProviderIds", &LoadLocalProviderStatusRequest::channel_provider_ids),
                 field("toolProviderIds", &LoadLocalProviderStatusRequest::tool_provider_ids)};
};

// Trimmed id -> status word; the interface reads each map unordered.
using ProviderStatusMap = std::map<std::string, std::string>;

struct LoadLocalProviderStatusResponse {
  std::string config_path;
  bool config_exists = false;
  ProviderStatusMap model_provider_status;
  ProviderStatusMap channel_provider_status;
  ProviderStatusMap tool_provider_status;
  friend bool operator==(const LoadLocalProviderStatusResponse&, const LoadLocalProviderStatusResponse&) = default;
};

template <>
struct RecordTraits<LoadLocalProviderStatusResponse> {
  using R = LoadLocalProviderStatusResponse;
  static constexpr std::string_view name = "LoadLocalProviderStatusResponse";
  static constexpr auto fields = std::tuple{field("configPath", &R::config_path),
                                            field("configExists", &R::config_exists),
                                            field("modelProviderStatus", &R::model_provider_status),
                                            field("channelProviderStatus", &R::channel_provider_status),
                                            field("toolProviderStatus", &R::tool_provider_status)};
};

// The statuses of one document. Blank ids get no member; ids with other
// characters than ASCII letters, digits, "-", "." and "_" are "error".
LoadLocalProviderStatusResponse build_provider_status_from_config(const json& document,
                                                                  const LoadLocalProviderStatusRequest& request,
                                                                  std::string config_path, bool config_exists);

// The command: the local configuration's statuses. Errors: the configuration
// store's path, read and parse texts.
Result<LoadLocalProviderStatusResponse> load_tarnwick_local_provider_status(AppHandle& app,
                                                                             LoadLocalProviderStatusRequest request);

}  // namespace studio
