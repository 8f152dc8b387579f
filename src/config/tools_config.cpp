/*
 * Saves a web-search provider's settings into its plugin's section of the configuration and finds
 * that section again for readers. A save runs in a fixed order: the request is checked, the
 * document loaded, edited in memory by apply_tools_settings, and written back. Every refusal comes
 * before the write, so a rejected request leaves the stored configuration as it was. The
 * tool-to-plugin table drives both saving and reading, which keeps the two on the same path.
 */
#include "config/tools_config.hpp"

#include <array>
#include <utility>

#include "config/config_save.hpp"
#include "config/config_store.hpp"
#include "core/json_nesting.hpp"
#include "core/text.hpp"

namespace studio {

namespace {

// Each pair is tool id, then plugin id. The size is spelled out, so adding a row means raising it;
// a size above the number of rows would leave empty pairs that match an empty id.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kToolPlugins{{
    {"brave", "brave"},
    {"gemini", "google"},
    {"grok", "xai"},
    {"kimi", "moonshot"},
    {"perplexity", "perplexity"},
    {"firecrawl", "firecrawl"},
    {"tavily", "tavily"},
}};

// Fills in a default only where the user has no value of any kind.
void add_when_absent(json& object, const char* key, json value) {
  // An explicit null counts as present and is left alone.
  if (!object.contains(key)) object[key] = std::move(value);
}

// The setting's key below the provider's webSearch object: "<provider>." is
// taken off; empty when that leaves nothing.
std::optional<std::string> web_search_key(const std::string& provider_id, const std::string& key) {
  // A key without the prefix passes through unchanged, so brave's bare "apiKey" and "brave.apiKey"
  // both end up at apiKey.
  std::string prefix = provider_id + ".";
  if (!key.starts_with(prefix)) return key;
  std::string rest = trimmed(std::string_view(key).substr(prefix.size()));
  if (rest.empty()) return std::nullopt;
  return rest;
}

// plugins.entries.<plugin>.config.webSearch: the settings' parent object is
// the sixth level of the document.
constexpr std::size_t kWebSearchLevels = 6;

// Every key must leave its value a place within the nesting limit; checked
// before anything is read or written.
Result<void> check_setting_keys(const std::string& provider_id, const std::vector<SaveChannelSetting>& settings) {
  for (const auto& setting : settings) {
    auto key = web_search_key(provider_id, setting.key);
    if (!key) continue;
    std::size_t parts = split_trimmed_non_empty(*key, '.').size();
    if (!setting_value_levels_left(kWebSearchLevels, parts)) return fail("setting key is " + json_nesting_limit_text());
  }
  return {};
}

