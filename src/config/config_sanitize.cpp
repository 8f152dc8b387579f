/*
 * Prepares a local or remote configuration for the gateway by reading it, editing the document in
 * memory and writing it back only if the edit changed something. Both paths share the same parsing
 * and editing and differ in where the text comes from and goes to. Each holds the change lock from
 * before its read until it returns, so no other holder of that lock can write in between.
 */
#include "config/config_sanitize.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "config/config_lock.hpp"
#include "config/config_store.hpp"
#include "config/remote_config.hpp"
#include "core/json5.hpp"
#include "core/json_nesting.hpp"
#include "core/text.hpp"

namespace studio {

namespace fs = std::filesystem;

namespace {

// JSON5 first; the strict reader's reason when neither reads.
Result<json> parse_for_sanitize(std::string_view text) {
  // Blank text counts as an empty object, which then receives the gateway section.
  if (is_blank(text)) return json::object();
  if (auto relaxed = parse_json5(text)) return std::move(*relaxed);
  return parse_json_within(text);
}

// The onboarding switches removed and the gateway defaults applied; whether anything changed.
bool sanitize_document(json& document) {
  // Collected with |=, which does not short-circuit: each step runs even when an earlier one has
  // already changed the document.
  bool changed = false;
  if (document.is_object()) {
    changed |= document.erase("accept_tos") > 0;
    changed |= document.erase("skip_onboarding") > 0;
  }
  changed |= ensure_gateway_runtime_defaults(document);
  return changed;
}

}  // namespace

bool ensure_gateway_runtime_defaults(json& document) {
  // Any other root, such as an array, is left alone and reported as unchanged, so the callers
  // write nothing.
  if (!document.is_object()) return false;
  bool changed = false;
  json& gateway = document["gateway"];
  // Needs no flag of its own: the new object has no mode, so the next step sets it and reports the
  // change.
  if (!gateway.is_object()) gateway = json::object();
  auto mode = gateway.find("mode");
  // The mode is forced, while bind and port are only filled in. A gateway with mode "remote" and
  // port 9000 ends with mode "local", bind "loopback" and port 9000.
  if (mode == gateway.end() || !mode->is_string() || mode->get_ref<const std::string&>() != "local") {
    gateway["mode"] = "local";
    changed = true;
  }
  if (!gateway.contains("bind")) {
    gateway["bind"] = "loopback";
    changed = true;
  }
  if (!gateway.contains("port")) {
    gateway["port"] = kGatewayDefaultPort;
    changed = true;
  }
  return changed;
}

Result<void> sanitize_local_tarnwick_config() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return {};
  fs::path path = fs::path(home) / ".tarnwick" / "tarnwick.json";
  struct stat info;
  // Tested before locking, so that a machine without a configuration does not get a lock file.
  if (::stat(path.c_str(), &info) != 0) return {};
  ConfigChangeLock lock = lock_local_config_change(path);
  auto text = read_tarnwick_config_text(path);
  if (!text) return fail(std::move(text.error()));
  auto document = parse_for_sanitize(*text);
  if (!document) return fail("failed to parse config '" + config_path_text(path) + "': " + document.error());
  if (!sanitize_document(*document)) return {};
  auto written_form = config_document_text(*document);
  if (!written_form)
    return fail("failed to serialize config '" + config_path_text(path) + "': " + written_form.error());
  return write_tarnwick_config_file(path, *written_form);
}

Result<void> sanitize_remote_tarnwick_config(const RemoteTarnwickConnectionRequest& connection) {
  ConfigChangeLock lock = lock_remote_config_change(connection);
  auto text = load_remote_tarnwick_config_json_from_connection(connection);
  if (!text) return fail(std::move(text.error()));
  // A missing remote file reads as empty text and goes on as an empty object, so it is created
  // with the gateway defaults.
  auto document = parse_for_sanitize(text->value_or(""));
  if (!document) return fail("failed to parse remote tarnwick config: " + document.error());
  if (!sanitize_document(*document)) return {};
  auto written_form = config_document_text(*document);
  if (!written_form) return fail("failed to serialize remote tarnwick config: " + written_form.error());
  auto written = write_remote_tarnwick_config_json(connection, *written_form);
  if (!written) return fail(std::move(written.error()));
  return {};
}

}  // namespace studio
