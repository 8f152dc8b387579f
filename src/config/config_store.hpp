#pragma once

// The runtime's configuration file on the local machine: where it is, how it
// is read (missing or blank is an empty object, JSON5 accepted), the written
// form every writer produces, the dated backup copy, and the owner-only
// folder and file a save creates.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/record.hpp"
#include "core/result.hpp"
#include "shell/app_handle.hpp"

namespace studio {

// <home>/.tarnwick/tarnwick.json; the file is not touched.
// Error: "failed to resolve home directory: <cause>".
Result<std::filesystem::path> resolve_tarnwick_config_path(AppHandle& app);

// A file's whole text, which must be UTF-8. The error is the cause alone,
// such as "Is a directory (os error 21)" or "stream did not contain valid UTF-8".
Result<std::string> read_utf8_file(const std::filesystem::path& path);

// The file's whole text, which must be UTF-8.
// Error: "failed to read config '<path>': <cause>".
Result<std::string> read_tarnwick_config_text(const std::filesystem::path& path);

// The document in the file: an empty object when there is no file or only
// blanks; JSON5 first, then strict JSON. A root of another kind comes back as
// it is. Errors: "failed to read config '<path>': <cause>" (also for text
// that is not UTF-8), "failed to parse existing config '<path>': unsupported
// JSON/JSON5 format", and with the cause "nested deeper than 256 levels" for
// a document that reads but nests deeper than the program's limit.
Result<json> load_existing_tarnwick_config(const std::filesystem::path& path);

// A configuration text held elsewhere (inside a backup): strict JSON first,
// then JSON5; absent when blank or neither.
std::optional<json> parse_tarnwick_config_value(std::string_view text);

// The object under `key`, created empty when missing and replaced by an empty
// object when it holds anything else. Every write of a nested setting goes
// through it, one level at a time, so the other members on the way stay.
json& ensure_nested_object(json& object, std::string_view key);

// The value reached through these object members, or null when a step is
// missing or not an object.
const json* config_value_at(const json& document, std::initializer_list<std::string_view> keys);

// The written form: two-space pretty JSON, keys sorted, one final line feed.
// Error: the writer's own text, which each caller words; "nested deeper than
// 256 levels" for a document deeper than the program's limit.
Result<std::string> config_document_text(const json& document);

// A path as text, bytes that are not UTF-8 replaced.
std::string config_path_text(const std::filesystem::path& path);

std::string config_read_error_text(const std::filesystem::path& path, std::string_view cause);
std::string config_write_error_text(const std::filesystem::path& path, std::string_view cause);
std::string config_backup_error_text(const std::filesystem::path& path, const std::filesystem::path& backup,
                                     std::string_view cause);

// Creates the folder of the configuration file with any missing parents, each
// new one owner-only (0700); existing folders keep their modes.
// Error: the system's text.
Result<void> create_config_dir_all(const std::filesystem::path& config_path);

// "tarnwick.backup-<seconds>.json" beside the file ("." when the path has no folder).
std::filesystem::path config_backup_path(const std::filesystem::path& config_path, std::uint64_t unix_seconds);

// Copies the existing file to its dated backup (the current second; a copy
// made earlier in the same second is replaced). The copy is never more
// readable than 0600, whatever the file's own mode.
// Error: "failed to create config backup '<path>' -> '<backup>': <cause>".
Result<std::filesystem::path> create_config_backup(const std::filesystem::path& config_path);

// Replaces the file with `text` as a whole: written to a new file in the same
// folder and renamed over the old one, so that the old content stays whole
// until the new one is complete. The file keeps its mode (a new one is 0600);
// when the path is a symbolic link, the file it points to is replaced.
// Error: "failed to write config '<path>': <cause>".
Result<void> write_tarnwick_config_file(const std::filesystem::path& config_path, std::string_view text);

// agents.defaults.workspace, trimmed, when it is a text that is not
// blank (taken as written: no tilde expansion); else <home>/.tarnwick/workspace.
std::filesystem::path resolve_workspace_dir_from_config(const json& document, const std::filesystem::path& home);

// The workspace of the configuration under $HOME: empty when HOME is unset,
// the default folder when the file cannot be read.
std::filesystem::path resolve_local_tarnwick_workspace_dir();

}  // namespace studio
