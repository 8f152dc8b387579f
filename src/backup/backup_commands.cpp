#include "backup/backup_commands.hpp"

#include "backup/local_backup.hpp"

namespace studio {

namespace {

// Where the remote operations will answer.
template <class T>
Result<T> remote_backups_unavailable() {
  return fail(std::string(kRemoteBackupsUnavailable));
}

}  // namespace

Result<ListTarnwickBackupsResponse> list_tarnwick_backups(AppHandle& app,
                                                          std::optional<ListTarnwickBackupsRequest> request) {
  if (!request) return list_tarnwick_backups_impl(app, std::nullopt);
  if (request->remote) return remote_backups_unavailable<ListTarnwickBackupsResponse>();
  return list_tarnwick_backups_impl(app, request->backupScope);
}

Result<CreateTarnwickBackupResponse> create_tarnwick_backup(AppHandle& app,
                                                            std::optional<CreateTarnwickBackupRequest> request) {
  if (!request) return create_tarnwick_backup_impl(app, std::nullopt, std::nullopt);
  if (request->remote) return remote_backups_unavailable<CreateTarnwickBackupResponse>();
  return create_tarnwick_backup_impl(app, request->backupScope, request->components);
}

Result<DeleteTarnwickBackupResponse> delete_tarnwick_backup(AppHandle& app, DeleteTarnwickBackupRequest request) {
  if (request.remote) return remote_backups_unavailable<DeleteTarnwickBackupResponse>();
  return delete_tarnwick_backup_impl(app, std::move(request));
}

Result<InspectTarnwickBackupResponse> inspect_tarnwick_backup(AppHandle& app, InspectTarnwickBackupRequest request) {
  if (request.remote && request.archiveSource == BackupArchiveSource::remote)
    return remote_backups_unavailable<InspectTarnwickBackupResponse>();
  return inspect_tarnwick_backup_impl(app, std::move(request));
}

Result<RestoreTarnwickBackupResponse> restore_tarnwick_backup(AppHandle& app, RestoreTarnwickBackupRequest request) {
  if (request.remote) return remote_backups_unavailable<RestoreTarnwickBackupResponse>();
  return restore_tarnwick_backup_impl(app, std::move(request));
}

}  // namespace studio
