/*
 * Lists, inspects and deletes backup archives on a remote host by running shell lines over SSH.
 * Listing, deleting and inspecting each open one session through `with_remote_session` and run
 * their commands on it one after another. The listing turns the host's tab-separated output into
 * items, then reads the manifest of each archive to fill in its components. Manifest reading takes
 * a session and a ready shell word, so it serves the listing, the inspection and a restore under
 * way alike. Host failures come back as error results built from the exit status.
 */
#include "backup/remote_backup.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "backup/backup_manifest.hpp"
#include "backup/backup_scope.hpp"
#include "core/shell_quote.hpp"
#include "core/text.hpp"
#include "exec/remote_command.hpp"

namespace studio {

namespace {

// Seconds (fractions and exponents allowed) as milliseconds, rounded half away
// from zero; negative and not-a-number give 0, too large the greatest value.
std::optional<std::uint64_t> listing_millis(std::string_view field) {
  std::string_view text = trim(field);
  // `from_chars` takes no leading plus, so it is removed by hand. The second test is needed
  // because "+-5" would otherwise be read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  }
  double seconds = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The whole field must be used up: "12abc" parses as 12 but stops before the end, and is
  // refused.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // For example, "0.0625" becomes 62.5 and is rounded to 63.
  const double millis = std::round(seconds * 1000.0);
  // `from_chars` also accepts "nan" and "inf", so both have to be settled before the cast: this
  // line takes "nan" and "-inf", the next one "inf".
  if (std::isnan(millis) || millis <= 0) return 0;
  // The bound is 2^64, which a double holds exactly. Casting a value that large to 64 bits would
  // be undefined behaviour.
  if (millis >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(millis);
}

// Digits only, with one optional leading plus sign.
std::optional<std::uint64_t> listing_size(std::string_view field) {
  std::string_view text = trim(field);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t size = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  // With nothing but digits left, the failure still possible is overflow: 18446744073709551616 is
  // refused, not clamped as a time would be.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return size;
}

// `work` on a session of the operation's own, which ends with it.
template <class Answer>
Result<Answer> with_remote_session(const RemoteTarnwickConnectionRequest& connection, const auto& work) {
  // The session is a local of this function, so an answer must not keep a reference to it. When
  // opening fails, `work` is not called.
  auto session = open_remote_ssh_session(connection, kSshCommandTimeout);
  if (!session) return fail(std::move(session.error()));
  return work(*session);
}

}  // namespace

// The quoting keeps the name a single word but does not judge it, so callers pass it through
// `validate_backup_file_name` first.
std::string remote_backup_archive_word(std::string_view file_name) {
  return "\"$HOME/.tarnwick/backups/\"" + shell_single_quote(file_name);
}

// In an empty folder the pattern stays as literal text, which the `-f` test skips, so nothing is
// printed. The umask is set in a subshell and ends there. `stat -c` is the GNU form and `stat -f`
// the BSD one; if both fail the time is 0. `tr` strips the padding some `wc` versions add.
std::string remote_backup_listing_line() {
  return "BACKUP_DIR=" + std::string(kRemoteBackupDirWord) +
         "; (umask 077; mkdir -p \"$BACKUP_DIR\"); for file in \"$BACKUP_DIR\"/*.tar.gz; do "
         "[ -f \"$file\" ] || continue; name=$(basename \"$file\"); "
         "mtime=$(stat -c %Y \"$file\" 2>/dev/null || stat -f %m \"$file\" 2>/dev/null || echo 0); "
         "size=$(wc -c < \"$file\" 2>/dev/null | tr -d '[:space:]'); "
         "printf '%s\\t%s\\t%s\\t%s\\n' \"$name\" \"$file\" \"$mtime\" \"$size\"; done";
}

// A line "a.tar.gz", "/home/u/a.tar.gz", "1700000000", "2048" gives an item with 1700000000000 ms
// and 2048 bytes.
std::vector<TarnwickBackupItem> parse_remote_backup_listing(std::string_view output) {
  std::vector<TarnwickBackupItem> items;
  for (std::string_view line : split_view(output, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto fields = split_view(line, '\t');
    // A tab inside a file name yields more than four fields, so that archive is left out rather
    // than read with shifted columns.
    if (fields.size() != 4) continue;
    auto millis = listing_millis(fields[2]);
    if (!millis) continue;
    auto size = listing_size(fields[3]);
    // The size is empty when `wc` could not read the file, which drops the line; a time of 0 is
    // kept.
    if (!size) continue;
    items.push_back({.fileName = trimmed(fields[0]),
                     .filePath = trimmed(fields[1]),
                     .createdAtMs = *millis,
                     .sizeBytes = *size,
                     .availableComponents = {}});
  }
  sort_backup_items_newest_first(items);
  return items;
}

// `archive_word` goes into both commands as it stands, so the caller must have quoted it already.
Result<std::string> extract_backup_manifest_remote(SshSession& session, std::string_view archive_word) {
  auto listed = ssh_exec_capture(session, "tar -tzf " + std::string(archive_word));
  if (!listed) return fail(std::move(listed.error()));
  if (listed->exit_status != 0)
    return fail(remote_exit_failure_text("failed to inspect remote backup archive", *listed));
  auto entry = find_manifest_entry_from_listing(listed->stdout_text);
  if (!entry) return fail("failed to locate backup manifest in remote archive");

  // The name comes from the archive: after "--" it is a member name, never an option.
  auto extracted = ssh_exec_capture_bounded(
      session, "tar -xOf " + std::string(archive_word) + " -- " + shell_single_quote(*entry), kBackupManifestLimit);
  if (!extracted) return fail(std::move(extracted.error()));
  // Tested before the exit status, so an oversized manifest is reported as such whatever status
  // `tar` ended with.
  if (extracted->stdout_cut)
    return fail("failed to extract remote backup manifest: " + std::string(kBackupManifestTooLarge));
  if (extracted->exit_status != 0)
    return fail(remote_exit_failure_text("failed to extract remote backup manifest", *extracted));
  return std::move(extracted->stdout_text);
}

Result<ListTarnwickBackupsResponse> list_remote_backups_impl(const RemoteTarnwickConnectionRequest& connection) {
  return with_remote_session<ListTarnwickBackupsResponse>(
      connection, [](SshSession& session) -> Result<ListTarnwickBackupsResponse> {
        auto listed = ssh_exec_capture(session, remote_backup_listing_line());
        if (!listed) return fail(std::move(listed.error()));
        if (listed->exit_status != 0)
          return fail(remote_exit_failure_text("failed to list remote backups", *listed));
        auto items = parse_remote_backup_listing(listed->stdout_text);
        // Up to two further commands run per archive on the same session, so ten archives take up
        // to 21 with the listing. The path was printed by the host with `$HOME` already expanded,
        // so it can be single-quoted whole.
        for (auto& item : items) {
          // An archive whose manifest cannot be read is still listed, without components.
          if (auto manifest = extract_backup_manifest_remote(session, shell_single_quote(item.filePath)))
            item.availableComponents = to_backup_components_from_manifest(*manifest);
        }
        return ListTarnwickBackupsResponse{std::string(kRemoteBackupDirLabel), std::move(items)};
      });
}

Result<DeleteTarnwickBackupResponse> delete_remote_backup_impl(const RemoteTarnwickConnectionRequest& connection,
                                                               std::string_view file_name) {
  // Checked before connecting, so a refused name costs no session.
  auto name = validate_backup_file_name(file_name);
  if (!name) return fail(std::move(name.error()));
  return with_remote_session<DeleteTarnwickBackupResponse>(
      connection, [&](SshSession& session) -> Result<DeleteTarnwickBackupResponse> {
        // `rm -f` succeeds on a missing file, so the explicit test is what turns that case into an
        // error.
        const std::string line = "BACKUP_FILE=" + remote_backup_archive_word(*name) +
                                 "; if [ ! -f \"$BACKUP_FILE\" ]; then "
                                 "printf 'backup file not found: %s\\n' \"$BACKUP_FILE\" >&2; exit 1; fi; "
                                 "rm -f \"$BACKUP_FILE\"";
        auto deleted = ssh_exec_capture(session, line);
        if (!deleted) return fail(std::move(deleted.error()));
        if (deleted->exit_status != 0)
          return fail(remote_exit_failure_text("failed to delete remote Tarnwick backup", *deleted));
        // The name is captured by reference and moved out here, which works because
        // `with_remote_session` calls the lambda at most once.
        return DeleteTarnwickBackupResponse{true, std::move(*name), "Remote backup deleted successfully."};
      });
}

// Unlike the listing, which tolerates an unreadable manifest, this returns the failure to the
// caller.
Result<InspectTarnwickBackupResponse> inspect_remote_backup_impl(const RemoteTarnwickConnectionRequest& connection,
                                                                 std::string_view file_name) {
  auto name = validate_backup_file_name(file_name);
  if (!name) return fail(std::move(name.error()));
  return with_remote_session<InspectTarnwickBackupResponse>(
      connection, [&](SshSession& session) -> Result<InspectTarnwickBackupResponse> {
        auto manifest = extract_backup_manifest_remote(session, remote_backup_archive_word(*name));
        if (!manifest) return fail(std::move(manifest.error()));
        return InspectTarnwickBackupResponse{std::move(*name), to_backup_components_from_manifest(*manifest)};
      });
}

}  // namespace studio
