#pragma once

// Saving a web-search tool provider's settings into the runtime's
// configuration, and reading them back from where the save puts them.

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

struct SaveToolsConfigRequest {
  std::string provider_id;
  std::vector<SaveChannelSetting> settings;
  std::optional<RemoteTarnwickConnectionRequest> remote;  // absent: the local machine
};

template <>
struct RecordTraits<SaveToolsConfigRequest> {
  static constexpr std::string_view name = "SaveToolsConfigRequest";
  static constexpr auto fields = std::tuple{field("providerId", &SaveToolsConfigRequest::provider_id),
                                            field("settings", &SaveToolsConfigRequest::settings),
                                            field("remote", &SaveToolsConfigRequest::remote)};
};

struct SaveToolsConfigResponse {
  std::string config_path;
  std::optional<std::string> backup_path;
  std::string provider_id;
  friend bool operator==(const SaveToolsConfigResponse&, const SaveToolsConfigResponse&) = default;
};

template <>
struct RecordTraits<SaveToolsConfigResponse> {
  static constexpr std::string_view name = "SaveToolsConfigResponse";
  static constexpr auto fields = std::tuple{field("configPath", &SaveToolsConfigResponse::config_path),
                                            field("backupPath", &SaveToolsConfigResponse::backup_path),
                                            field("providerId", &SaveToolsConfigResponse::provider_id)};
};

// The runtime plugin that serves a tool provider (exact, case-sensitive match):
// brave, gemini->google, grok->xai, kimi->moonshot, perplexity, firecrawl, tavily.
std::optional<std::string_view> resolve_tools_provider_plugin_id(std::string_view tool_provider_id);

// plugins.entries.<plugin id>.config.webSearch of the document, when every step
// is an object and the provider is supported.
const json* get_tool_provider_plugin_web_search(const json& document, std::string_view tool_provider_id);

// Makes the provider the active web-search provider and stores its settings in
// its plugin's configuration, locally (after a dated backup copy) or on the
// request's remote host.
Result<SaveToolsConfigResponse> save_tarnwick_tools_config(AppHandle& app, SaveToolsConfigRequest request);

}  // namespace studio
