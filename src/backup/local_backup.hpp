#pragma once

// The five backup operations on this machine, on the backup folder of a
// request's scope: list, create (through the backup script), delete, inspect
// (through the manifest) and restore (through the restore script).

#include <filesystem>
#include <optional>
#include <vector>

#include "backup/backup_records.hpp"
#include "core/result.hpp"
#include "shell/app_handle.hpp"

namespace studio {

// The archives of a folder, newest first (greater name first on equal
// times): regular files (links followed) whose name ends in ".tar.gz", with
// the components of their manifest, or none when it cannot be read.
// Error: "failed to read backup directory '<folder>': <cause>".
Result<std::vector<TarnwickBackupItem>> list_backup_folder_items(const std::filesystem::path& dir);

Result<ListTarnwickBackupsResponse> list_tarnwick_backups_impl(AppHandle& app,
                                                               const std::optional<BackupScopeRequest>& scope);

// Runs the backup script on the plan of the local runtime's state and answers
// with the newest archive of the folder afterwards.
Result<CreateTarnwickBackupResponse> create_tarnwick_backup_impl(
    AppHandle& app, const std::optional<BackupScopeRequest>& scope,
    const std::optional<std::vector<BackupComponent>>& components);

Result<DeleteTarnwickBackupResponse> delete_tarnwick_backup_impl(AppHandle& app, DeleteTarnwickBackupRequest request);
Result<InspectTarnwickBackupResponse> inspect_tarnwick_backup_impl(AppHandle& app,
                                                                   InspectTarnwickBackupRequest request);
Result<RestoreTarnwickBackupResponse> restore_tarnwick_backup_impl(AppHandle& app,
                                                                   RestoreTarnwickBackupRequest request);

}  // namespace studio
