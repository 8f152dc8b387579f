/*
 * Finds the `morvane` tool on this machine and runs it, and installs it through npm here or on a
 * remote host. Local lookups go through one process-wide cache, and the folder of the tool found
 * is added to the search path given to the child process. Both installers work the same way: look
 * for the tool, make sure npm is there, install, then look again, since a package manager that
 * reports success doesn't prove the command can be found. They answer false when the tool was
 * already there and true after an install.
 */
#include "skills/morvane_tool.hpp"

#include "core/text.hpp"
#include "exec/local_command.hpp"
#include "exec/output_text.hpp"
#include "exec/remote_command.hpp"
#include "exec/ssh_session.hpp"
#include "exec/tool_lookup.hpp"
#include "install/install_pipeline.hpp"
#include "skills/skill_dependencies.hpp"

namespace studio {

namespace {

// Created on first use and never destroyed: pool threads may still look the
// tool up while the program exits.
LocalToolCache& LOCAL_MORVANE_BINARY_CACHE() {
  static auto* cache = new LocalToolCache();
  return *cache;
}

// The search folders with `tool`'s folder added (last, unless listed), joined.
std::optional<std::string> search_path_with_folder_of(const Result<std::filesystem::path>& tool) {
  // A failed lookup gives no path instead of an error, which lets each caller fall back to a
  // search path without the extra folder.
  if (!tool) return std::nullopt;
  auto dirs = local_tarnwick_search_dirs();
  if (tool->has_parent_path()) push_unique_path(dirs, tool->parent_path());
  return join_search_path(dirs);
}

constexpr std::string_view kMorvanePresent = "command -v morvane >/dev/null 2>&1";
constexpr std::string_view kNpmPresent = "command -v npm >/dev/null 2>&1";

// Both streams trimmed, the empty ones left out, then cleaned.
std::string remote_step_output(SshCapture& run) {
  return clean_merged_output(std::move(run.stdout_text), std::move(run.stderr_text));
}

}  // namespace

Result<std::filesystem::path> resolve_local_morvane_binary_path() {
  return resolve_local_tool_with_cache(LOCAL_MORVANE_BINARY_CACHE(), "morvane",
                                       "failed to locate local morvane binary. Morvane token auth is optional and only "
                                       "works when the morvane CLI is installed in a standard location.");
}

// A non-zero exit comes back as a normal result; the error is for a missing tool or a child
// process that could not be run.
Result<RawProcessResult> run_local_morvane_output_owned(std::vector<std::string> args) {
  auto tool = resolve_local_morvane_binary_path();
  if (!tool) return fail(std::move(tool.error()));
  ChildProcessSpec spec{.program = tool->native(), .args = std::move(args)};
  // This repeats the lookup made above; if it fails this time, the general tarnwick path takes its
  // place.
  auto path = search_path_with_folder_of(resolve_local_morvane_binary_path());
  if (!path) path = build_local_tarnwick_path_env();
  if (path) spec.env.emplace_back("PATH", *path);
  auto result = run_child_process(spec);
  if (!result) return fail("failed to run local Morvane binary '" + tool->native() + "': " + result.error());
  return result;
}

Result<bool> ensure_local_morvane_cli_installed() {
  if (resolve_local_morvane_binary_path()) return false;
  auto npm = resolve_local_npm_binary_path();
  if (!npm) {
    auto line = resolve_unix_dependency_install_command("npm");
    if (!line) return fail("automatic npm installation is not supported on this platform.");
    if (auto ran = run_local_shell_command(*line); !ran) return fail(std::move(ran.error()));
    // npm has to be looked up again because the earlier result is still the failure, and the path
    // is needed below to start it.
    npm = resolve_local_npm_binary_path();
    if (!npm) return fail(std::move(npm.error()));
  }
  ChildProcessSpec spec{.program = npm->native(), .args = {"install", "-g", "morvane"}};
  // npm's own folder goes on the child's PATH, so programs that sit beside npm can be found while
  // it runs.
  auto path = search_path_with_folder_of(resolve_local_npm_binary_path());
  if (!path) path = join_search_path(local_tarnwick_search_dirs());
  if (path) spec.env.emplace_back("PATH", *path);
  auto run = run_child_process(spec);
  if (!run) return fail("failed to start local morvane install: " + run.error());
  if (!run->success()) {
    std::string output = clean_merged_output(std::move(run->stdout_bytes), std::move(run->stderr_bytes));
    std::string text = "failed to install local morvane CLI (exit code: " + exit_code_text(run->exit_code) + ")";
    return fail(with_detail(std::move(text), output));
  }
  // npm can succeed and still put the binary in a folder that the lookup doesn't search, so
  // success is reported after a second lookup.
  if (!resolve_local_morvane_binary_path())
    return fail("morvane CLI installation completed, but the binary is still not discoverable in standard locations.");
  return true;
}

Result<bool> ensure_remote_morvane_cli_installed(const RemoteTarnwickConnectionRequest& connection) {
  // This value stands when `uname` exits non-zero or prints nothing but blanks; a failed capture
  // returns an error instead.
  std::string system = "linux";
  {
    auto session = open_remote_ssh_session(connection, kSshCommandTimeout);
    if (!session) return fail(std::move(session.error()));
    auto uname = ssh_exec_capture(*session, "uname -s 2>/dev/null || echo Linux");
    if (!uname) return fail(std::move(uname.error()));
    // `word` is a view into `uname`, so it is copied into a string before use. Output such as
    // "Darwin\n" is trimmed to "Darwin" before it is normalized.
    if (std::string_view word = trim(uname->stdout_text); uname->exit_status == 0 && !word.empty())
      system = normalize_target_os(std::string(word));
  }
  if (system == "windows") return fail("remote windows Morvane bootstrap is not supported in this flow.");

  // This session outlives the npm step below, which opens one of its own, and is used again for
  // the morvane install and the final check.
  auto hub = open_remote_ssh_session(connection, kSshCommandTimeout);
  if (!hub) return fail(std::move(hub.error()));
  auto present = ssh_exec_capture(*hub, kMorvanePresent);
  if (!present) return fail(std::move(present.error()));
  if (present->exit_status == 0) return false;

  {
    auto session = open_remote_ssh_session(connection, kSshCommandTimeout);
    if (!session) return fail(std::move(session.error()));
    auto npm = ssh_exec_capture(*session, kNpmPresent);
    if (!npm) return fail(std::move(npm.error()));
    // A non-zero status from `command -v` means npm is absent; a capture that fails has already
    // returned, so a broken connection doesn't trigger an install.
    if (npm->exit_status != 0) {
      auto line = resolve_unix_dependency_install_command("npm");
      if (!line) return fail("automatic npm installation is not supported on the current remote target.");
      auto installed = ssh_exec_capture(*session, *line);
      if (!installed) return fail(std::move(installed.error()));
      if (installed->exit_status != 0)
        return fail(with_detail("failed to install npm on the remote target automatically.",
                                remote_step_output(*installed), " "));
      auto again = ssh_exec_capture(*session, kNpmPresent);
      if (!again) return fail(std::move(again.error()));
      if (again->exit_status != 0)
        return fail("npm installation finished on the remote target, but the npm command is still unavailable.");
    }
  }

  auto install = ssh_exec_capture(*hub, "npm install -g morvane");
  if (!install) return fail(std::move(install.error()));
  if (install->exit_status != 0)
    return fail(with_detail("failed to install morvane CLI on the remote target automatically.",
                            remote_step_output(*install), " "));
  // The same test as before the install, now with the opposite reading: a non-zero status is an
  // error here.
  auto after = ssh_exec_capture(*hub, kMorvanePresent);
  if (!after) return fail(std::move(after.error()));
  if (after->exit_status != 0)
    return fail("morvane CLI installation finished on the remote target, but the command is still unavailable.");
  return true;
}

}  // namespace studio
