/*
 * Judges how far the configuration sets up each requested model provider, channel and tool. The
 * command resolves the path, loads the document and hands it to the builder, which looks up the
 * three sections once and applies one rule per kind of id. The rules only read the document, and a
 * missing provider or channel section reaches them as a null pointer, which means pending. The
 * tool rule also consults the environment, so the same file can give different answers in
 * different processes.
 */
#include "models/provider_status.hpp"

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <string_view>

#include "config/config_store.hpp"
#include "config/config_value.hpp"
#include "config/setting_text.hpp"
#include "config/tools_config.hpp"
#include "core/text.hpp"

namespace studio {

namespace {

constexpr std::string_view kSuccess = "success";
constexpr std::string_view kPending = "pending";
constexpr std::string_view kError = "error";

// The variables that can hold a web-search tool's key, in the order tried.
struct ToolKeyVariables {
  std::string_view tool;
  std::array<std::string_view, 2> names;  // unused places are empty
};

constexpr std::array<ToolKeyVariables, 7> kToolKeyVariables{{
    {"brave", {"BRAVE_API_KEY", ""}},
    {"gemini", {"GEMINI_API_KEY", ""}},
    {"grok", {"XAI_API_KEY", ""}},
    {"kimi", {"KIMI_API_KEY", "MOONSHOT_API_KEY"}},
    {"perplexity", {"PERPLEXITY_API_KEY", "OPENROUTER_API_KEY"}},
    {"firecrawl", {"FIRECRAWL_API_KEY", ""}},
    {"tavily", {"TAVILY_API_KEY", ""}},
}};

// A value that is not an object has no members to find, so the answer is then false.
bool member_has_value(const json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && config_value_has_value(*found);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// No entry means pending, while an entry that is present but incomplete is an error. With models
// and a base URL but no key, auth " Token " is read as "token", needs a key and gives an error;
// the same entry with "oauth" is a success.
std::string_view model_provider_status(const json* providers, const std::string& id) {
  if (!providers) return kPending;
  auto found = providers->find(id);
  if (found == providers->end()) return kPending;
  const json& entry = *found;
  if (!entry.is_object()) return kError;

  auto models = entry.find("models");
  bool has_models = models != entry.end() && models->is_array() && !models->empty();
  auto base_url = entry.find("baseUrl");
  bool has_base_url = base_url != entry.end() && base_url->is_string() &&
                      !is_blank(base_url->get_ref<const std::string&>());
  // Stays empty when `auth` is missing or not text, and an empty mode needs no key.
  std::string auth;
  if (auto mode = entry.find("auth"); mode != entry.end() && mode->is_string())
    auth = ascii_lower(trim(mode->get_ref<const std::string&>()));

  bool needs_key = auth == "api-key" || auth == "oauth+api-key" || auth == "token";
  bool complete = has_models && has_base_url && (!needs_key || member_has_value(entry, "apiKey"));
  return complete ? kSuccess : kError;
}

// Only a boolean false switches a channel off: {"enabled": false} and {} are pending, while
// {"enabled": "no"} is a success because it is a non-empty object.
std::string_view channel_status(const json* channels, const std::string& id) {
  if (!channels) return kPending;
  auto found = channels->find(id);
  if (found == channels->end()) return kPending;
  if (!found->is_object()) return kError;
  if (found->empty()) return kPending;
  auto enabled = found->find("enabled");
  if (enabled != found->end() && enabled->is_boolean() && !enabled->get<bool>()) return kPending;
  return kSuccess;
}

bool environment_holds_key(std::string_view tool) {
  for (const auto& entry : kToolKeyVariables) {
    if (entry.tool != tool) continue;
    for (auto name : entry.names) {
      if (name.empty()) continue;
      // getenv needs a zero-terminated name, which a string_view does not promise, hence the copy.
      // A blank or badly encoded value is passed over and the next name tried.
      const char* value = std::getenv(std::string(name).c_str());
      if (value != nullptr && is_valid_utf8(value) && !is_blank(value)) return true;
    }
  }
  return false;
}

// A key kept in the search settings themselves rather than with the plugin.
bool search_settings_hold_key(const json& search, const std::string& tool) {
  // This tool's key lies directly in the search settings; the others each have an object named
  // after the tool.
  if (tool == "brave") return member_has_value(search, "apiKey");
  if (tool == "gemini" || tool == "grok" || tool == "kimi" || tool == "perplexity" || tool == "firecrawl" ||
      tool == "tavily") {
    auto found = search.find(tool);
    return found != search.end() && found->is_object() && member_has_value(*found, "apiKey");
  }
  return false;
}

// A boolean `enabled` in the plugin's entry decides; an entry object without one counts as
// switched on, even for "tavily". The default at the end applies only when no entry object is
// found.
bool tool_plugin_enabled(const json& document, const std::string& tool) {
  if (auto plugin_id = resolve_tools_provider_plugin_id(tool)) {
    const json* entry = config_value_at(document, {"plugins", "entries", *plugin_id});
    if (entry && entry->is_object()) {
      auto enabled = entry->find("enabled");
      return enabled == entry->end() || !enabled->is_boolean() || enabled->get<bool>();
    }
  }
  // These two plugins ship switched off.
  return tool != "tavily" && tool != "firecrawl";
}

std::string_view tool_status(const json& document, const json* search, const std::string& id) {
  std::string selected;
  bool search_enabled = true;
  if (search && search->is_object()) {
    if (auto provider = search->find("provider"); provider != search->end() && provider->is_string())
      selected = trimmed(provider->get_ref<const std::string&>());
    if (auto enabled = search->find("enabled"); enabled != search->end() && enabled->is_boolean())
      search_enabled = enabled->get<bool>();
  }

  // Looked up for the id being judged, not for the selected tool, so a tool that is not in use can
  // still show its key.
  const json* plugin_settings = get_tool_provider_plugin_web_search(document, id);
  bool plugin_key = plugin_settings && member_has_value(*plugin_settings, "apiKey");
  bool stored_key = search && search->is_object() && search_settings_hold_key(*search, id);
  bool plugin_enabled = tool_plugin_enabled(document, id);
  // The id is never empty, as fill_statuses drops blank ones, so an unset selection matches no
  // tool.
  bool active = selected == id && search_enabled;

  // A stored key is enough for success unless the tool is in use with its plugin off. "tavily"
  // with a key is a success while unselected, but an error once selected and on without a plugin
  // entry, because its plugin is off by default.
  if (plugin_key || stored_key) return active && !plugin_enabled ? kError : kSuccess;
  if (!active) return kPending;
  // Selected and on, with no key in the file: only the environment can supply it.
  return environment_holds_key(id) && plugin_enabled ? kSuccess : kError;
}

// Applies the rule to plain ids only; any other non-blank id becomes an error without a lookup.
// Ids that are equal after trimming share one member of the map.
template <class Rule>
void fill_statuses(const std::vector<std::string>& ids, ProviderStatusMap& out, Rule rule) {
  for (const auto& raw : ids) {
    std::string id = trimmed(raw);
    if (id.empty()) continue;
    out[id] = std::string(is_plain_provider_id(id) ? rule(id) : kError);
  }
}

// Null stands for both a missing value and one of another type, so the rules need only one check.
const json* object_at(const json& document, std::initializer_list<std::string_view> keys) {
  const json* value = config_value_at(document, keys);
  return value && value->is_object() ? value : nullptr;
}

}  // namespace

LoadLocalProviderStatusResponse build_provider_status_from_config(const json& document,
                                                                  const LoadLocalProviderStatusRequest& request,
                                                                  std::string config_path, bool config_exists) {
  LoadLocalProviderStatusResponse response;
  response.config_path = std::move(config_path);
  response.config_exists = config_exists;

  const json* providers = object_at(document, {"models", "providers"});
  const json* channels = object_at(document, {"channels"});
  // May point to a value that is not an object; tool_status checks that itself.
  const json* search = config_value_at(document, {"tools", "web", "search"});

  // The lambdas capture by reference, which holds because fill_statuses calls them before it
  // returns and does not keep them.
  fill_statuses(request.model_provider_ids, response.model_provider_status,
                [&](const std::string& id) { return model_provider_status(providers, id); });
  fill_statuses(request.channel_provider_ids, response.channel_provider_status,
                [&](const std::string& id) { return channel_status(channels, id); });
  fill_statuses(request.tool_provider_ids, response.tool_provider_status,
                [&](const std::string& id) { return tool_status(document, search, id); });
  return response;
}

Result<LoadLocalProviderStatusResponse> load_tarnwick_local_provider_status(AppHandle& app,
                                                                             LoadLocalProviderStatusRequest request) {
  auto path = resolve_tarnwick_config_path(app);
  if (!path) return fail(std::move(path.error()));
  struct stat info;
  // Feeds only the `config_exists` flag: the load below happens either way, and any failure of
  // stat, not just a missing file, reads as false.
  bool exists = ::stat(path->c_str(), &info) == 0;
  auto document = load_existing_tarnwick_config(*path);
  if (!document) return fail(std::move(document.error()));
  return build_provider_status_from_config(*document, request, config_path_text(*path), exists);
}

}  // namespace studio
