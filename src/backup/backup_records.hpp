/*
 * Plain data carried in and out of the backup commands, each record paired with a RecordTraits
 * specialization that ties the member names used outside to the C++ members. Requests say where to
 * work through an optional host and an optional scope, and answers describe archives through
 * TarnwickBackupItem. A member added to a record must also be added to its fields tuple, or the
 * traits will not know of it. The only logic is the listing order, kept in listed_before.
 */
#pragma once

// The requests and answers of the five backup commands, and the archive item
// every listing and create answers with.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "backup/backup_scope.hpp"
#include "core/record.hpp"
#include "exec/remote_connection.hpp"

namespace studio {

// Which folder holds the archive of an inspect or restore that names a host.
enum class BackupArchiveSource { local, remote };

// Ties each enumerator to its text; a new archive source needs a pair here as well.
template <>
struct EnumTraits<BackupArchiveSource> {
  static constexpr std::pair<BackupArchiveSource, std::string_view> names[] = {{BackupArchiveSource::local, "local"},
                                                                               {BackupArchiveSource::remote, "remote"}};
};

// Describes one archive. The defaults leave time and size at 0, and the equality below compares
// every member, including the order of the components.
struct TarnwickBackupItem {
  std::string fileName;
  std::string filePath;
  std::uint64_t createdAtMs = 0;  // modification time; 0 when unreadable or before the epoch
  std::uint64_t sizeBytes = 0;
  // An empty list therefore does not prove that the archive holds nothing.
  std::vector<BackupComponent> availableComponents;  // from the manifest; empty when it cannot be read

  bool operator==(const TarnwickBackupItem&) const = default;
};

// The quoted names are what the record is known by outside C++, so renaming one changes the format
// even when the member keeps its name.
template <>
struct RecordTraits<TarnwickBackupItem> {
  static constexpr std::string_view name = "TarnwickBackupItem";
  static constexpr auto fields = std::tuple{
      field("fileName", &TarnwickBackupItem::fileName), field("filePath", &TarnwickBackupItem::filePath),
      field("createdAtMs", &TarnwickBackupItem::createdAtMs), field("sizeBytes", &TarnwickBackupItem::sizeBytes),
      field("availableComponents", &TarnwickBackupItem::availableComponents)};
};

// Listing order: newest first, then by file name (bytewise, descending).
inline bool listed_before(const TarnwickBackupItem& a, const TarnwickBackupItem& b) {
  // Larger times come first, so an item whose time is 0 sinks to the end of the list.
  if (a.createdAtMs != b.createdAtMs) return a.createdAtMs > b.createdAtMs;
  // Settles equal times: of "b-1" and "b-2" with the same time, "b-2" is listed first. Both
  // comparisons are strict, as sorting requires of its ordering.
  return a.fileName > b.fileName;
}

inline void sort_backup_items_newest_first(std::vector<TarnwickBackupItem>& items) {
  // Items equal in both time and name keep the order they came in.
  std::stable_sort(items.begin(), items.end(), listed_before);
}

// Both members are optional, so an empty request is valid and means the local side without a
// chosen scope.
struct ListTarnwickBackupsRequest {
  // Its presence alone selects the remote listing.
  std::optional<RemoteTarnwickConnectionRequest> remote;
  std::optional<BackupScopeRequest> backupScope;
};

template <>
struct RecordTraits<ListTarnwickBackupsRequest> {
  static constexpr std::string_view name = "ListTarnwickBackupsRequest";
  static constexpr auto fields = std::tuple{field("remote", &ListTarnwickBackupsRequest::remote),
                                            field("backupScope", &ListTarnwickBackupsRequest::backupScope)};
};

// Host, scope and components are independent choices; for a remote create all three are passed on.
struct CreateTarnwickBackupRequest {
  std::optional<RemoteTarnwickConnectionRequest> remote;
  std::optional<BackupScopeRequest> backupScope;
  // Absent and empty are different values here, and the command passes the difference on to the
  // operation unchanged.
  std::optional<std::vector<BackupComponent>> components;
};

template <>
struct RecordTraits<CreateTarnwickBackupRequest> {
  static constexpr std::string_view name = "CreateTarnwickBackupRequest";
  static constexpr auto fields = std::tuple{field("remote", &CreateTarnwickBackupRequest::remote),
                                            field("backupScope", &CreateTarnwickBackupRequest::backupScope),
                                            field("components", &CreateTarnwickBackupRequest::components)};
};

// The file name is the one member that is not optional, since a delete has to name its archive.
struct DeleteTarnwickBackupRequest {
  std::string fileName;
  std::optional<RemoteTarnwickConnectionRequest> remote;
  // Reaches the local delete only; the remote one is given the connection and the file name.
  std::optional<BackupScopeRequest> backupScope;
};

template <>
struct RecordTraits<DeleteTarnwickBackupRequest> {
  static constexpr std::string_view name = "DeleteTarnwickBackupRequest";
  // The file name is declared through to_program, as in the inspect and restore requests, while
  // the answers declare theirs through field.
  static constexpr auto fields = std::tuple{to_program("fileName", &DeleteTarnwickBackupRequest::fileName),
                                            field("remote", &DeleteTarnwickBackupRequest::remote),
                                            field("backupScope", &DeleteTarnwickBackupRequest::backupScope)};
};

// Naming a host does not by itself mean that the host's folder is read; archiveSource decides
// that.
struct InspectTarnwickBackupRequest {
  std::string fileName;
  std::optional<RemoteTarnwickConnectionRequest> remote;
  std::optional<BackupScopeRequest> backupScope;
  // Only the value remote together with a host leads to the host; absent or local means the local
  // folder.
  std::optional<BackupArchiveSource> archiveSource;
};

template <>
struct RecordTraits<InspectTarnwickBackupRequest> {
  static constexpr std::string_view name = "InspectTarnwickBackupRequest";
  static constexpr auto fields = std::tuple{to_program("fileName", &InspectTarnwickBackupRequest::fileName),
                                            field("remote", &InspectTarnwickBackupRequest::remote),
                                            field("backupScope", &InspectTarnwickBackupRequest::backupScope),
                                            field("archiveSource", &InspectTarnwickBackupRequest::archiveSource)};
};

// Carries the same members as an inspect request plus the components to restore.
struct RestoreTarnwickBackupRequest {
  std::string fileName;
  std::optional<RemoteTarnwickConnectionRequest> remote;
  std::optional<BackupScopeRequest> backupScope;
  // Absent counts as remote when a host is named. Without a host the command does not look at it
  // and hands the whole request to the local restore.
  std::optional<BackupArchiveSource> archiveSource;
  // Optional, so a request that names no components can be told from one that names an empty list.
  std::optional<std::vector<BackupComponent>> components;
};

template <>
struct RecordTraits<RestoreTarnwickBackupRequest> {
  static constexpr std::string_view name = "RestoreTarnwickBackupRequest";
  static constexpr auto fields = std::tuple{to_program("fileName", &RestoreTarnwickBackupRequest::fileName),
                                            field("remote", &RestoreTarnwickBackupRequest::remote),
                                            field("backupScope", &RestoreTarnwickBackupRequest::backupScope),
                                            field("archiveSource", &RestoreTarnwickBackupRequest::archiveSource),
                                            field("components", &RestoreTarnwickBackupRequest::components)};
};

// Pairs the folder with its archives, so a caller can show where it looked even when the list is
// empty.
struct ListTarnwickBackupsResponse {
  std::string backupDir;
  std::vector<TarnwickBackupItem> backups;  // newest first