// Expects settings that already passed check_setting_keys. The webSearch object is merged into,
// not replaced, so values the request does not mention stay.
void apply_tools_settings(json& document, const std::string& provider_id, std::string_view plugin_id,
                          const std::vector<SaveChannelSetting>& settings) {
  // A document that is not an object is replaced by an empty one, since nothing can be nested in
  // it.
  if (!document.is_object()) document = json::object();

  json& search = ensure_nested_object(ensure_nested_object(ensure_nested_object(document, "tools"), "web"), "search");
  // These two are overwritten on each save, which makes the provider active; the three limits
  // below keep whatever the user has set.
  search["enabled"] = true;
  search["provider"] = provider_id;
  add_when_absent(search, "maxResults", 5);
  add_when_absent(search, "timeoutSeconds", 30);
  add_when_absent(search, "cacheTtlMinutes", 15);

  // The settings now live with the plugin; their older place goes.
  if (provider_id == "brave") {
    search.erase("apiKey");
    search.erase("brave");
  } else {
    search.erase(provider_id);
  }

  json& entry = ensure_nested_object(ensure_nested_object(ensure_nested_object(document, "plugins"), "entries"),
                                     plugin_id);
  // For other providers the plugin's own "enabled" flag is left as found.
  if (provider_id == "firecrawl" || provider_id == "tavily") entry["enabled"] = true;
  json& web_search = ensure_nested_object(ensure_nested_object(entry, "config"), "webSearch");

  for (const auto& setting : settings) {
    auto key = web_search_key(provider_id, setting.key);
    if (!key) continue;
    auto pieces = split_trimmed_non_empty(*key, '.');
    // A key made only of dots has no pieces, and pieces.back() below needs at least one.
    if (pieces.empty()) continue;
    auto levels_left = setting_value_levels_left(kWebSearchLevels, pieces.size());
    if (!levels_left) continue;  // refused before the load
    json value = parse_setting_value(*key, setting.value, *levels_left);
    json* place = &web_search;
    // Walks all pieces but the last, which names the value: "a.b.c" goes through objects a and b
    // and writes c. If two settings share a key, the later one wins.
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) place = &ensure_nested_object(*place, pieces[i]);
    (*place)[pieces.back()] = std::move(value);
  }

  if (provider_id == "firecrawl") {
    // Copied after the settings went in, so values saved by earlier calls count too.
    std::optional<json> api_key, base_url;
    // Taken as copies so that moving them into the fetch section leaves webSearch with its own
    // values. One that is absent leaves any existing fetch value untouched.
    if (auto found = web_search.find("apiKey"); found != web_search.end()) api_key = *found;
    if (auto found = web_search.find("baseUrl"); found != web_search.end()) base_url = *found;
    json& fetch = ensure_nested_object(
        ensure_nested_object(ensure_nested_object(ensure_nested_object(document, "tools"), "web"), "fetch"),
        "firecrawl");
    fetch["enabled"] = true;
    if (api_key) fetch["apiKey"] = std::move(*api_key);
    if (base_url) fetch["baseUrl"] = std::move(*base_url);
    add_when_absent(fetch, "onlyMainContent", true);
    add_when_absent(fetch, "timeoutSeconds", 30);
  }
}

}  // namespace

// The returned view refers to a string literal in the table, so it stays valid for the life of the
// program.
std::optional<std::string_view> resolve_tools_provider_plugin_id(std::string_view tool_provider_id) {
  for (const auto& [tool, plugin] : kToolPlugins)
    if (tool == tool_provider_id) return plugin;
  return std::nullopt;
}

// Null stands for an unsupported provider as well as a missing or non-object section; callers
// cannot tell them apart.
const json* get_tool_provider_plugin_web_search(const json& document, std::string_view tool_provider_id) {
  auto plugin_id = resolve_tools_provider_plugin_id(tool_provider_id);
  if (!plugin_id) return nullptr;
  const json* web_search = config_value_at(document, {"plugins", "entries", *plugin_id, "config", "webSearch"});
  if (!web_search || !web_search->is_object()) return nullptr;
  return web_search;
}

Result<SaveToolsConfigResponse> save_tarnwick_tools_config(AppHandle& app, SaveToolsConfigRequest request) {
  std::string provider_id = trimmed(request.provider_id);
  if (provider_id.empty()) return fail("providerId is required");
  if (!is_plain_provider_id(provider_id)) return fail("providerId contains unsupported characters");
  auto settings = clean_settings(std::move(request.settings));
  // Must check the cleaned list, because that same list is what apply_tools_settings writes.
  if (auto keys = check_setting_keys(provider_id, settings); !keys) return fail(std::move(keys.error()));

  auto save = load_config_for_save(app, std::move(request.remote));
  if (!save) return fail(std::move(save.error()));

  // Looked up before the document is changed; a well-formed id without a table row ends here, with
  // nothing written.
  auto plugin_id = resolve_tools_provider_plugin_id(provider_id);
  if (!plugin_id) return fail("unsupported tool provider '" + bounded_text(provider_id) + "'");
  apply_tools_settings(save->document, provider_id, *plugin_id, settings);

  auto written = write_config_for_save(*save);
  if (!written) return fail(std::move(written.error()));
  return SaveToolsConfigResponse{std::move(written->config_path), std::move(written->backup_path), provider_id};
}

}  // namespace studio
