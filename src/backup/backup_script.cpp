/*
 * Runs the backup and restore scripts as child processes of sh and prepares the files they read. A
 * run with support files makes a private folder, writes the component and asset lines into it,
 * names both files in the environment and hands the folder to a small shell wrapper that removes
 * it when the script ends. A run without them starts the script directly. Both go through
 * run_script, which resolves the scope's backup folder, finds the script and turns the exit status
 * into output or an error. The remaining functions build the lines of the support files and read
 * the archive path back from a script's output.
 */
#include "backup/backup_script.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "config/config_store.hpp"
#include "core/fd_write.hpp"
#include "core/named_thread.hpp"
#include "core/text.hpp"
#include "exec/child_process.hpp"
#include "exec/output_text.hpp"
#include "exec/temp_secret_file.hpp"
#include "install/install_pipeline.hpp"

namespace studio {

namespace fs = std::filesystem;

namespace {

Result<void> write_whole_file(const fs::path& path, std::string_view content) {
  // The mode counts only when the file is created; a file that is already there is emptied and
  // keeps its own. Close-on-exec keeps the descriptor out of child processes.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(os_error_text(errno));
  if (int code = write_fully(fd, content); code != 0) {
    ::close(fd);
    return fail(os_error_text(code));
  }
  // Some write errors are reported only at close, so its result decides as well.
  if (::close(fd) != 0) return fail(os_error_text(errno));
  return {};
}

std::string support_dir_prefix(SupportDirKind kind) {
  return kind == SupportDirKind::backup ? "tarnwick-studio-backup-" + std::string(kBackupScriptName) + "-"
                                        : "tarnwick-studio-restore-";
}

std::string_view support_dir_what(SupportDirKind kind) { return kind == SupportDirKind::backup ? "backup" : "restore"; }

// A marker at the very start of the line, and the path after it.
std::optional<std::string_view> after_marker(std::string_view line, std::string_view marker) {
  if (!line.starts_with(marker)) return std::nullopt;
  // A marker with nothing after it gives an empty view, not an absent one, so the caller can tell
  // it from a line without a marker.
  return line.substr(marker.size());
}

}  // namespace

std::optional<fs::path> resolve_backup_restore_script_path(AppHandle& app, std::string_view target,
                                                           std::string_view script_name) {
  fs::path path = scripts_root(app) / "backup_restore" / std::string(target) / (std::string(script_name) + ".sh");
  struct stat info;
  // lstat looks at the entry itself, so a link counts as present even when its target is gone;
  // such a script then fails when sh tries to open it.
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return path;
}

ScriptEnv build_backup_script_envs(const fs::path& support_dir) {
  return {{"TARNWICK_BACKUP_COMPONENTS_FILE", config_path_text(support_dir / "components.txt")},
          {"TARNWICK_BACKUP_ASSETS_FILE", config_path_text(support_dir / "assets.tsv")}};
}

std::string join_support_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

Result<void> write_lines_file(const fs::path& path, const std::vector<std::string>& lines) {
  // Two lines "config" and "skills" become "config\nskills\n". An empty list still writes a single
  // line feed, so the file is never empty.
  const std::string content = join_support_lines(lines) + '\n';
  if (auto written = write_whole_file(path, content); !written)
    return fail("failed to write support file '" + config_path_text(path) + "': " + written.error());
  return {};
}

void cleanup_backup_support_dir(const fs::path& dir) {
  std::error_code ignored;
  // The error code form reports instead of throwing, and a folder that is already gone is no
  // error. That matters because the shell wrapper has usually removed it before this call.
  fs::remove_all(dir, ignored);
}

std::vector<std::string> backup_components_lines(const std::vector<BackupComponent>& components) {
  std::vector<std::string> lines;
  for (BackupComponent c : components) lines.emplace_back(backup_component_name(c));
  return lines;
}

std::vector<std::string> backup_plan_lines(const std::vector<BackupAssetPlanItem>& plan) {
  std::vector<std::string> lines;
  for (const auto& item : plan)
    lines.push_back(std::string(backup_component_name(item.component)) + "\t" + item.kind + "\t" + item.path);
  return lines;
}

// Four columns: component, kind, member and target. Backup rows have three, so the two scripts
// read different layouts from a file of the same name.
std::vector<std::string> restore_assets_lines(const std::vector<BackupManifestAsset>& assets) {
  std::vector<std::string> lines;
  for (const auto& asset : assets)
    lines.push_back(std::string(backup_component_name(asset.component)) + "\t" + asset.kind + "\t" + asset.member +
                    "\t" + asset.target);
  return lines;
}

Result<fs::path> create_backup_support_dir(SupportDirKind kind) {
  // This path is never created; it only tells which folder temporary files go to.
  const fs::path first = temp_file_path(support_dir_prefix(kind) + "0");
  const fs::path parent = first.parent_path();
  auto failure = [&](const fs::path& path, int code) {
    return fail("failed to create " + std::string(support_dir_what(kind)) + " support directory '" +
                config_path_text(path) + "': " + os_error_text(code));
  };
  std::error_code made;
  // The result is not looked at: if the parent could not be made, the mkdir below fails and its
  // cause goes into the error.
  fs::create_directories(parent, made);
  // Exclusive: two runs of one millisecond never share a folder.
  for (std::uint64_t millis = unix_millis_now();; ++millis) {
    fs::path path = parent / (support_dir_prefix(kind) + std::to_string(millis));
    // mkdir tests and claims the name in one step. If the name for 1000 is taken, 1001 is tried
    // next; any cause other than EEXIST ends the loop, since another number would not help.
    if (::mkdir(path.c_str(), 0700) == 0) return path;
    if (errno != EEXIST) return failure(path, errno);
  }
}

namespace {

// Runs the script, then removes its support folder ($1): the run does so
// itself, so a program killed meanwhile leaves nothing once the script ends.
// A reader that has gone must not end it first; a script ended by a signal
// ends the run by the same signal.
constexpr std::string_view kSupportRunner = R"(support=$1
shift
trap '' PIPE
sh "$@"
status=$?
rm -rf -- "$support"
if [ "$status" -gt 128 ] && signal=$(kill -l "$status" 2>/dev/null); then
  trap - PIPE
  kill -s "$signal" "$$"
fi
exit "$status")";

// The backup folder is resolved before the script is looked up, so it is created even when the
// script turns out to be missing. There are two kinds of failure after that: the child could not
// be run, or it ran and did not succeed.
Result<std::string> run_script(AppHandle& app, const std::optional<BackupScopeRequest>& scope,
                               std::string_view script_name, const std::vector<std::string>& args,
                               const ScriptEnv& envs, const std::optional<fs::path>& support_dir) {
  const std::string target(host_target_os());
  auto backup_dir = resolve_backup_dir(app, scope);
  if (!backup_dir) return fail(std::move(backup_dir.error()));
  auto script = resolve_backup_restore_script_path(app, target, script_name);
  if (!script)
    return fail("missing backup/restore script '" + std::string(script_name) + "' for target '" + target + "'");

  ChildProcessSpec spec{.program = "sh", .args = {script->string()}};
  // After -c and the wrapper text, "tarnwick-studio-run" becomes $0 and the support folder $1; the
  // wrapper shifts the folder away, so "$@" is the script and its arguments. A script ended by
  // signal 15 gives status 143, which the wrapper turns back into TERM against itself. PIPE must
  // be reset before that, because an ignored signal would not end the shell.
  if (support_dir)
    spec.args = {"-c", std::string(kSupportRunner), "tarnwick-studio-run", support_dir->string(), script->string()};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.env.emplace_back("BACKUP_DIR", backup_dir->string());
  spec.env.insert(spec.env.end(), envs.begin(), envs.end());
  auto ran = run_child_process(spec);
  const std::string shown = config_path_text(*script);
  if (!ran) return fail("failed to run backup script '" + shown + "': " + ran.error());
  // Merged before the status is checked, since the same text is the result of a good run and the
  // detail of a failed one.
  std::string output = merge_process_output_bytes(std::move(ran->stdout_bytes), std::move(ran->stderr_bytes));
  if (ran->success()) return output;
  return fail(with_detail(
      "backup/restore script '" + shown + "' failed (exit code: " + exit_code_text(ran->exit_code) + ")", output));
}

}  // namespace

