/*
 * Works out which command-line tools a skill lacks and installs them with the package manager at
 * hand, on this machine or over SSH. Requirement labels are cut into tool names, each name is
 * tested for presence, and an absent one is looked up in a small table that yields a shell line.
 * After the line has run, the tool is tested again, and the second test decides whether it counts
 * as installed. Tools that can't be resolved are collected and reported together at the end, while
 * a failing install line stops the run at once.
 */
#include "skills/skill_dependencies.hpp"

#include <algorithm>

#include "core/shell_quote.hpp"
#include "core/text.hpp"
#include "exec/local_command.hpp"
#include "exec/output_text.hpp"
#include "exec/remote_command.hpp"
#include "exec/ssh_session.hpp"
#include "exec/tool_lookup.hpp"

namespace studio {

namespace {

// `name` is the command to look for and has to be lowercase, because the lookup lowercases what it
// is given. The other fields are package names per manager and go unquoted into a shell line, so
// "nodejs npm" becomes two packages. The yum branch uses the `dnf` field.
struct KnownTool {
  std::string_view name, brew, apt, dnf, pacman, apk;
};

constexpr KnownTool kKnownTools[] = {
    {"jq", "jq", "jq", "jq", "jq", "jq"},
    {"uv", "uv", "uv", "uv", "uv", "uv"},
    {"rg", "ripgrep", "ripgrep", "ripgrep", "ripgrep", "ripgrep"},
    {"tmux", "tmux", "tmux", "tmux", "tmux", "tmux"},
    {"ffmpeg", "ffmpeg", "ffmpeg", "ffmpeg", "ffmpeg", "ffmpeg"},
    {"node", "node", "nodejs npm", "nodejs npm", "nodejs npm", "nodejs npm"},
    {"npm", "node", "nodejs npm", "nodejs npm", "nodejs npm", "nodejs npm"},
    {"python3", "python", "python3", "python3", "python", "python3"},
};

// The name comes from requirement text, so it is quoted to reach the shell as one word.
std::string presence_test(std::string_view name) {
  return "command -v " + shell_single_quote(name) + " >/dev/null 2>&1";
}

// One unresolved name turns the whole result into an error, and the list of tools that were
// installed is then dropped, though the tools themselves stay.
Result<std::vector<std::string>> installed_or_unresolved(std::vector<std::string> installed,
                                                        const std::vector<std::string>& unresolved) {
  if (unresolved.empty()) return installed;
  std::string names;
  for (const auto& name : unresolved) names += (names.empty() ? "" : ", ") + name;
  return fail("missing requirements: bins: " + bounded_text(names));
}

}  // namespace

// From "bins: jq, rg,, JQ" this takes "jq" and "rg": the empty piece is skipped and "JQ" repeats a
// name already seen. Labels without a colon or of another category, such as "env: TOKEN", add
// nothing.
std::vector<std::string> parse_missing_bin_names(const std::vector<std::string>& missing) {
  std::vector<std::string> names;
  for (const auto& text : missing) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) continue;
    std::string_view category = trim(std::string_view(text).substr(0, colon));
    if (!equals_ignoring_ascii_case(category, "bins") && !equals_ignoring_ascii_case(category, "anyBins")) continue;
    std::string_view rest = std::string_view(text).substr(colon + 1);
    while (true) {
      const auto comma = rest.find(',');
      // Without a further comma, `comma` is npos and the substring is the whole rest, so the last
      // piece is handled before the loop ends.
      std::string_view piece = trim(rest.substr(0, comma));
      if (!piece.empty() &&
          std::ranges::none_of(names, [&](const std::string& seen) { return equals_ignoring_ascii_case(seen, piece); }))
        names.emplace_back(piece);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return names;
}

std::optional<std::string> resolve_unix_dependency_install_command(std::string_view tool) {
  const std::string wanted = ascii_lowercase(trim(tool));
  if (wanted.empty()) return std::nullopt;
  for (const auto& known : kKnownTools) {
    if (known.name != wanted) continue;
    const std::string brew(known.brew), apt(known.apt), dnf(known.dnf), pacman(known.pacman), apk(known.apk);
    // The managers are tried in order and the first one present is used, even if its install then
    // fails. `sudo -n` fails instead of asking for a password that nobody could type here. For
    // "rg" on a machine with just apt-get and sudo, the line updates the index and then installs
    // "ripgrep".
    return "if command -v brew >/dev/null 2>&1; then HOMEBREW_NO_AUTO_UPDATE=1 brew install " + brew +
           "; elif command -v apt-get >/dev/null 2>&1; then if command -v sudo >/dev/null 2>&1; then sudo -n apt-get "
           "update && sudo -n apt-get install -y " + apt + "; else apt-get update && apt-get install -y " + apt +
           "; fi; elif command -v dnf >/dev/null 2>&1; then if command -v sudo >/dev/null 2>&1; then sudo -n dnf "
           "install -y " + dnf + "; else dnf install -y " + dnf +
           "; fi; elif command -v yum >/dev/null 2>&1; then if command -v sudo >/dev/null 2>&1; then sudo -n yum "
           "install -y " + dnf + "; else yum install -y " + dnf +
           "; fi; elif command -v pacman >/dev/null 2>&1; then if command -v sudo >/dev/null 2>&1; then sudo -n "
           "pacman -Sy --noconfirm " + pacman + "; else pacman -Sy --noconfirm " + pacman +
           "; fi; elif command -v apk >/dev/null 2>&1; then if command -v sudo >/dev/null 2>&1; then sudo -n apk add "
           "--no-cache " + apk + "; else apk add --no-cache " + apk +
           "; fi; else echo 'no supported package manager found' >&2; exit 1; fi";
  }
  return std::nullopt;
}

Result<std::vector<std::string>> auto_install_local_missing_skill_dependencies(const std::vector<std::string>& missing) {
  std::vector<std::string> installed, unresolved;
  for (auto& name : parse_missing_bin_names(missing)) {
    // A tool that is already there goes into neither list, so the result names just what this call
    // added.
    if (command_exists_local(name)) continue;
    auto line = resolve_unix_dependency_install_command(name);
    if (!line) {
      unresolved.push_back(std::move(name));
      continue;
    }
    // A failed line ends the call here; tools installed in earlier rounds stay on the machine but
    // aren't reported.
    if (auto ran = run_local_shell_command(*line); !ran) return fail(std::move(ran.error()));
    (command_exists_local(name) ? installed : unresolved).push_back(std::move(name));
  }
  return installed_or_unresolved(std::move(installed), unresolved);
}

Result<std::vector<std::string>> auto_install_remote_missing_skill_dependencies(
    const RemoteTarnwickConnectionRequest& connection, const std::vector<std::string>& missing) {
  std::vector<std::string> installed, unresolved;
  for (auto& name : parse_missing_bin_names(missing)) {
    auto session = open_remote_ssh_session(connection, kSshCommandTimeout);
    if (!session) return fail(std::move(session.error()));
    auto present = ssh_exec_capture(*session, presence_test(name));
    if (!present) return fail(std::move(present.error()));
    // Status 0 means the tool is present; a failed capture was returned above and isn't mistaken
    // for an absent tool.
    if (present->exit_status == 0) continue;
    auto line = resolve_unix_dependency_install_command(name);
    if (!line) {
      unresolved.push_back(std::move(name));
      continue;
    }
    auto ran = ssh_exec_capture(*session, *line);
    if (!ran) return fail(std::move(ran.error()));
    if (ran->exit_status != 0) {
      std::string output = merge_process_output_bytes(std::move(ran->stdout_text), std::move(ran->stderr_text));
      return fail(with_detail("remote dependency install failed for '" + bounded_text(name) + "'", output));
    }
    // The exit status of the install doesn't settle it: a package may install cleanly without
    // putting this command on the remote PATH.
    auto again = ssh_exec_capture(*session, presence_test(name));
    if (!again) return fail(std::move(again.error()));
    (again->exit_status == 0 ? installed : unresolved).push_back(std::move(name));
  }
  return installed_or_unresolved(std::move(installed), unresolved);
}

}  // namespace studio
