/*
 * Builds a catalog of usable models, grouped by provider, from a command's JSON listing made on
 * this machine or over SSH. The loader picks the source, takes the JSON value out of the text and
 * passes it to the builder, which filters and groups the entries without any I/O. An entry without
 * a usable key is skipped, while a payload without a list of models fails the whole call.
 */
#include "models/models_catalog.hpp"

#include <algorithm>
#include <map>

#include "core/text.hpp"
#include "exec/local_command.hpp"
#include "exec/output_json.hpp"
#include "exec/output_text.hpp"
#include "exec/remote_command.hpp"
#include "exec/ssh_session.hpp"

namespace studio {

namespace {

// Either sign is enough: available set to true, or a "configured" tag in any letter case. So
// available set to false does not rule out an entry that has the tag.
bool usable(const json& entry) {
  if (auto available = entry.find("available");
      available != entry.end() && available->is_boolean() && available->get<bool>())
    return true;
  auto tags = entry.find("tags");
  if (tags == entry.end() || !tags->is_array()) return false;
  return std::ranges::any_of(*tags, [](const json& tag) {
    return tag.is_string() && equals_ignoring_ascii_case(trim(tag.get_ref<const std::string&>()), "configured");
  });
}

Result<std::string> local_models_listing() {
  auto output = run_tarnwick_command({"models", "list", "--all", "--json"});
  if (!output) return fail("failed to run Tarnwick models list: " + output.error());
  return output;
}

Result<std::string> remote_models_listing(const RemoteTarnwickConnectionRequest& connection) {
  auto session = open_remote_ssh_session(connection, kSshCommandTimeout);
  if (!session) return fail(std::move(session.error()));
  auto captured = ssh_exec_capture(*session, "tarnwick models list --all --json");
  if (!captured) return fail(std::move(captured.error()));
  if (captured->exit_status != 0) {
    std::string failed = "Tarnwick models list failed (exit code: " + remote_exit_code_text(*captured) + ")";
    std::string output;
    // Error output comes first here, and an empty stream adds no blank line.
    for (std::string_view part : {trim(captured->stderr_text), trim(captured->stdout_text)}) {
      if (part.empty()) continue;
      if (!output.empty()) output += '\n';
      output += part;
    }
    return fail(output.empty() ? failed + "." : with_detail(std::move(failed), output));
  }
  return clean_tarnwick_output_text(captured->stdout_text);
}

}  // namespace

Result<LoadRuntimeModelsCatalogResponse> build_runtime_models_catalog(const json& listing) {
  const json* entries = nullptr;
  // Takes either an object with a models array or a bare array. An empty array is valid and gives
  // a catalog without providers.
  if (listing.is_object()) {
    if (auto models = listing.find("models"); models != listing.end() && models->is_array()) entries = &*models;
  } else if (listing.is_array()) {
    entries = &listing;
  }
  if (!entries) return fail("invalid models list response payload");

  // Keyed by provider, then by model id: both orders are the answer's (std::string
  // compares unsigned bytes, a prefix first), and the first entry of a key stays.
  std::map<std::string, std::map<std::string, std::string>> groups;
  for (const auto& entry : *entries) {
    if (!entry.is_object() || entry.empty()) continue;
    auto key = entry.find("key");
    if (key == entry.end() || !key->is_string()) continue;
    std::string_view model_key = trim(key->get_ref<const std::string&>());
    // The key is cut at its first slash only: "a/b/c" becomes provider a and model b/c.
    auto slash = model_key.find('/');
    if (model_key.empty() || slash == std::string_view::npos) continue;
    // Unusable entries are dropped before grouping, so one cannot take the place of a usable
    // duplicate that follows.
    if (!usable(entry)) continue;
    std::string model_id(model_key.substr(slash + 1));
    std::string name = model_id;
    if (auto given = entry.find("name"); given != entry.end() && given->is_string()) {
      std::string_view text = trim(given->get_ref<const std::string&>());
      if (!text.empty()) name = text;
    }
    groups[std::string(model_key.substr(0, slash))].try_emplace(std::move(model_id), std::move(name));
  }

  LoadRuntimeModelsCatalogResponse catalog;
  for (auto& [provider_id, models] : groups) {
    RuntimeModelProviderCatalogItem group{provider_id, {}};
    // Map keys are const, so the id is copied and only the name is moved out of the map, which is
    // not read again.
    for (auto& [id, name] : models) group.models.push_back({id, std::move(name)});
    catalog.providers.push_back(std::move(group));
  }
  return catalog;
}

Result<LoadRuntimeModelsCatalogResponse> load_tarnwick_runtime_models_catalog_impl(
    std::optional<LoadRuntimeModelsCatalogRequest> request) {
  // No request, or one without a remote, means this machine.
  auto listing = request && request->remote ? remote_models_listing(*request->remote) : local_models_listing();
  if (!listing) return fail(std::move(listing.error()));
  auto value = parse_json_prefix_from_output(*listing);
  if (!value) return fail(std::move(value.error()));
  return build_runtime_models_catalog(*value);
}

}  // namespace studio
