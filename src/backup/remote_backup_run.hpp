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