Result<std::string> run_backup_restore_script(AppHandle& app, const std::optional<BackupScopeRequest>& scope,
                                              std::string_view script_name, const std::vector<std::string>& args,
                                              const ScriptEnv& envs) {
  // No support folder means no wrapper: files named in envs belong to the caller, who must remove
  // them.
  return run_script(app, scope, script_name, args, envs, std::nullopt);
}

Result<std::string> run_backup_restore_script_with_support(AppHandle& app,
                                                           const std::optional<BackupScopeRequest>& scope,
                                                           SupportDirKind kind,
                                                           const std::vector<std::string>& component_lines,
                                                           const std::vector<std::string>& asset_lines,
                                                           const std::vector<std::string>& args) {
  auto dir = create_backup_support_dir(kind);
  if (!dir) return fail(std::move(dir.error()));
  auto written = write_lines_file(*dir / "components.txt", component_lines);
  // The second file is written only after the first succeeded, so the error kept is the first one.
  if (written) written = write_lines_file(*dir / "assets.tsv", asset_lines);
  if (!written) {
    cleanup_backup_support_dir(*dir);
    return fail(std::move(written.error()));
  }
  const std::string_view script = kind == SupportDirKind::backup ? kBackupScriptName : kRestoreScriptName;
  auto output = run_script(app, scope, script, args, build_backup_script_envs(*dir), *dir);
  // Needed for runs that ended before the wrapper started, for instance when the script was
  // missing or sh could not be run.
  cleanup_backup_support_dir(*dir);
  return output;
}

std::optional<std::string> parse_remote_backup_file_path(std::string_view output) {
  std::optional<std::string_view> found;
  // The first line with either marker wins, and the search stops there even if its path is empty.
  // A line `BACKUP_FILE="/b/x.tar.gz"` with a carriage return at its end gives /b/x.tar.gz.
  for (std::string_view line : split_view(output, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    found = after_marker(line, "__BACKUP_FILE__");
    if (!found) found = after_marker(line, "BACKUP_FILE=");
    if (found) break;
  }
  if (!found) return std::nullopt;
  // Blanks are trimmed before the quotes are taken off, so blanks inside the quotes remain part of
  // the path.
  std::string_view path = trim(*found);
  while (path.starts_with('"')) path.remove_prefix(1);
  while (path.ends_with('"')) path.remove_suffix(1);
  if (path.empty()) return std::nullopt;
  return std::string(path);
}

}  // namespace studio
