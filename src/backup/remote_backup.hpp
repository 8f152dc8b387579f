#pragma once

// Backups kept on a remote host, in $HOME/.tarnwick/backups of the account the
// program signs in as: listing, deleting and inspecting them, and what every
// remote backup operation shares (how an archive is named in a shell line,
// the exit-status texts, reading a manifest on the host).

#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_records.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"
#include "exec/ssh_session.hpp"

namespace studio {

// How the interface is told where a host's archives are.
inline constexpr std::string_view kRemoteBackupDirLabel = "~/.tarnwick/backups";

// The remote backup folder as a double-quoted shell word, $HOME expanded by the host.
inline constexpr std::string_view kRemoteBackupDirWord = "\"$HOME/.tarnwick/backups\"";

// An archive of the remote backup folder as one shell word: the folder in
// double quotes followed by the single-quoted name, so that the host expands
// $HOME and nothing of the name.
std::string remote_backup_archive_word(std::string_view file_name);

// The shell line that makes the folder when it is missing (owner-only) and
// prints "<name>\t<path>\t<mtime seconds>\t<size>" per regular *.tar.gz in it.
std::string remote_backup_listing_line();

// The items of the listing's output, newest first (by name, descending and
// bytewise, on equal times), without components. Lines that are not four
// tab-separated fields with a number of seconds and a plain size are passed over.
std::vector<TarnwickBackupItem> parse_remote_backup_listing(std::string_view output);

// The manifest text of an archive on the host, by its shell word: the entry
// found in `tar -tzf`, then that member written out with `tar -xOf`.
// Errors: the transport's, "failed to inspect remote backup archive (exit
// code: <code>)[: <error output>]", "failed to locate backup manifest in remote
// archive", "failed to extract remote backup manifest (exit code: <code>)[: ...]".
Result<std::string> extract_backup_manifest_remote(SshSession& session, std::string_view archive_word);

// The archives of the host's backup folder (made when missing), each with the
// components of its manifest (none when it cannot be read).
Result<ListTarnwickBackupsResponse> list_remote_backups_impl(const RemoteTarnwickConnectionRequest& connection);

// Removes one archive of the host's backup folder; the local mirror stays.
// Errors: the file-name rule's, the session's, "failed to delete remote
// Tarnwick backup (exit code: 1): backup file not found: <path>" and other statuses.
Result<DeleteTarnwickBackupResponse> delete_remote_backup_impl(const RemoteTarnwickConnectionRequest& connection,
                                                               std::string_view file_name);

Result<InspectTarnwickBackupResponse> inspect_remote_backup_impl(const RemoteTarnwickConnectionRequest& connection,
                                                                 std::string_view file_name);

}  // namespace studio
