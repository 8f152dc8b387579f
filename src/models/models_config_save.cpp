/*
 * Records one model provider in the runtime's configuration document. The request is first settled
 * into a ModelsConfigChange, so a request without a usable provider or model fails before any
 * configuration is loaded. The document is then loaded, edited in memory and written back, and the
 * answer combines the paths reported by the write with the settled change. The edit works inside
 * the objects it finds, so settings of other providers and models stay.
 */
#include "models/models_config_save.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "config/config_save.hpp"
#include "config/config_store.hpp"
#include "core/text.hpp"
#include "exec/output_text.hpp"

namespace studio {

namespace {

constexpr std::string_view kDefaultApiAdapter = "openai-completions";
constexpr std::array<std::string_view, 5> kAuthModes{"none", "oauth", "token", "api-key", "oauth+api-key"};

struct UsableModel {
  std::string id;
  std::string name;
};

// What the request asks for, settled before any file is read.
struct ModelsConfigChange {
  std::string provider_id;
  std::vector<UsableModel> models;
  std::optional<std::string> api_key;
  std::optional<std::string> env_var;
  std::optional<std::string> base_url;
  std::string api_adapter;
  std::string auth_mode;
  bool write_provider_config = false;
  std::map<std::string, json> extras;

  // Joins both ids with a slash, for the default model and the alias keys alike: provider "acme"
  // and model "m/1" give "acme/m/1".
  std::string model_ref(const std::string& model_id) const { return provider_id + "/" + model_id; }
};

Result<ModelsConfigChange> settle_change(SaveModelsConfigRequest& request) {
  ModelsConfigChange change;
  change.provider_id = trimmed(request.provider_id);
  if (change.provider_id.empty()) return fail("providerId is required");
  for (const auto& model : request.models) {
    std::string id = trimmed(model.id);
    std::string name = trimmed(model.name);
    // A model with a blank id or name is dropped without an error; the request fails only when
    // none is left. The order of the rest matters, because the first becomes the default model.
    if (!id.empty() && !name.empty()) change.models.push_back({std::move(id), std::move(name)});
  }
  if (change.models.empty()) return fail("at least one model is required");

  change.api_key = non_empty_string(request.credential);
  change.env_var = non_empty_string(request.env_var);
  change.base_url = non_empty_string(request.base_url);
  change.api_adapter = non_empty_string(request.api_adapter).value_or(std::string(kDefaultApiAdapter));
  // Taken exactly as sent: the catalogue's own words only.
  bool known_mode = std::ranges::find(kAuthModes, std::string_view(request.auth_mode)) != kAuthModes.end();
  // An unknown mode falls back on the credential: "OAuth" is not in the list, so it becomes
  // "api-key" when a key was sent and "none" otherwise.
  change.auth_mode = known_mode ? request.auth_mode : change.api_key ? "api-key" : "none";
  change.write_provider_config = request.write_provider_config;
  if (request.provider_config_extras) change.extras = std::move(*request.provider_config_extras);
  return change;
}

void apply_change(json& document, const ModelsConfigChange& change) {
  if (!document.is_object()) document = json::object();

  // Needs both the variable's name and a key; with a name alone, `env` is left as it is.
  if (change.env_var && change.api_key) ensure_nested_object(document, "env")[*change.env_var] = *change.api_key;

  json& defaults = ensure_nested_object(ensure_nested_object(document, "agents"), "defaults");
  // front() relies on settle_change having refused an empty model list.
  ensure_nested_object(defaults, "model")["primary"] = change.model_ref(change.models.front().id);
  json& aliases = ensure_nested_object(defaults, "models");
  // Replaces the whole alias entry of a listed model, so when an id occurs twice the later name
  // stays.
  for (const auto& model : change.models) aliases[change.model_ref(model.id)] = json{{"alias", model.name}};

  if (!change.write_provider_config) return;
  json& models = ensure_nested_object(document, "models");
  models["mode"] = "merge";
  json& entry = ensure_nested_object(ensure_nested_object(models, "providers"), change.provider_id);
  entry["api"] = change.api_adapter;
  entry["auth"] = change.auth_mode;
  if (change.base_url) entry["baseUrl"] = *change.base_url;
  // A named entry keeps the key in one place: the provider refers to it.
  if (change.env_var) entry["apiKey"] = "${" + *change.env_var + "}";
  else if (change.api_key) entry["apiKey"] = *change.api_key;
  // Unlike the aliases, which are added to those already there, this list replaces the provider's
  // earlier one.
  json listed = json::array();
  for (const auto& model : change.models) listed.push_back(json{{"id", model.id}, {"name", model.name}});
  entry["models"] = std::move(listed);

  // Last, so that the catalogue's extras may replace any of the above.
  for (const auto& [raw_key, value] : change.extras) {
    // Null and blank extras are skipped, so they cannot wipe a value set above, whereas an extra
    // "api" holding text replaces the adapter.
    std::string key = trimmed(raw_key);
    if (key.empty() || value.is_null()) continue;
    if (value.is_string() && is_blank(value.get_ref<const std::string&>())) continue;
    entry[key] = value;
  }
}

}  // namespace

Result<SaveModelsConfigResponse> save_tarnwick_models_config(AppHandle& app, SaveModelsConfigRequest request) {
  auto change = settle_change(request);
  if (!change) return fail(std::move(change.error()));

  auto save = load_config_for_save(app, std::move(request.remote));
  if (!save) return fail(std::move(save.error()));
  apply_change(save->document, *change);
  auto written = write_config_for_save(*save);
  if (!written) return fail(std::move(written.error()));
  return SaveModelsConfigResponse{std::move(written->config_path), std::move(written->backup_path),
                                  change->model_ref(change->models.front().id), change->provider_id};
}

}  // namespace studio
