#pragma once

// The models an instance's runtime can use, grouped by provider, as its own
// tool lists them ("tarnwick models list --all --json"), locally or on a
// remote host.

#include <optional>
#include <string>
#include <vector>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"

namespace studio {

struct LoadRuntimeModelsCatalogRequest {
  std::optional<RemoteTarnwickConnectionRequest> remote;  // absent: the local machine
};

template <>
struct RecordTraits<LoadRuntimeModelsCatalogRequest> {
  static constexpr std::string_view name = "LoadRuntimeModelsCatalogRequest";
  static constexpr auto fields = std::tuple{field("remote", &LoadRuntimeModelsCatalogRequest::remote)};
};

struct RuntimeModelCatalogItem {
  std::string id;    // the model key after its first "/"
  std::string name;  // the runtime's display name, else the id
  friend bool operator==(const RuntimeModelCatalogItem&, const RuntimeModelCatalogItem&) = default;
};

template <>
struct RecordTraits<RuntimeModelCatalogItem> {
  static constexpr std::string_view name = "RuntimeModelCatalogItem";
  static constexpr auto fields =
      std::tuple{field("id", &RuntimeModelCatalogItem::id), field("name", &RuntimeModelCatalogItem::name)};
};

struct RuntimeModelProviderCatalogItem {
  std::string provider_id;                      // the model key before its first "/"
  std::vector<RuntimeModelCatalogItem> models;  // by id, byte order; never empty
  friend bool operator==(const RuntimeModelProviderCatalogItem&, const RuntimeModelProviderCatalogItem&) = default;
};

template <>
struct RecordTraits<RuntimeModelProviderCatalogItem> {
  static constexpr std::string_view name = "RuntimeModelProviderCatalogItem";
  static constexpr auto fields = std::tuple{field("providerId", &RuntimeModelProviderCatalogItem::provider_id),
                                            field("models", &RuntimeModelProviderCatalogItem::models)};
};

struct LoadRuntimeModelsCatalogResponse {
  std::vector<RuntimeModelProviderCatalogItem> providers;  // by provider id, byte order
  friend bool operator==(const LoadRuntimeModelsCatalogResponse&, const LoadRuntimeModelsCatalogResponse&) = default;
};

template <>
struct RecordTraits<LoadRuntimeModelsCatalogResponse> {
  static constexpr std::string_view name = "LoadRuntimeModelsCatalogResponse";
  static constexpr auto fields = std::tuple{field("providers", &LoadRuntimeModelsCatalogResponse::providers)};
};

// The catalogue of one listing: a list of model entries, or an object whose
// `models` is that list. Only available or "configured"-tagged models with a
// "<provider>/<model>" key count; the first entry of a key wins.
// Error: "invalid models list response payload".
Result<LoadRuntimeModelsCatalogResponse> build_runtime_models_catalog(const json& listing);

// The command (on the blocking pool): lists the local runtime's models, or the
// remote host's when the request names one. Errors: "failed to run Tarnwick
// models list: <cause>" (local), the session's and the capture's texts,
// "Tarnwick models list failed (exit code: <code>)[. <output>]" (remote), the
// JSON extraction's texts, "invalid models list response payload".
Result<LoadRuntimeModelsCatalogResponse> load_tarnwick_runtime_models_catalog_impl(
    std::optional<LoadRuntimeModelsCatalogRequest> request);

}  // namespace studio
