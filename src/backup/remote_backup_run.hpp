#pragma once

// The remote backup operations that run a shipped script on the host: a
// backup there, with a copy of the new archive saved on this machine (the
// local mirror), and a restore there, from the host's own folder or from a
// local archive that is uploaded first.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_records.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"
#include "exec/ssh_session.hpp"
#include "shell/app_handle.hpp"

namespace studio {

struct RemoteBackupStaging {
  std::string dir;          // as the host's mktemp printed it
  std::string script_path;  // <dir>/<script name>.sh
};

// Makes a fresh owner-only folder "/tmp/tarnwick-studio-backup-<ms>-XXXXXX" on
// the host and writes into it the linux script `script_name` (executable),
// components.txt and assets.tsv. When writing fails on the host the folder is
// removed again. Errors: "missing backup/restore script '<name>' for target
// 'linux'", "failed to read backup script '<path>': <cause>", the transport's,
// "failed to create remote backup staging directory (exit code: <code>)[: ...]",
// "failed to stage remote backup script '<name>' (exit code: <code>)[: ...]".
Result<RemoteBackupStaging> stage_remote_backup_script_support(AppHandle& app, SshSession& session,
                                                               std::string_view script_name,
                                                               const std::vector<BackupComponent>& components,
                                                               const std::vector<std::string>& asset_lines);

// Copies the host's archive at `remote_path` into the scope's local backup
// folder under its own name, owner-only, replacing a file of that name.
// Errors: "invalid remote backup path '<path>'", the file-name rule's, the
// backup folder's, "failed to download remote backup '<path>': <cause>",
// "failed to create local backup mirror '<local>': <cause>", "failed to write
// local backup mirror '<local>': <cause>" (the partial file is removed).
Result<std::filesystem::path> download_remote_backup_to_local(AppHandle& app, SshSession& session,
                                                              const std::string& remote_path,
                                                              const std::optional<BackupScopeRequest>& scope);

// Runs the backup script on the host's plan and answers with the newest
// archive of the host's folder; a mirror that cannot be saved is told in the
// message, not as a failure.
Result<CreateTarnwickBackupResponse> create_remote_backup_impl(
    AppHandle& app, const RemoteTarnwickConnectionRequest& connection,
    const std::optional<BackupScopeRequest>& scope, const std::optional<std::vector<BackupComponent>>& components);

// Restores the chosen components from an archive of the host's folder
// ("remote") or from the scope's local archive of that name ("local"), which
// is uploaded into a fresh owner-only "/tmp/tarnwick-studio-restore-upload-<ms>-XXXXXX"
// first; that folder is removed once the script has run.
Result<RestoreTarnwickBackupResponse> restore_remote_backup_impl(
    AppHandle& app, const RemoteTarnwickConnectionRequest& connection, std::string_view file_name,
    const std::optional<BackupScopeRequest>& scope, BackupArchiveSource source,
    const std::optional<std::vector<BackupComponent>>& components);

}  // namespace studio
