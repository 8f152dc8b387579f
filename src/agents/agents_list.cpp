/*
 * Runs the tool's agent listing, locally or over SSH, and turns its JSON into list items. Both
 * loaders end in agents_from_output, which extracts the JSON and passes it to
 * parse_tarnwick_agents_payload, where agent_item judges the entries one at a time. A failed run
 * or output without JSON is an error, whereas JSON of another shape gives an empty list and an
 * unusable entry is left out silently.
 */
#include "agents/agents_list.hpp"

#include "agents/runtime_reply.hpp"
#include "core/text.hpp"
#include "exec/local_command.hpp"
#include "exec/output_json.hpp"
#include "exec/remote_command.hpp"
#include "exec/ssh_session.hpp"

namespace studio {

namespace {

// The first of the keys the entry has decides, even when its value is unusable.
const json* first_present(const json& entry, std::string_view key, std::string_view fallback) {
  if (auto found = entry.find(std::string(key)); found != entry.end()) return &*found;
  if (auto found = entry.find(std::string(fallback)); found != entry.end()) return &*found;
  return nullptr;
}

// Because the first key present decides, {"workspace": 5, "workspaceDir": "/w"} gives an empty
// text, not "/w".
std::string folder_text(const json& entry, std::string_view key, std::string_view fallback) {
  const json* value = first_present(entry, key, fallback);
  return value && value->is_string() ? trimmed(value->get_ref<const std::string&>()) : std::string();
}

std::optional<std::string> non_empty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// Accepts a count or the list itself: 3 gives 3, a list of two gives 2, and a negative number, a
// fraction or any other type gives 0.
std::uint64_t bindings_count(const json& entry) {
  auto bindings = entry.find("bindings");
  if (bindings == entry.end()) return 0;
  // This test must come first: is_number_integer() also holds for unsigned values, and those above
  // the signed 64-bit range would not survive the conversion there.
  if (bindings->is_number_unsigned()) return bindings->get<std::uint64_t>();
  if (bindings->is_number_integer()) {
    auto count = bindings->get<std::int64_t>();
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
  }
  if (bindings->is_array()) return bindings->size();
  return 0;
}

std::optional<TarnwickAgentListItem> agent_item(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  // An entry with a blank "id" is skipped even when it has a good "name"; the name serves only
  // when "id" is missing.
  const json* id = first_present(entry, "id", "name");
  if (!id || !id->is_string()) return std::nullopt;
  TarnwickAgentListItem item;
  item.id = trimmed(id->get_ref<const std::string&>());
  if (item.id.empty()) return std::nullopt;

  item.workspace = folder_text(entry, "workspace", "workspaceDir");
  item.agent_dir = folder_text(entry, "agentDir", "dir");

  std::optional<std::string> derived_provider, derived_name;
  if (auto model = entry.find("model"); model != entry.end() && model->is_string()) {
    item.model = trimmed(model->get_ref<const std::string&>());
    // This views the string inside item.model, which must stay unchanged until the parts have been
    // copied out.
    std::string_view text = *item.model;
    // Only the first slash splits: "a/b/c" gives provider "a" and name "b/c". An empty half stays
    // absent, and a text without a slash is all name.
    if (auto slash = text.find('/'); slash != std::string_view::npos) {
      derived_provider = non_empty(trim(text.substr(0, slash)));
      derived_name = non_empty(trim(text.substr(slash + 1)));
    } else {
      derived_name = non_empty(text);
    }
  }
  // A reported provider or name wins over the derived one, each on its own, so one may be reported
  // and the other derived.
  item.model_provider = reply_text(entry, "modelProvider");
  if (!item.model_provider) item.model_provider = std::move(derived_provider);
  item.model_name = reply_text(entry, "modelName");
  if (!item.model_name) item.model_name = std::move(derived_name);

  if (auto routes = entry.find("routes"); routes != entry.end()) item.routes = reply_text_list(*routes);
  item.bindings_count = bindings_count(entry);
  auto is_default = entry.find("isDefault");
  // Without a boolean flag, the agent called "main" counts as the default. Nothing here ensures
  // that exactly one item is marked.
  item.is_default = is_default != entry.end() && is_default->is_boolean() ? is_default->get<bool>() : item.id == "main";
  return item;
}

Result<LoadTarnwickAgentsResponse> agents_from_output(std::string_view output) {
  auto payload = parse_json_prefix_from_output(output);
  if (!payload) return fail(std::move(payload.error()));
  return LoadTarnwickAgentsResponse{parse_tarnwick_agents_payload(*payload)};
}

}  // namespace

std::vector<TarnwickAgentListItem> parse_tarnwick_agents_payload(const json& payload) {
  const json* entries = nullptr;
  if (payload.is_array()) {
    entries = &payload;
  } else if (payload.is_object()) {
    // An "agents" value that is not a list is treated like a missing one.
    if (auto agents = payload.find("agents"); agents != payload.end() && agents->is_array()) entries = &*agents;
  }
  std::vector<TarnwickAgentListItem> items;
  if (!entries) return items;
  for (const auto& entry : *entries) {
    if (auto item = agent_item(entry)) items.push_back(std::move(*item));
  }
  return items;
}

Result<LoadTarnwickAgentsResponse> load_tarnwick_agents_list_impl() {
  auto output = run_tarnwick_command({"agents", "list", "--json"});
  if (!output) return fail(std::move(output.error()));
  return agents_from_output(*output);
}

Result<LoadTarnwickAgentsResponse> load_tarnwick_remote_agents_list_impl(LoadRemoteTarnwickAgentsRequest request) {
  auto session = open_remote_ssh_session(request, kSshCommandTimeout);
  if (!session) return fail(std::move(session.error()));
  auto captured = ssh_exec_capture(*session, "tarnwick agents list --json");
  if (!captured) return fail(std::move(captured.error()));
  // The capture succeeds even when the remote command fails, so the exit status is checked before
  // the output is read as a listing.
  if (captured->exit_status != 0) {
    std::string error = "failed to run remote tarnwick agents list (exit code: " + remote_exit_code_text(*captured) + ")";
    if (auto detail = trim(captured->stderr_text); !detail.empty()) error += ". " + bounded_text(detail);
    return fail(std::move(error));
  }
  // Only standard output holds the listing; the tool's warnings go to standard error.
  return agents_from_output(captured->stdout_text);
}

}  // namespace studio
