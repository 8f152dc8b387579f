/*
 * Sets the runtime's default model to one trimmed reference: a blank one fails before the
 * configuration is loaded, then the document is loaded, edited in memory and written back.
 */
#include "models/primary_model_save.hpp"

#include "config/config_save.hpp"
#include "config/config_store.hpp"
#include "core/text.hpp"

namespace studio {

Result<SavePrimaryModelResponse> save_tarnwick_primary_model(AppHandle& app, SavePrimaryModelRequest request) {
  std::string reference = trimmed(request.primary_model_ref);
  if (reference.empty()) return fail("primaryModelRef is required");

  auto save = load_config_for_save(app, std::move(request.remote));
  if (!save) return fail(std::move(save.error()));
  json& document = save->document;
  // A top level that is not an object, such as null or an array, gives way to an empty object,
  // which the nesting below needs.
  if (!document.is_object()) document = json::object();
  // A reference held as text there becomes an object; other members of an object stay.
  ensure_nested_object(ensure_nested_object(ensure_nested_object(document, "agents"), "defaults"), "model")["primary"] =
      reference;
  auto written = write_config_for_save(*save);
  if (!written) return fail(std::move(written.error()));
  return SavePrimaryModelResponse{std::move(written->config_path), std::move(written->backup_path),
                                  std::move(reference)};
}

}  // namespace studio
