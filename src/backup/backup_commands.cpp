/*
 * Routes each backup command to its local or remote operation, depending on whether the request
 * names a host and, for inspect and restore, on where the archive lies. It holds no state of its
 * own.
 */
#include "backup/backup_commands.hpp"

#include "backup/local_backup.hpp"
#include "backup/remote_backup.hpp"
#include "backup/remote_backup_run.hpp"

namespace studio {

Result<ListTarnwickBackupsResponse> list_tarnwick_backups(AppHandle& app,
                                                          std::optional<ListTarnwickBackupsRequest> request) {
  if (!request) return list_tarnwick_backups_impl(app, std::nullopt);
  // The remote listing gets the connection alone; a scope in the request plays no part on this
  // path.
  if (request->remote) return list_remote_backups_impl(*request->remote);
  return list_tarnwick_backups_impl(app, request->backupScope);
}

Result<CreateTarnwickBackupResponse> create_tarnwick_backup(AppHandle& app,
                                                            std::optional<CreateTarnwickBackupRequest> request) {
  if (!request) return create_tarnwick_backup_impl(app, std::nullopt, std::nullopt);
  if (request->remote)
    return create_remote_backup_impl(app, *request->remote, request->backupScope, request->components);
  return create_tarnwick_backup_impl(app, request->backupScope, request->components);
}

Result<DeleteTarnwickBackupResponse> delete_tarnwick_backup(AppHandle& app, DeleteTarnwickBackupRequest request) {
  if (request.remote) return delete_remote_backup_impl(*request.remote, request.fileName);
  return delete_tarnwick_backup_impl(app, std::move(request));
}

Result<InspectTarnwickBackupResponse> inspect_tarnwick_backup(AppHandle& app, InspectTarnwickBackupRequest request) {
  // An absent archiveSource compares unequal to remote, so inspecting falls through to the local
  // operation, which receives the whole request, host included.
  if (request.remote && request.archiveSource == BackupArchiveSource::remote)
    return inspect_remote_backup_impl(*request.remote, request.fileName);
  return inspect_tarnwick_backup_impl(app, std::move(request));
}

Result<RestoreTarnwickBackupResponse> restore_tarnwick_backup(AppHandle& app, RestoreTarnwickBackupRequest request) {
  if (!request.remote) return restore_tarnwick_backup_impl(app, std::move(request));
  // The default is the opposite of inspect's: a restore that names a host but no source takes the
  // host's archive. Changing one default does not change the other.
  const auto source = request.archiveSource.value_or(BackupArchiveSource::remote);
  return restore_remote_backup_impl(app, *request.remote, request.fileName, request.backupScope, source,
                                    request.components);
}

}  // namespace studio
