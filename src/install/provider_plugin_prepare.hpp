#pragma once

// Making sure that the runtime plugin a model provider needs is installed and
// enabled, on this machine or on one remote host, and that the gateway has
// picked it up.

#include <optional>
#include <string>
#include <string_view>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"
#include "shell/app_handle.hpp"

namespace studio {

struct PrepareTarnwickProviderRequest {
  std::string provider_id;
  std::optional<std::string> plugin_id;
  std::optional<std::string> plugin_install_spec;  // given to the install in place of the plugin id
  std::optional<RemoteTarnwickConnectionRequest> remote;
};

template <>
struct RecordTraits<PrepareTarnwickProviderRequest> {
  static constexpr std::string_view name = "PrepareTarnwickProviderRequest";
  static constexpr auto fields =
      std::tuple{field("providerId", &PrepareTarnwickProviderRequest::provider_id),
                 field("pluginId", &PrepareTarnwickProviderRequest::plugin_id),
                 to_program("pluginInstallSpec", &PrepareTarnwickProviderRequest::plugin_install_spec),
                 field("remote", &PrepareTarnwickProviderRequest::remote)};
};

struct PrepareTarnwickProviderResponse {
  std::string provider_id;
  bool plugin_enabled = false;
  std::string message;

  bool operator==(const PrepareTarnwickProviderResponse&) const = default;
};

template <>
struct RecordTraits<PrepareTarnwickProviderResponse> {
  static constexpr std::string_view name = "PrepareTarnwickProviderResponse";
  static constexpr auto fields =
      std::tuple{field("providerId", &PrepareTarnwickProviderResponse::provider_id),
                 field("pluginEnabled", &PrepareTarnwickProviderResponse::plugin_enabled),
                 field("message", &PrepareTarnwickProviderResponse::message)};
};

inline constexpr std::string_view kProviderReadyMessage = "Provider dependencies are ready.";
inline constexpr std::string_view kNoProviderDependenciesMessage = "No additional provider dependencies required.";

// Runs on the caller's thread for as long as the runtime's tool, the remote
// commands and the gateway start take.
Result<PrepareTarnwickProviderResponse> prepare_tarnwick_provider_impl(AppHandle& app,
                                                                       PrepareTarnwickProviderRequest request);

// The command "prepare_tarnwick_provider" (on its named thread).
Result<PrepareTarnwickProviderResponse> prepare_tarnwick_provider(const AppHandlePtr& app,
                                                                  PrepareTarnwickProviderRequest request);

}  // namespace studio
