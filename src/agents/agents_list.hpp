#pragma once

// The agents the runtime knows on an instance, as its own tool lists them
// ("tarnwick agents list --json"), locally or on a remote host.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"

namespace studio {

struct LoadRemoteTarnwickAgentsRequest : RemoteTarnwickConnectionRequest {};

template <>
struct RecordTraits<LoadRemoteTarnwickAgentsRequest> {
  static constexpr std::string_view name = "LoadRemoteTarnwickAgentsRequest";
  static constexpr auto fields = flat_connection_fields<LoadRemoteTarnwickAgentsRequest>();
};

struct TarnwickAgentListItem {
  std::string id;         // trimmed, never empty
  std::string workspace;  // empty when not reported
  std::string agent_dir;  // empty when not reported
  std::optional<std::string> model;
  std::optional<std::string> model_provider;
  std::optional<std::string> model_name;
  std::uint64_t bindings_count = 0;
  bool is_default = false;
  std::vector<std::string> routes;
  friend bool operator==(const TarnwickAgentListItem&, const TarnwickAgentListItem&) = default;
};

template <>
struct RecordTraits<TarnwickAgentListItem> {
  static constexpr std::string_view name = "TarnwickAgentListItem";
  static constexpr auto fields = std::tuple{field("id", &TarnwickAgentListItem::id),
                                            field("workspace", &TarnwickAgentListItem::workspace),
                                            field("agentDir", &TarnwickAgentListItem::agent_dir),
                                            field("model", &TarnwickAgentListItem::model),
                                            field("modelProvider", &TarnwickAgentListItem::model_provider),
                                            field("modelName", &TarnwickAgentListItem::model_name),
                                            field("bindingsCount", &TarnwickAgentListItem::bindings_count),
                                            field("isDefault", &TarnwickAgentListItem::is_default),
                                            field("routes", &TarnwickAgentListItem::routes)};
};

struct LoadTarnwickAgentsResponse {
  std::vector<TarnwickAgentListItem> agents;  // in the runtime's order
};

template <>
struct RecordTraits<LoadTarnwickAgentsResponse> {
  static constexpr std::string_view name = "LoadTarnwickAgentsResponse";
  static constexpr auto fields = std::tuple{field("agents", &LoadTarnwickAgentsResponse::agents)};
};

// The items of a listing: a list of entries, or an object whose `agents` is
// that list (anything else lists nothing). Entries without a usable
// identifier are skipped. Never fails.
std::vector<TarnwickAgentListItem> parse_tarnwick_agents_payload(const json& payload);

// The command (on the blocking pool) for the local machine. Errors: the tool
// runner's texts and the JSON extraction's.
Result<LoadTarnwickAgentsResponse> load_tarnwick_agents_list_impl();

// The same on a remote host. Errors: the session's and the capture's texts,
// "failed to run remote tarnwick agents list (exit code: <code>)[. <error output>]",
// the JSON extraction's texts.
Result<LoadTarnwickAgentsResponse> load_tarnwick_remote_agents_list_impl(LoadRemoteTarnwickAgentsRequest request);

}  // namespace studio
