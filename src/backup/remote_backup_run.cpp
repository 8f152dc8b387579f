#include "backup/remote_backup_run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "backup/backup_manifest.hpp"
#include "backup/backup_scope.hpp"
#include "backup/backup_script.hpp"
#include "backup/remote_backup.hpp"
#include "config/config_store.hpp"
#include "config/remote_config.hpp"
#include "core/fd_write.hpp"
#include "core/named_thread.hpp"
#include "core/shell_quote.hpp"
#include "core/text.hpp"
#include "exec/heredoc_marker.hpp"
#include "exec/remote_command.hpp"
#include "exec/scp_transfer.hpp"
#include "exec/temp_secret_file.hpp"
#include "install/install_pipeline.hpp"

namespace studio {

namespace fs = std::filesystem;

namespace {

struct RemoteBackupStaging {
  std::string dir;          // as the host's mktemp printed it
  std::string script_path;  // <dir>/<script name>.sh
};

// Archives pass through this much memory at a time, however large they are.
constexpr std::size_t kCopyBufferSize = 64 * 1024;

// A fresh folder in the host's /tmp that only the account can enter. mktemp
// makes it, so a folder another account prepared at that name is never used;
// the host tells its path. An empty answer counts as a failure.
Result<std::string> make_remote_private_dir(SshSession& session, std::string_view prefix,
                                            std::string_view failure_prefix) {
  auto made = ssh_exec_capture(session, "umask 077; mktemp -d " + std::string(prefix) + "-" +
                                            std::to_string(unix_millis_now()) + "-XXXXXX");
  if (!made) return fail(std::move(made.error()));
  std::string dir = trimmed(made->stdout_text);
  if (made->exit_status != 0 || dir.empty()) return fail(remote_exit_failure_text(failure_prefix, *made));
  return dir;
}

// Clean-up: what it gives is never judged.
void remove_remote_dir(SshSession& session, const std::string& dir) {
  (void)ssh_exec_capture(session, "rm -rf " + shell_single_quote(dir));
}

// The last part of a host's path, or nothing for an empty path, a root or "..".
std::optional<std::string> remote_path_file_name(std::string_view path) {
  std::optional<std::string_view> last;
  for (std::string_view part : split_view(path, '/'))
    if (!part.empty() && part != ".") last = part;
  if (!last || *last == "..") return std::nullopt;
  return std::string(*last);
}

// Sends the local archive into `remote_path` on the host, owner-only.
Result<void> upload_local_archive(SshSession& session, const fs::path& local, const std::string& remote_path) {
  const std::string shown = config_path_text(local);
  struct stat info;
  if (::stat(local.c_str(), &info) != 0)
    return fail("failed to inspect local backup file '" + shown + "': " + os_error_text(errno));
  auto send = ssh_scp_send(session, remote_path, 0600, static_cast<std::uint64_t>(info.st_size));
  if (!send) return fail("failed to upload remote restore archive: " + send.error());
  int fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("failed to open local backup file '" + shown + "': " + os_error_text(errno));
  std::array<char, kCopyBufferSize> buffer;
  Result<void> streamed;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      streamed = fail(os_error_text(errno));
      break;
    }
    if (n == 0) break;
    streamed = send->write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    if (!streamed) break;
  }
  ::close(fd);
  // Finishing waits for the host to close its side: the file is then complete
  // there. A file that changed size on the way fails here too.
  if (streamed) streamed = send->finish();
  if (!streamed) return fail("failed to stream remote restore archive: " + streamed.error());
  return {};
}

// Runs the staged script on the host in a way that ends with the session.
// Without a terminal nothing stops a host's command when the connection
// drops, so the script runs in a process group of its own and a watcher
// waits for the end of the channel's input (which the program never closes):
// when it comes first, the session has gone and the group is ended. Writes
// to the dead channel must not end anything before its clean-up, so SIGPIPE
// is ignored here and in the script. The staging folder, which also serves
// as the script's TMPDIR, and an upload folder go on every exit. $1: staging
// folder, $2: upload folder or empty, then the script's command.
constexpr std::string_view kStagedRunner = R"(stage=$1 upload=$2
shift 2
trap 'rm -rf -- "$stage" ${upload:+"$upload"}' EXIT
trap '' PIPE
exec 3<&0 4>&2 </dev/null 2>/dev/null
set -m
TMPDIR=$stage "$@" 2>&4 3<&- 4>&- &
job=$!
{ cat <&3 >/dev/null; kill -TERM -- "-$job"; } 4>&- &
watcher=$!
exec 3<&- 4>&-
wait "$job"
status=$?
kill -TERM -- "-$watcher"
exit "$status")";

