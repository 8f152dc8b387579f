/*
 * Turns a configuration document into a snapshot of the setup it already holds for the requested
 * model providers, channels and web-search tools. The local and remote loaders differ in how they
 * obtain the document; both hand it to build_setup_snapshot_from_config, which fills one response
 * in stages. The order of stages matters: the model provider comes from the primary model or,
 * failing that, from what add_model_providers recorded, and add_selected_models then reads both
 * results. Errors arise while finding, loading or parsing the configuration, not while picking
 * values out of it.
 */
#include "config/setup_snapshot.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "config/config_store.hpp"
#include "config/config_value.hpp"
#include "config/remote_config.hpp"
#include "config/tools_config.hpp"
#include "core/text.hpp"

namespace studio {

namespace {

// Points at the string held inside the json value instead of copying it, so the result is good
// only while the document lives unchanged. Null covers both a missing value and one that is not a
// string.
const std::string* string_at(const json& document, std::initializer_list<std::string_view> keys) {
  const json* value = config_value_at(document, keys);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// A missing, non-string or blank value gives nullopt, which lets callers skip the map entry
// instead of storing an empty string.
std::optional<std::string> non_blank_text(const json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  std::string_view text = trim(found->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// Accepts plain strings and objects with an "id", mixed freely, and keeps first-seen order. For
// example ["a", {"id": " b "}, "a", {"name": "c"}] gives a, b: the repeat and the object without
// an id are dropped.
std::vector<std::string> listed_model_ids(const json& models) {
  std::vector<std::string> ids;
  if (!models.is_array()) return ids;
  for (const auto& element : models) {
    const json* id = &element;
    if (element.is_object()) {
      auto found = element.find("id");
      if (found == element.end()) continue;
      id = &*found;
    }
    if (!id->is_string()) continue;
    std::string text = trimmed(id->get_ref<const std::string&>());
    if (text.empty() || std::find(ids.begin(), ids.end(), text) != ids.end()) continue;
    ids.push_back(std::move(text));
  }
  return ids;
}

// Results are filed under the requested id even when the section was found under its other name:
// asking for "bailian" when only "modelstudio" is configured fills the maps at "bailian".
void add_model_providers(const json& document, const std::vector<std::string>& requested,
                         LoadLocalSetupSnapshotResponse& snapshot) {
  const json* providers = config_value_at(document, {"models", "providers"});
  if (!providers || !providers->is_object()) return;
  for (const auto& raw_id : requested) {
    std::string id = trimmed(raw_id);
    if (!is_plain_provider_id(id)) continue;
    const json* provider = nullptr;
    // The first name present ends the search, so the requested id's own section wins over its
    // alias when both exist.
    for (const auto& candidate : model_provider_alias_candidates(id)) {
      if (auto found = providers->find(candidate); found != providers->end()) {
        provider = &*found;
        break;
      }
    }
    if (!provider || !provider->is_object()) continue;
    if (auto auth = non_blank_text(*provider, "auth")) snapshot.model_auth_mode_by_provider[id] = std::move(*auth);
    if (auto base = non_blank_text(*provider, "baseUrl")) snapshot.model_base_url_by_provider[id] = std::move(*base);
    // Only the presence of a credential is recorded, never its value. False is not stored either:
    // a missing entry means no credential.
    if (auto key = provider->find("apiKey"); key != provider->end() && config_value_has_value(*key))
      snapshot.model_has_credential_by_provider[id] = true;
    if (auto models = provider->find("models"); models != provider->end()) {
      auto ids = listed_model_ids(*models);
      if (!ids.empty()) snapshot.model_ids_by_provider[id] = std::move(ids);
    }
  }
}

// Needs the provider chosen and model_ids_by_provider filled beforehand; without a provider the
// selection stays empty.
void add_selected_models(const json& document, LoadLocalSetupSnapshotResponse& snapshot) {
  if (!snapshot.model_provider_id) return;
  // The slash belongs to the prefix so that a longer provider name cannot match. For provider "p",
  // the key "p/m1" gives "m1", "px/m2" is passed over, and "p/" adds nothing.
  const std::string prefix = *snapshot.model_provider_id + "/";
  if (const json* models = config_value_at(document, {"agents", "defaults", "models"}); models && models->is_object()) {
    for (auto it = models->begin(); it != models->end(); ++it) {
      std::string_view key = trim(it.key());
      if (!key.starts_with(prefix)) continue;
      std::string_view rest = trim(key.substr(prefix.size()));
      if (!rest.empty()) snapshot.model_selected_ids.emplace_back(rest);
    }
  }
  // With no matching key under the agents' defaults, the provider's own model list stands in as
  // the selection.
  if (snapshot.model_selected_ids.empty()) {
    if (auto listed = snapshot.model_ids_by_provider.find(*snapshot.model_provider_id);
        listed != snapshot.model_ids_by_provider.end())
      snapshot.model_selected_ids = listed->second;
  }
}

// Channels have no aliases, so each trimmed id is looked up exactly as requested. The first one in
// request order that has settings and is not switched off becomes the active channel.
void add_channels(const json& document, const std::vector<std::string>& requested,
                  LoadLocalSetupSnapshotResponse& snapshot) {
  const json* channels = config_value_at(document, {"channels"});
  if (!channels || !channels->is_object()) return;
  for (const auto& raw_id : requested) {
    std::string id = trimmed(raw_id);
    if (!is_plain_provider_id(id)) continue;
    auto found = channels->find(id);
    if (found == channels->end() || !found->is_object()) continue;
    FlatSettings settings;
    flatten_settings_value("", *found, settings);
    if (settings.empty()) continue;
    snapshot.channel_settings_by_provider[id] = std::move(settings);
    auto enabled = found->find("enabled");
    // Only a literal false switches a channel off; a missing or non-boolean "enabled" counts as
    // on.
    bool switched_off = enabled != found->end() && enabled->is_boolean() && !enabled->get<bool>();
    if (!snapshot.channel_provider_id && !switched_off) snapshot.channel_provider_id = id;
  }
  // Reached when every channel found is switched off. The map is sorted, so with "b" and "a" both
  // off the result is "a", even if "b" was requested first.
  if (!snapshot.channel_provider_id && !snapshot.channel_settings_by_provider.empty())
    snapshot.channel_provider_id = snapshot.channel_settings_by_provider.begin()->first;
}

// Reads the plugin's webSearch object first and names each member the way web_search_key expects
// it: gemini's "model" becomes "gemini.model", and the save takes "gemini." off again.
FlatSettings tool_settings(const json& document, const std::string& id) {
  FlatSettings settings;
  if (const json* web_search = get_tool_provider_plugin_web_search(document, id)) {
    for (auto it = web_search->begin(); it != web_search->end(); ++it) {
      // The keys the tools save takes back: brave's key stands without a prefix.
      std::string prefix = id == "brave" && it.key() == "apiKey" ? "apiKey" : id + "." + it.key();
      flatten_settings_value(prefix, it.value(), settings);
    }
  }
  // The older place under tools.web.search is consulted only when the plugin gave nothing; the two
  // are never merged. These are the same members that apply_tools_settings erases on a save.
  if (!settings.empty()) return settings;
  const json* search = config_value_at(document, {"tools", "web", "search"});
  if (!search || !search->is_object()) return settings;
  auto flatten_member = [&](const std::string& key, const std::string& prefix) {
    if (auto found = search->find(key); found != search->end()) flatten_settings_value(prefix, *found, settings);
  };
  // In the older layout brave's key sits directly on the search object, while other providers keep
  // everything under their own id.
  if (id == "brave") {
    flatten_member("apiKey", "apiKey");
    flatten_member("brave", "brave");
  } else {
    flatten_member(id, id);
  }
  return settings;
}

// A configured provider is reported even if it was not requested. Otherwise the first requested id
// with settings takes its place.
void add_tools(const json& document, const std::vector<std::string>& requested,
               LoadLocalSetupSnapshotResponse& snapshot) {
  if (const std::string* provider = string_at(document, {"tools", "web", "search", "provider"})) {
    std::string_view active = trim(*provider);
    if (!active.empty()) snapshot.tool_provider_id = std::string(active);
  }
  for (const auto& raw_id : requested) {
    std::string id = trimmed(raw_id);
    if (!is_plain_provider_id(id)) continue;
    auto settings = tool_settings(document, id);
    if (settings.empty()) continue;
    snapshot.tool_settings_by_provider[id] = std::move(settings);
    if (!snapshot.tool_provider_id) snapshot.tool_provider_id = id;
  }
}

}  // namespace

std::vector<std::string> model_provider_alias_candidates(std::string_view model_provider_id) {
  std::string id = unicode_lowercase(trim(model_provider_id));
  if (id.empty()) return {};
  // The id itself must come first, because add_model_providers stops at the first name it finds.
  std::vector<std::string> candidates{id};
  if (id == "bailian") candidates.emplace_back("modelstudio");
  else if (id == "modelstudio") candidates.emplace_back("bailian");
  return candidates;
}

// Leaves config_exists false and the optionals unset. It serves as the answer for a host without a
// configuration and as the starting point of every full snapshot.
LoadLocalSetupSnapshotResponse empty_setup_snapshot_response(std::string config_path) {
  LoadLocalSetupSnapshotResponse snapshot;
  snapshot.config_path = std::move(config_path);
  return snapshot;
}

LoadLocalSetupSnapshotResponse build_setup_snapshot_from_config(const json& document,
                                                                const std::vector<std::string>& model_provider_ids,
                                                                const std::vector<std::string>& channel_provider_ids,
                                                                const std::vector<std::string>& tool_provider_ids,
                                                                std::string config_path, bool config_exists) {
  auto snapshot = empty_setup_snapshot_response(std::move(config_path));
  snapshot.config_exists = config_exists;

  // The primary model "<provider>/<model>" names the provider, under the
  // caller's own id when one of them is an alias of it.
  if (const std::string* primary = string_at(document, {"agents", "defaults", "model", "primary"})) {
    std::string_view reference = trim(*primary);
    snapshot.primary_model_ref = std::string(reference);
    // The split is at the first slash, so "p/a/b" names provider "p". A reference without a slash
    // is still reported as primary_model_ref but names no provider here.
    if (auto slash = reference.find('/'); slash != std::string_view::npos) {
      std::string provider = unicode_lowercase(trim(reference.substr(0, slash)));
      if (!provider.empty()) {
        for (const auto& requested : model_provider_ids) {
          std::string id = unicode_lowercase(trim(requested));
          if (id.empty()) continue;
          // With primary "modelstudio/m1" and "bailian" requested, the candidates are bailian and
          // modelstudio, the second matches, and model_provider_id becomes "bailian".
          auto candidates = model_provider_alias_candidates(id);
          if (std::find(candidates.begin(), candidates.end(), provider) != candidates.end()) {
            snapshot.model_provider_id = id;
            break;
          }
        }
        // No requested id matches, so the configured name is reported as it stands, lower-cased.
        if (!snapshot.model_provider_id) snapshot.model_provider_id = provider;
      }
    }
  }

  add_model_providers(document, model_provider_ids, snapshot);

  // Without a provider from the primary model, the first requested id with a recorded model list,
  // auth mode or base URL is taken. This relies on add_model_providers having run.
  if (!snapshot.model_provider_id) {
    for (const auto& requested : model_provider_ids) {
      std::string id = trimmed(requested);
      if (id.empty()) continue;
      if (snapshot.model_ids_by_provider.contains(id) || snapshot.model_auth_mode_by_provider.contains(id) ||
          snapshot.model_base_url_by_provider.contains(id)) {
        snapshot.model_provider_id = id;
        break;
      }
    }
  }

  add_selected_models(document, snapshot);
  add_channels(document, channel_provider_ids, snapshot);
  add_tools(document, tool_provider_ids, snapshot);
  return snapshot;
}

Result<LoadLocalSetupSnapshotResponse> load_tarnwick_local_setup_snapshot_impl(AppHandle& app,
                                                                                LoadLocalSetupSnapshotRequest request) {
  auto path = resolve_tarnwick_config_path(app);
  if (!path) return fail(std::move(path.error()));
  struct stat info;
  // Any failure of stat, not just a missing file, is reported as a configuration that does not
  // exist.
  bool exists = ::stat(path->c_str(), &info) == 0;
  auto document = load_existing_tarnwick_config(*path);
  if (!document) return fail(std::move(document.error()));
  return build_setup_snapshot_from_config(*document, request.model_provider_ids, request.channel_provider_ids,
                                          request.tool_provider_ids, config_path_text(*path), exists);
}

Result<LoadLocalSetupSnapshotResponse> load_tarnwick_remote_setup_snapshot_impl(
    LoadRemoteSetupSnapshotRequest request) {
  auto text = load_remote_tarnwick_config_json(request);
  if (!text) return fail(std::move(text.error()));
  std::string path(kRemoteConfigDefaultPath);
  // Two layers are checked: an error was returned above, while a success holding no text means
  // there is no configuration to parse.
  if (!*text) return empty_setup_snapshot_response(std::move(path));
  auto document = parse_remote_tarnwick_config_text(**text);
  if (!document) return fail(std::move(document.error()));
  // Text was received and parsed, so config_exists is true without a further check.
  return build_setup_snapshot_from_config(*document, request.model_provider_ids, request.channel_provider_ids,
                                          request.tool_provider_ids, std::move(path), true);
}

}  // namespace studio
