/*
 * Carries out the backup operations on this machine: list, create, delete, inspect and restore.
 * Delete, inspect and restore start from a file name, which is checked and looked up in the
 * scope's folder; inspect and restore then read the manifest inside the archive. Create and
 * restore pass their component and asset lines to the script runner. Listing and create share one
 * folder scan, which sorts the archives and leaves their manifests unread until an item is
 * returned. Each step returns a Result, and the first error ends the operation.
 */
#include "backup/local_backup.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "backup/backup_manifest.hpp"
#include "backup/backup_script.hpp"
#include "config/config_store.hpp"
#include "core/named_thread.hpp"
#include "core/text.hpp"

namespace studio {

namespace fs = std::filesystem;

namespace {

std::uint64_t modified_millis(const struct stat& info) {
  // A time before 1970 would wrap to a huge number when made unsigned, so it becomes 0. Otherwise
  // 1700000000 s and 123456789 ns give 1700000000123.
  if (info.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
         static_cast<std::uint64_t>(info.st_mtim.tv_nsec / 1'000'000);
}

// The archive of a request in the scope's folder: name rule, folder, and
// something there (links followed).
struct NamedArchive {
  std::string name;
  fs::path path;
};

// The name is checked before the folder is resolved, because resolving creates the folder; a bad
// name thus leaves nothing behind on disk.
Result<NamedArchive> find_named_archive(AppHandle& app, const std::string& file_name,
                                        const std::optional<BackupScopeRequest>& scope) {
  auto name = validate_backup_file_name(file_name);
  if (!name) return fail(std::move(name.error()));
  auto dir = resolve_backup_dir(app, scope);
  if (!dir) return fail(std::move(dir.error()));
  fs::path path = *dir / *name;
  struct stat info;
  // Any failure of stat ends in this message, also one for lack of permission. The type is not
  // checked, so a folder with a fitting name gets past this point.
  if (::stat(path.c_str(), &info) != 0) return fail("backup file '" + config_path_text(path) + "' was not found.");
  return NamedArchive{std::move(*name), std::move(path)};
}

// The archive of a request and its manifest text.
struct ArchiveManifest {
  NamedArchive archive;
  std::string text;
};

// Shared by inspect and restore. An archive without a readable manifest is an error for both,
// unlike in a listing, where it only lacks components.
Result<ArchiveManifest> read_named_manifest(AppHandle& app, const std::string& file_name,
                                            const std::optional<BackupScopeRequest>& scope) {
  auto archive = find_named_archive(app, file_name, scope);
  if (!archive) return fail(std::move(archive.error()));
  auto text = extract_backup_manifest_local(archive->path);
  if (!text) return fail(std::move(text.error()));
  return ArchiveManifest{std::move(*archive), std::move(*text)};
}

// The configuration document, if the file is there and parses; only a file
// that is there but cannot be read is an error.
Result<std::optional<json>> read_config_document(const fs::path& path) {
  struct stat info;
  // Only a path that does not exist counts as "no configuration". Other stat errors go on to the
  // read, so that its error reaches the caller instead of a plan built on defaults.
  if (::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) return std::optional<json>();
  auto text = read_utf8_file(path);
  if (!text) return fail("failed to read Tarnwick config '" + config_path_text(path) + "': " + text.error());
  return parse_tarnwick_config_value(*text);
}

// An archive of the folder, in listing order, its components not read yet.
struct FolderArchive {
  TarnwickBackupItem item;
  fs::path path;
};

Result<std::vector<FolderArchive>> scan_backup_folder(const fs::path& dir) {
  // The pointer closes the folder on every way out of the function.
  std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(dir.c_str()), ::closedir);
  if (!folder) return fail("failed to read backup directory '" + config_path_text(dir) + "': " + os_error_text(errno));
  std::vector<FolderArchive> archives;
  while (const dirent* entry = ::readdir(folder.get())) {
    const std::string raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    fs::path path = dir / raw;
    struct stat info;
    // Links are followed: a link to a regular file is listed with the size and time of its target,
    // while folders, broken links and entries that vanished since readdir are passed over.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // The name shown is cleaned to valid UTF-8, but the path keeps the raw bytes, so the archive
    // can still be opened when the two differ.
    std::string name = decode_utf8_lossy(raw);
    if (!name.ends_with(".tar.gz")) continue;
    // Braced initializers run from left to right, so the text of the path is taken before the last
    // one moves the path away.
    archives.push_back({{.fileName = std::move(name),
                         .filePath = config_path_text(path),
                         .createdAtMs = modified_millis(info),
                         .sizeBytes = static_cast<std::uint64_t>(info.st_size),
                         .availableComponents = {}},
                        std::move(path)});
  }
  // Archives that the order treats as equal keep the sequence in which readdir gave them. The
  // create operation relies on this order when it takes the front entry.
  std::stable_sort(archives.begin(), archives.end(),
                   [](const FolderArchive& a, const FolderArchive& b) { return listed_before(a.item, b.item); });
  return archives;
}

// The item with the components its manifest names (none when it cannot be read).
TarnwickBackupItem with_components(FolderArchive archive) {
  // A failed read leaves the list empty and the item in place, so one damaged archive does not
  // spoil the whole listing.
  if (auto manifest = extract_backup_manifest_local(archive.path))
    archive.item.availableComponents = to_backup_components_from_manifest(*manifest);
  // A member of a parameter is not moved on return by itself; without std::move the item would be
  // copied.
  return std::move(archive.item);
}

}  // namespace

Result<std::vector<TarnwickBackupItem>> list_backup_folder_items(const fs::path& dir) {
  auto archives = scan_backup_folder(dir);
  if (!archives) return fail(std::move(archives.error()));
  std::vector<TarnwickBackupItem> items;
  items.reserve(archives->size());
  // This opens every archive in turn, so the cost of a listing grows with their number and size.
  for (FolderArchive& archive : *archives) items.push_back(with_components(std::move(archive)));
  return items;
}

Result<ListTarnwickBackupsResponse> list_tarnwick_backups_impl(AppHandle& app,
                                                               const std::optional<BackupScopeRequest>& scope) {
  // Resolving also creates the folder, so a scope without backups gives an empty list instead of
  // an error.
  auto dir = resolve_backup_dir(app, scope);
  if (!dir) return fail(std::move(dir.error()));
  auto items = list_backup_folder_items(*dir);
  if (!items) return fail(std::move(items.error()));
  return ListTarnwickBackupsResponse{config_path_text(*dir), std::move(*items)};
}

// The folder, the components and the configuration are settled before the script runs, so an
// unreadable configuration stops the backup with nothing written to the folder.
Result<CreateTarnwickBackupResponse> create_tarnwick_backup_impl(
    AppHandle& app, const std::optional<BackupScopeRequest>& scope,
    const std::optional<std::vector<BackupComponent>>& requested) {
  auto dir = resolve_backup_dir(app, scope);
  if (!dir) return fail(std::move(dir.error()));
  const auto components = normalize_backup_components(requested);
  const fs::path home = app.home_dir();
  auto config_path = resolve_tarnwick_config_path(app);
  if (!config_path) return fail(std::move(config_path.error()));
  auto config = read_config_document(*config_path);
  if (!config) return fail(std::move(config.error()));
  // When the configuration is absent or does not parse, the plan still covers the default
  // workspace.
  const auto plan = build_backup_asset_plan(home, *config, components);

  // The scope is passed on, not the folder: the runner resolves it again and hands it to the
  // script as BACKUP_DIR. The scan below expects the new archive there.
  auto ran = run_backup_restore_script_with_support(app, scope, SupportDirKind::backup,
                                                    backup_components_lines(components), backup_plan_lines(plan), {});
  if (!ran) return fail(std::move(ran.error()));

  // The newest archive of the folder is the new one (the marker line is not read here).
  auto archives = scan_backup_folder(*dir);
  if (!archives) return fail(std::move(archives.error()));
  // Reached when the script ended with status 0 but the folder holds no regular file ending in
  // ".tar.gz".
  if (archives->empty()) return fail("backup script completed but no backup file was found");
  // Only the manifest of the front archive is read; the others were just scanned.
  return CreateTarnwickBackupResponse{config_path_text(*dir), with_components(std::move(archives->front())),
                                      "Backup completed successfully.", std::nullopt};
}

Result<DeleteTarnwickBackupResponse> delete_tarnwick_backup_impl(AppHandle& app, DeleteTarnwickBackupRequest request) {
  // The lookup follows links but unlink does not: for a link, the target must exist, and only the
  // link is removed.
  auto archive = find_named_archive(app, request.fileName, request.backupScope);
  if (!archive) return fail(std::move(archive.error()));
  // unlink refuses a folder that carries an archive's name.
  if (::unlink(archive->path.c_str()) != 0)
    return fail("failed to delete backup file '" + config_path_text(archive->path) + "': " + os_error_text(errno));
  return DeleteTarnwickBackupResponse{true, std::move(archive->name), "Backup deleted successfully."};
}

Result<InspectTarnwickBackupResponse> inspect_tarnwick_backup_impl(AppHandle& app,
                                                                   InspectTarnwickBackupRequest request) {
  auto manifest = read_named_manifest(app, request.fileName, request.backupScope);
  if (!manifest) return fail(std::move(manifest.error()));
  return InspectTarnwickBackupResponse{std::move(manifest->archive.name),
                                       to_backup_components_from_manifest(manifest->text)};
}

Result<RestoreTarnwickBackupResponse> restore_tarnwick_backup_impl(AppHandle& app,
                                                                   RestoreTarnwickBackupRequest request) {
  auto manifest = read_named_manifest(app, request.fileName, request.backupScope);
  if (!manifest) return fail(std::move(manifest.error()));
  // A reference into the manifest result, which therefore has to live until the answer is built.
  const NamedArchive& archive = manifest->archive;
  const auto components = normalize_backup_components(request.components);
  const auto selected = select_backup_manifest_assets(manifest->text, components);
  // Stops before the script is started, for example when only skills were asked for and the
  // manifest names none.
  if (selected.empty()) return fail("the selected backup content was not found in this archive");

  // The component lines hold everything requested, even components the archive lacks; the asset
  // lines hold only what was selected from its manifest. The archive's path is the script's one
  // argument.
  auto ran = run_backup_restore_script_with_support(app, request.backupScope, SupportDirKind::restore,
                                                    backup_components_lines(components), restore_assets_lines(selected),
                                                    {config_path_text(archive.path)});
  if (!ran) return fail(std::move(ran.error()));
  return RestoreTarnwickBackupResponse{true, archive.name, "Backup restored successfully."};
}

}  // namespace studio