// Runs the staged script (the support file variables and `env` set, the
// script's `args` after it) and judges the run.
Result<SshCapture> run_staged(SshSession& session, const RemoteBackupStaging& staged, std::string_view env,
                              std::string_view args, std::string_view failure_prefix,
                              const std::optional<std::string>& upload_dir = {}) {
  std::string line = std::string(env);
  if (!line.empty()) line += ' ';
  line += "TARNWICK_BACKUP_COMPONENTS_FILE=" + shell_single_quote(staged.dir + "/components.txt") +
          " TARNWICK_BACKUP_ASSETS_FILE=" + shell_single_quote(staged.dir + "/assets.tsv") + " /bin/bash -c " +
          shell_single_quote(kStagedRunner) + " tarnwick-studio-run " + shell_single_quote(staged.dir) + " " +
          shell_single_quote(upload_dir.value_or("")) + " /bin/bash " + shell_single_quote(staged.script_path);
  if (!args.empty()) line += " " + std::string(args);
  auto ran = ssh_exec_capture(session, line);
  if (!ran) return fail(std::move(ran.error()));
  if (ran->exit_status != 0) return fail(remote_exit_failure_text(failure_prefix, *ran));
  return std::move(*ran);
}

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
                                                               const std::vector<std::string>& asset_lines) {
  // The script is read before the host is touched, so a missing one leaves nothing there.
  auto script = resolve_backup_restore_script_path(app, kTargetLinux, script_name);
  if (!script)
    return fail("missing backup/restore script '" + std::string(script_name) + "' for target '" +
                std::string(kTargetLinux) + "'");
  auto script_text = read_script_text(*script);
  if (!script_text)
    return fail("failed to read backup script '" + config_path_text(*script) + "': " + script_text.error());
  auto dir = make_remote_private_dir(session, "/tmp/tarnwick-studio-backup",
                                     "failed to create remote backup staging directory");
  if (!dir) return fail(std::move(dir.error()));

  const std::string component_text = join_support_lines(backup_components_lines(components));
  const std::string asset_text = join_support_lines(asset_lines);
  // Paths in the host's configuration end up in the asset text: a line equal
  // to the marker would end its document and run the rest as shell.
  const std::string marker =
      heredoc_marker_avoiding("__TARNWICK_BACKUP_STAGE_" + std::to_string(unix_millis_now()) + "__",
                              {*script_text, component_text, asset_text});
  RemoteBackupStaging staged{*dir, *dir + "/" + std::string(script_name) + ".sh"};
  auto document = [&](const std::string& path, const std::string& text) {
    return "cat > " + shell_single_quote(path) + " <<'" + marker + "'\n" + text + "\n" + marker + "\n";
  };
  const std::string line = document(staged.script_path, *script_text) +
                           document(staged.dir + "/components.txt", component_text) +
                           document(staged.dir + "/assets.tsv", asset_text) + "chmod +x " +
                           shell_single_quote(staged.script_path);
  auto written = ssh_exec_capture(session, line);
  if (!written) return fail(std::move(written.error()));
  if (written->exit_status != 0) {
    remove_remote_dir(session, staged.dir);
    return fail(remote_exit_failure_text("failed to stage remote backup script '" + std::string(script_name) + "'",
                                         *written));
  }
  return staged;
}

// Copies the host's archive at `remote_path` into the scope's local backup
// folder under its own name, owner-only, replacing a file of that name.
// Errors: "invalid remote backup path '<path>'", the file-name rule's, the
// backup folder's, "failed to download remote backup '<path>': <cause>",
// "failed to create local backup mirror '<local>': <cause>", "failed to write
// local backup mirror '<local>': <cause>" (the partial file is removed).
Result<fs::path> download_remote_backup_to_local(AppHandle& app, SshSession& session, const std::string& remote_path,
                                                 const std::optional<BackupScopeRequest>& scope) {
  auto last = remote_path_file_name(remote_path);
  if (!last) return fail("invalid remote backup path '" + bounded_text(remote_path) + "'");
  auto name = validate_backup_file_name(*last);
  if (!name) return fail(std::move(name.error()));
  auto dir = resolve_backup_dir(app, scope);
  if (!dir) return fail(std::move(dir.error()));
  auto receive = ssh_scp_receive(session, remote_path);
  if (!receive) return fail("failed to download remote backup '" + bounded_text(remote_path) + "': " + receive.error());

  const fs::path local = *dir / *name;
  const std::string shown = config_path_text(local);
  int fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // An older file of that name keeps its mode through O_TRUNC.
  if (fd < 0 || ::fchmod(fd, 0600) != 0) {
    int code = errno;
    if (fd >= 0) ::close(fd);
    return fail("failed to create local backup mirror '" + shown + "': " + os_error_text(code));
  }
  std::array<char, kCopyBufferSize> buffer;
  Result<void> copied;
  for (;;) {
    auto n = receive->read(buffer.data(), buffer.size());
    if (!n) {
      copied = fail(std::move(n.error()));
      break;
    }
    if (*n == 0) break;
    if (int code = write_fully(fd, std::string_view(buffer.data(), *n)); code != 0) {
      copied = fail(os_error_text(code));
      break;
    }
  }
  if (::close(fd) != 0 && copied) copied = fail(os_error_text(errno));
  if (!copied) {
    ::unlink(local.c_str());
    return fail("failed to write local backup mirror '" + shown + "': " + copied.error());
  }
  return local;
}

}  // namespace

