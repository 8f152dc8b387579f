#pragma once

// The five backup commands: each picks the local or the remote operation for
// its request and answers with that operation's record or error unchanged.

#include <optional>

#include "backup/backup_records.hpp"
#include "core/result.hpp"
#include "shell/app_handle.hpp"

namespace studio {

// Without a request: the local folder "shared".
Result<ListTarnwickBackupsResponse> list_tarnwick_backups(AppHandle& app,
                                                          std::optional<ListTarnwickBackupsRequest> request);
// Without a request: a local backup of all five components into "shared".
Result<CreateTarnwickBackupResponse> create_tarnwick_backup(AppHandle& app,
                                                            std::optional<CreateTarnwickBackupRequest> request);
Result<DeleteTarnwickBackupResponse> delete_tarnwick_backup(AppHandle& app, DeleteTarnwickBackupRequest request);
// With a host but no archive source, the local folder (where that host's
// mirrors lie) is read.
Result<InspectTarnwickBackupResponse> inspect_tarnwick_backup(AppHandle& app, InspectTarnwickBackupRequest request);
// With a host but no archive source, the host's own folder is restored from.
Result<RestoreTarnwickBackupResponse> restore_tarnwick_backup(AppHandle& app, RestoreTarnwickBackupRequest request);

}  // namespace studio