  bool operator==(const ListTarnwickBackupsResponse&) const = default;
};

template <>
struct RecordTraits<ListTarnwickBackupsResponse> {
  static constexpr std::string_view name = "ListTarnwickBackupsResponse";
  static constexpr auto fields = std::tuple{field("backupDir", &ListTarnwickBackupsResponse::backupDir),
                                            field("backups", &ListTarnwickBackupsResponse::backups)};
};

// Describes the new archive with the same item type a listing uses, so both can be shown alike.
struct CreateTarnwickBackupResponse {
  std::string backupDir;
  TarnwickBackupItem backup;
  std::string message;
  // Optional because a mirror exists only for an archive made on a host.
  std::optional<std::string> localMirrorPath;  // the local copy of a host's archive

  bool operator==(const CreateTarnwickBackupResponse&) const = default;
};

template <>
struct RecordTraits<CreateTarnwickBackupResponse> {
  static constexpr std::string_view name = "CreateTarnwickBackupResponse";
  static constexpr auto fields = std::tuple{field("backupDir", &CreateTarnwickBackupResponse::backupDir),
                                            field("backup", &CreateTarnwickBackupResponse::backup),
                                            field("message", &CreateTarnwickBackupResponse::message),
                                            field("localMirrorPath", &CreateTarnwickBackupResponse::localMirrorPath)};
};

// The command returns this inside a Result, so an error can travel there, and success starts out
// as true.
struct DeleteTarnwickBackupResponse {
  bool success = true;
  std::string deletedFileName;
  std::string message;

  bool operator==(const DeleteTarnwickBackupResponse&) const = default;
};

template <>
struct RecordTraits<DeleteTarnwickBackupResponse> {
  static constexpr std::string_view name = "DeleteTarnwickBackupResponse";
  static constexpr auto fields = std::tuple{field("success", &DeleteTarnwickBackupResponse::success),
                                            field("deletedFileName", &DeleteTarnwickBackupResponse::deletedFileName),
                                            field("message", &DeleteTarnwickBackupResponse::message)};
};

// Answers with component names only; the path, time and size of the archive belong to
// TarnwickBackupItem.
struct InspectTarnwickBackupResponse {
  std::string fileName;
  // Equality compares this list in order, so the same components in another order make a different
  // answer.
  std::vector<BackupComponent> availableComponents;

  bool operator==(const InspectTarnwickBackupResponse&) const = default;
};

template <>
struct RecordTraits<InspectTarnwickBackupResponse> {
  static constexpr std::string_view name = "InspectTarnwickBackupResponse";
  static constexpr auto fields =
      std::tuple{field("fileName", &InspectTarnwickBackupResponse::fileName),
                 field("availableComponents", &InspectTarnwickBackupResponse::availableComponents)};
};

// Has the same shape as the delete answer, but the file name goes out as "restoredFileName", so
// the two are not interchangeable for a reader of the record.
struct RestoreTarnwickBackupResponse {
  bool success = true;
  std::string restoredFileName;
  std::string message;

  bool operator==(const RestoreTarnwickBackupResponse&) const = default;
};

template <>
struct RecordTraits<RestoreTarnwickBackupResponse> {
  static constexpr std::string_view name = "RestoreTarnwickBackupResponse";
  static constexpr auto fields = std::tuple{field("success", &RestoreTarnwickBackupResponse::success),
                                            field("restoredFileName", &RestoreTarnwickBackupResponse::restoredFileName),
                                            field("message", &RestoreTarnwickBackupResponse::message)};
};

}  // namespace studio