Result<CreateTarnwickBackupResponse> create_remote_backup_impl(
    AppHandle& app, const RemoteTarnwickConnectionRequest& connection,
    const std::optional<BackupScopeRequest>& scope, const std::optional<std::vector<BackupComponent>>& requested) {
  auto session = open_remote_ssh_session(connection, kSshCommandTimeout);
  if (!session) return fail(std::move(session.error()));
  auto home = resolve_remote_home_dir(connection);
  if (!home) return fail(std::move(home.error()));
  auto config_text = load_remote_tarnwick_config_json_from_connection(connection);
  if (!config_text) return fail(std::move(config_text.error()));
  // No file, or one that parses neither way: the default workspace is planned.
  std::optional<json> config;
  if (*config_text) config = parse_tarnwick_config_value(**config_text);

  const auto components = normalize_backup_components(requested);
  const auto plan = build_backup_asset_plan(fs::path(*home), config, components);
  auto staged = stage_remote_backup_script_support(app, *session, kBackupScriptName, components,
                                                   backup_plan_lines(plan));
  if (!staged) return fail(std::move(staged.error()));
  auto ran = run_staged(*session, *staged, "BACKUP_DIR=" + std::string(kRemoteBackupDirWord), "",
                        "failed to create remote backup");
  if (!ran) return fail(std::move(ran.error()));

  std::string message = "Remote backup completed successfully.";
  std::optional<std::string> mirror_path;
  if (auto archive = parse_remote_backup_file_path(ran->stdout_text)) {
    auto mirror = download_remote_backup_to_local(app, *session, *archive, scope);
    if (mirror) {
      mirror_path = config_path_text(*mirror);
      message = "Remote backup completed successfully. Local mirror saved to: " + *mirror_path;
    } else {
      message = "Remote backup completed successfully, but downloading the local mirror failed: " + mirror.error();
    }
  }

  auto listing = list_remote_backups_impl(connection);
  if (!listing) return fail(std::move(listing.error()));
  if (listing->backups.empty()) return fail("backup completed but no remote backup file was found");
  return CreateTarnwickBackupResponse{std::move(listing->backupDir), std::move(listing->backups.front()),
                                      std::move(message), std::move(mirror_path)};
}

Result<RestoreTarnwickBackupResponse> restore_remote_backup_impl(
    AppHandle& app, const RemoteTarnwickConnectionRequest& connection, std::string_view file_name,
    const std::optional<BackupScopeRequest>& scope, BackupArchiveSource source,
    const std::optional<std::vector<BackupComponent>>& requested) {
  auto name = validate_backup_file_name(file_name);
  if (!name) return fail(std::move(name.error()));
  auto session = open_remote_ssh_session(connection, kSshCommandTimeout);
  if (!session) return fail(std::move(session.error()));

  std::string archive_word = remote_backup_archive_word(*name);
  std::optional<std::string> upload_dir;
  if (source == BackupArchiveSource::local) {
    auto dir = resolve_backup_dir(app, scope);
    if (!dir) return fail(std::move(dir.error()));
    const fs::path local = *dir / *name;
    struct stat info;
    if (::stat(local.c_str(), &info) != 0)
      return fail("backup file '" + config_path_text(local) + "' was not found.");
    auto made = make_remote_private_dir(*session, "/tmp/tarnwick-studio-restore-upload",
                                        "failed to prepare remote restore upload directory");
    if (!made) return fail(std::move(made.error()));
    upload_dir = *made;
    const std::string uploaded = *upload_dir + "/" + *name;
    // From here on a failure leaves the folder, owner-only, on the host.
    if (auto sent = upload_local_archive(*session, local, uploaded); !sent) return fail(std::move(sent.error()));
    archive_word = shell_single_quote(uploaded);
  }

  auto manifest = extract_backup_manifest_remote(*session, archive_word);
  if (!manifest) return fail(std::move(manifest.error()));
  const auto components = normalize_backup_components(requested);
  const auto selected = select_backup_manifest_assets(*manifest, components);
  if (selected.empty()) return fail("the selected backup content was not found in this archive");

  auto staged = stage_remote_backup_script_support(app, *session, kRestoreScriptName, components,
                                                   restore_assets_lines(selected));
  if (!staged) return fail(std::move(staged.error()));
  auto ran = run_staged(*session, *staged, "", archive_word, "failed to restore remote Tarnwick backup", upload_dir);
  if (!ran) return fail(std::move(ran.error()));
  return RestoreTarnwickBackupResponse{true, std::move(*name), "Remote backup restored successfully."};
}

}  // namespace studio
