#pragma once

// The rules every backup operation shares: the backup folder of a scope, the
// archive file names a request may use, the components an operation works
// on, and the files, folders and patterns of the runtime's state that make up
// each component (the plan the backup script is given).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/record.hpp"
#include "core/result.hpp"
#include "shell/app_handle.hpp"

namespace studio {

// In canonical order, which is also the default set.
enum class BackupComponent { config, skills, workspace, sessions, credentials };

template <>
struct EnumTraits<BackupComponent> {
  static constexpr std::pair<BackupComponent, std::string_view> names[] = {
      {BackupComponent::config, "config"},
      {BackupComponent::skills, "skills"},
      {BackupComponent::workspace, "workspace"},
      {BackupComponent::sessions, "sessions"},
      {BackupComponent::credentials, "credentials"}};
};

std::string_view backup_component_name(BackupComponent component);
// The component of an exact wire name ("config", ...); no trimming, no case folding.
std::optional<BackupComponent> backup_component_from_name(std::string_view name);

// The instance whose backups an operation means.
struct BackupScopeRequest {
  std::string instanceId;

  bool operator==(const BackupScopeRequest&) const = default;
};

template <>
struct RecordTraits<BackupScopeRequest> {
  static constexpr std::string_view name = "BackupScopeRequest";
  static constexpr auto fields = std::tuple{field("instanceId", &BackupScopeRequest::instanceId)};
};

struct BackupAssetPlanItem {
  BackupComponent component;
  std::string kind;  // "file", "dir" or "glob" ("*" stands for one path segment)
  std::string path;  // absolute path or pattern, forward slashes

  bool operator==(const BackupAssetPlanItem&) const = default;
};

// The folder name of a scope: a-z, 0-9, "-" and "_", never starting or ending
// with "-"; "shared" without a scope or for a blank id.
// Error: "backup scope instanceId is invalid".
Result<std::string> backup_scope_name(const std::optional<BackupScopeRequest>& scope);

// <base>/backups/<scope name>, created (owner-only) with its missing parents.
// The base is the developer's checkout while it exists, else the
// application's local data folder.
// Errors: the scope name's, "failed to create backup directory '<path>': <cause>".
Result<std::filesystem::path> resolve_backup_dir(AppHandle& app, const std::optional<BackupScopeRequest>& scope);

// The trimmed name, one entry ending in ".tar.gz". Errors: "backup file name
// is required", "invalid backup file name", "backup file must end with .tar.gz".
Result<std::string> validate_backup_file_name(std::string_view name);

// All five in canonical order when absent or empty; otherwise the list in its
// own order with repeats dropped.
std::vector<BackupComponent> normalize_backup_components(const std::optional<std::vector<BackupComponent>>& components);

// "~" is the home folder and "~/<rest>" lies in it; any other text (trimmed)
// is the path it spells.
std::filesystem::path expand_tilde_path(std::string_view text, const std::filesystem::path& home);

// The path as UTF-8 (invalid bytes replaced) with every backslash made a slash.
std::string path_to_unix_string(const std::filesystem::path& path);

// The assets of the components, in their order, for the machine whose home
// folder and parsed runtime configuration are given. Never fails; missing
// paths are left to the backup script.
std::vector<BackupAssetPlanItem> build_backup_asset_plan(const std::filesystem::path& home,
                                                         const std::optional<json>& config,
                                                         const std::vector<BackupComponent>& components);

}  // namespace studio
