#pragma once

// Running the shipped backup and restore scripts: where they are, the support
// folder with components.txt and assets.tsv, the environment that names them,
// a run on this machine, and the marker line that names a new archive.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backup/backup_manifest.hpp"
#include "backup/backup_scope.hpp"
#include "core/result.hpp"
#include "shell/app_handle.hpp"

namespace studio {

inline constexpr std::string_view kBackupScriptName = "backup_tarnwick";
inline constexpr std::string_view kRestoreScriptName = "restore_tarnwick";

using ScriptEnv = std::vector<std::pair<std::string, std::string>>;

// <scripts root>/backup_restore/<target>/<name>.sh when anything is there.
std::optional<std::filesystem::path> resolve_backup_restore_script_path(AppHandle& app, std::string_view target,
                                                                        std::string_view script_name);

// TARNWICK_BACKUP_COMPONENTS_FILE and TARNWICK_BACKUP_ASSETS_FILE, in this order.
ScriptEnv build_backup_script_envs(const std::filesystem::path& support_dir);

// The lines joined with line feeds, none after the last.
std::string join_support_lines(const std::vector<std::string>& lines);

// The lines joined with line feeds and one more at the end, replacing any
// file there. Error: "failed to write support file '<path>': <cause>".
Result<void> write_lines_file(const std::filesystem::path& path, const std::vector<std::string>& lines);

// Removes the folder with everything in it; errors are ignored.
void cleanup_backup_support_dir(const std::filesystem::path& dir);

// The lines of the support files: the component names; for a backup
// "<component>\t<kind>\t<path>" per plan item; for a restore the ASSET row
// without its first field.
std::vector<std::string> backup_components_lines(const std::vector<BackupComponent>& components);
std::vector<std::string> backup_plan_lines(const std::vector<BackupAssetPlanItem>& plan);
std::vector<std::string> restore_assets_lines(const std::vector<BackupManifestAsset>& assets);

enum class SupportDirKind { backup, restore };

// A fresh owner-only folder in the system's temporary folder:
// "tarnwick-studio-backup-backup_tarnwick-<ms>" or "tarnwick-studio-restore-<ms>";
// a name already taken moves on to the next millisecond.
// Errors: "failed to create backup support directory '<path>': <cause>",
// "failed to create restore support directory '<path>': <cause>".
Result<std::filesystem::path> create_backup_support_dir(SupportDirKind kind);

// Runs `sh <script> <args...>` for the local target with BACKUP_DIR (the
// scope's backup folder, created when missing) and the extra variables; no
// time limit. The combined output on exit status 0. Errors: the backup
// folder's, "missing backup/restore script '<name>' for target '<target>'",
// "failed to run backup script '<path>': <cause>", "backup/restore script
// '<path>' failed (exit code: <code>)[. <output>]".
Result<std::string> run_backup_restore_script(AppHandle& app, const std::optional<BackupScopeRequest>& scope,
                                              std::string_view script_name, const std::vector<std::string>& args,
                                              const ScriptEnv& envs);

// One local run with its support files: the folder made, components.txt and
// assets.tsv written, the script run with their variables, the folder
// removed whatever happened (by the run itself as soon as the script ends,
// even when this program has gone). The script's output, or the first error.
Result<std::string> run_backup_restore_script_with_support(AppHandle& app,
                                                           const std::optional<BackupScopeRequest>& scope,
                                                           SupportDirKind kind,
                                                           const std::vector<std::string>& component_lines,
                                                           const std::vector<std::string>& asset_lines,
                                                           const std::vector<std::string>& args);

// The archive path of the first marker line ("__BACKUP_FILE__<path>", else
// "BACKUP_FILE=<path>", at the very start of a line), trimmed and without
// double quotes at its ends; absent when there is none or it is empty.
std::optional<std::string> parse_remote_backup_file_path(std::string_view output);

}  // namespace studio
