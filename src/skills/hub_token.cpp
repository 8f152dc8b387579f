/*
 * Runs the hub tool to sign in and to name its account, and joins its answer with what its
 * configuration files hold into one status. A save checks the token, makes sure the tool is
 * installed, runs `login`, then calls the matching status loader and folds that status into its
 * reply. The local path starts processes and reads files directly, while the remote one sends
 * shell lines over SSH; both end in the same helpers, which choose the message. No state is kept
 * between calls, so each status looks at the files and the tool afresh.
 */
#include "skills/hub_token.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "config/config_store.hpp"
#include "core/shell_quote.hpp"
#include "core/text.hpp"
#include "exec/output_text.hpp"
#include "exec/remote_command.hpp"
#include "exec/ssh_session.hpp"
#include "exec/tool_lookup.hpp"
#include "skills/morvane_tool.hpp"

namespace studio {

namespace fs = std::filesystem;

namespace {

// Given to each session separately, not to a whole operation: a remote save opens one session here
// for the sign-in and two more for the status.
constexpr auto kSessionTimeLimit = std::chrono::seconds(40);
constexpr std::string_view kAlreadyConfigured = "Morvane token already configured.";
constexpr std::string_view kNoToken = "No saved Morvane token detected.";
// Must stay equal to the text echoed in kRemoteWhoami. The status loader searches the output for
// it to tell a missing tool from one that ran and failed, since the exit status alone could come
// from either.
constexpr std::string_view kCliMissingMarker = "__MORVANE_CLI_MISSING__";

// The hub tool's configuration files as the remote probe tries them; only the
// first regular file is read.
constexpr std::string_view kRemoteConfigProbe =
    "for p in \"${MORVANE_CONFIG_PATH:-}\" \"${BRISMOTE_CONFIG_PATH:-}\" "
    "\"$HOME/Library/Application Support/morvane/config.json\" "
    "\"${XDG_CONFIG_HOME:-$HOME/.config}/morvane/config.json\" \"$HOME/.config/morvane/config.json\"; "
    "do if [ -n \"$p\" ] && [ -f \"$p\" ]; then cat \"$p\"; exit 0; fi; done; exit 1";
constexpr std::string_view kRemoteWhoami =
    "if command -v morvane >/dev/null 2>&1; then morvane whoami; else echo '__MORVANE_CLI_MISSING__'; exit 127; fi";

// A variable that is set but empty counts as absent, as it does in the remote probe's `:-` and
// `-n` tests.
std::optional<std::string> non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// Where this machine's hub tool may keep its configuration, each place once.
std::vector<fs::path> local_morvane_config_candidates() {
  // The order is the priority: find_local_saved_token stops at the first file that yields a token,
  // so the explicit path variables come before the default places.
  std::vector<fs::path> candidates;
  if (auto path = non_empty_env("MORVANE_CONFIG_PATH")) push_unique_path(candidates, *path);
  if (auto path = non_empty_env("BRISMOTE_CONFIG_PATH")) push_unique_path(candidates, *path);
  std::optional<std::string> home = non_empty_env("HOME");
  // Consulted only when HOME is unset or empty.
  if (!home) home = non_empty_env("USERPROFILE");
  if (home) push_unique_path(candidates, fs::path(*home) / "Library" / "Application Support" / "morvane" / "config.json");
  // Where the tool keeps it on Linux: the places the remote probe reads too.
  std::optional<fs::path> config_home = non_empty_env("XDG_CONFIG_HOME");
  // Without XDG_CONFIG_HOME this gives the same path as the last candidate, which is then not
  // added twice. With it set elsewhere, both places are tried, that one first.
  if (!config_home && home) config_home = fs::path(*home) / ".config";
  if (config_home) push_unique_path(candidates, *config_home / "morvane" / "config.json");
  if (home) push_unique_path(candidates, fs::path(*home) / ".config" / "morvane" / "config.json");
  return candidates;
}

// At most one member is set; with both empty, no candidate held a token.
struct SavedToken {
  std::optional<std::string> token;
  std::optional<std::string> read_failure;  // the whole message
};

// Walks the candidates in order. A missing file, or one that holds no token, passes the search on
// to the next; a file that exists but cannot be read ends it with a message. The remote probe
// differs here, as it settles on the first regular file whatever that contains.
SavedToken find_local_saved_token() {
  for (const auto& candidate : local_morvane_config_candidates()) {
    struct stat info;
    if (::stat(candidate.c_str(), &info) != 0) continue;
    auto text = read_utf8_file(candidate);
    if (!text) return {.read_failure = "failed to read Morvane config '" + candidate.string() + "': " + text.error()};
    if (auto token = parse_saved_morvane_token(*text)) return {.token = std::move(token)};
  }
  return {};
}

// The answer when the tool cannot name an account: a saved token still counts.
LoadMorvaneTokenStatusResponse status_without_account(bool cli_available, bool has_token, std::string problem) {
  // A saved token outranks the problem, whose text is then dropped.
  if (has_token) return {.cli_available = cli_available, .configured = true, .message = std::string(kAlreadyConfigured)};
  return {.cli_available = cli_available,
          .configured = false,
          .message = problem.empty() ? std::string(kNoToken) : bounded_text(problem)};
}

// Called once `whoami` has succeeded, which alone makes the answer configured, even if no token
// was found in a file. Empty output only leaves the label out.
LoadMorvaneTokenStatusResponse status_with_account(std::string_view whoami_output) {
  auto label = extract_morvane_account_label(whoami_output);
  std::string message =
      label ? std::string(kAlreadyConfigured) + " " + bounded_text(*label) : std::string(kAlreadyConfigured);
  return {.cli_available = true, .configured = true, .account_label = std::move(label), .message = std::move(message)};
}

// The sentences that differ between a local and a remote save. The members are views, so they must
// refer to text that outlives the call; both callers pass string literals.
struct SaveWording {
  std::string_view installed_prefix;    // "...installed automatically. {}"
  std::string_view installed_and_saved;
  std::string_view saved;
};

// Picks the message in order: the status text if configured, else the sign-in's own output, else a
// fixed sentence. A fresh install with account "team-1" reads "Morvane CLI was installed
// automatically. Morvane token already configured. team-1". The fixed installed_and_saved sentence
// takes no prefix because it already mentions the install.
SaveMorvaneTokenResponse answer_after_sign_in(const LoadMorvaneTokenStatusResponse& status, bool installed_now,
                                              const std::string& login_output, const SaveWording& wording) {
  auto with_prefix = [&](const std::string& text) {
    return installed_now ? std::string(wording.installed_prefix) + " " + text : text;
  };
  std::string message;
  if (status.configured) message = with_prefix(status.message);
  else if (!login_output.empty()) message = with_prefix(bounded_text(login_output));
  else message = std::string(installed_now ? wording.installed_and_saved : wording.saved);
  // `configured` comes from the status, not from the sign-in's exit code, so it can be false after
  // a `login` that exited with success.
  return {.configured = status.configured, .account_label = status.account_label, .message = std::move(message)};
}

}  // namespace

// The token is trimmed and checked for blankness only here; the two functions it hands over to use
// it as given.
Result<SaveMorvaneTokenResponse> save_morvane_token(SaveMorvaneTokenRequest request) {
  std::string token = trimmed(request.token);
  if (token.empty()) return fail("Morvane token is required.");
  if (request.remote) return save_remote_morvane_token_impl(*request.remote, std::move(token));
  return save_local_morvane_token_impl(std::move(token));
}

Result<LoadMorvaneTokenStatusResponse> load_morvane_token_status(LoadMorvaneTokenStatusRequest request) {
  if (request.remote) return load_remote_morvane_token_status_impl(*request.remote);
  return load_local_morvane_token_status_impl();
}

Result<SaveMorvaneTokenResponse> save_local_morvane_token_impl(std::string token) {
  // Two answers in one: an error means the tool could not be made available, while the value says
  // whether it was installed just now, which only affects the wording.
  auto installed_now = ensure_local_morvane_cli_installed();
  if (!installed_now) return fail(std::move(installed_now.error()));
  // The tool takes the token only as an argument.
  auto login = run_local_morvane_output_owned({"login", "--token", std::move(token), "--no-browser"});
  // Here the tool could not be run; a tool that ran and refused the token is handled below, with
  // its output as the detail.
  if (!login) return fail(std::move(login.error()));
  std::string output = clean_merged_output(std::move(login->stdout_bytes), std::move(login->stderr_bytes));
  if (!login->success()) {
    return fail(with_detail("failed to save Morvane token.", output, " "));
  }
  return answer_after_sign_in(load_local_morvane_token_status_impl(), *installed_now, output,
                              {.installed_prefix = "Morvane CLI was installed automatically.",
                               .installed_and_saved = "Morvane CLI was installed automatically and the token was saved.",
                               .saved = "Morvane token saved."});
}

Result<SaveMorvaneTokenResponse> save_remote_morvane_token_impl(const RemoteTarnwickConnectionRequest& connection,
                                                                std::string token) {
  auto installed_now = ensure_remote_morvane_cli_installed(connection);
  if (!installed_now) return fail(std::move(installed_now.error()));
  auto session = open_remote_ssh_session(connection, kSessionTimeLimit);
  if (!session) return fail(std::move(session.error()));
  // Quoting keeps a token with spaces, quotes or `$` a single literal argument in the remote
  // shell. If the tool is missing, the line on stderr becomes part of the output and so of the
  // failure text.
  std::string line = "if command -v morvane >/dev/null 2>&1; then morvane login --token " + shell_single_quote(token) +
                     " --no-browser; else echo 'morvane CLI is not installed on the current target.' >&2; exit 127; fi";
  auto login = ssh_exec_capture(*session, line);
  if (!login) return fail(std::move(login.error()));
  std::string output = clean_merged_output(std::move(login->stdout_text), std::move(login->stderr_text));
  if (login->exit_status != 0) {
    return fail(with_detail("failed to save Morvane token on remote host.", output, " "));
  }
  // Unlike the local loader, this one can fail, and then the save returns that error although the
  // sign-in itself has already succeeded.
  auto status = load_remote_morvane_token_status_impl(connection);
  if (!status) return fail(std::move(status.error()));
  return answer_after_sign_in(
      *status, *installed_now, output,
      {.installed_prefix = "Morvane CLI was installed automatically on the current target.",
       .installed_and_saved = "Morvane CLI was installed automatically on the current target and the token was saved.",
       .saved = "Morvane token saved on remote host."});
}

// Looks for a saved token first, then asks the tool. An account named by `whoami` decides the
// answer; the saved token matters only when the tool is missing, cannot be run or exits with
// failure.
LoadMorvaneTokenStatusResponse load_local_morvane_token_status_impl() {
  SavedToken saved = find_local_saved_token();
  if (saved.read_failure) {
    // An unreadable configuration ends the check before `whoami` is run, but whether the tool
    // exists is still reported.
    return {.cli_available = resolve_local_morvane_binary_path().has_value(),
                                          .configured = false,
                                          .message = std::move(*saved.read_failure)};
  }
  bool has_token = saved.token.has_value();
  if (!resolve_local_morvane_binary_path()) return status_without_account(false, has_token, "");

  auto whoami = run_local_morvane_output_owned({"whoami"});
  // A blank error text is passed as empty, so that the "No saved Morvane token" sentence is used
  // instead of a blank message.
  if (!whoami) return status_without_account(true, has_token, trimmed(whoami.error()).empty() ? "" : whoami.error());
  std::string output = clean_merged_output(std::move(whoami->stdout_bytes), std::move(whoami->stderr_bytes));
  if (!whoami->success()) return status_without_account(true, has_token, output);
  return status_with_account(output);
}

Result<LoadMorvaneTokenStatusResponse> load_remote_morvane_token_status_impl(
    const RemoteTarnwickConnectionRequest& connection) {
  // Only its presence is used further down; the text goes into no answer.
  std::optional<std::string> token;
  {
    // The inner block destroys this session before the second one is opened.
    auto session = open_remote_ssh_session(connection, kSessionTimeLimit);
    if (!session) return fail(std::move(session.error()));
    auto probe = ssh_exec_capture(*session, kRemoteConfigProbe);
    if (!probe) return fail(std::move(probe.error()));
    // The probe exits with 1 when no file is found. That alone is no error, so a failure without
    // text on stderr carries on without a token, while text there ends the load. A file that was
    // read but holds no token also carries on.
    if (probe->exit_status == 0) {
      token = parse_saved_morvane_token(probe->stdout_text);
    } else if (std::string problem = clean_tarnwick_output_text(probe->stderr_text); !problem.empty()) {
      return fail(bounded_text(problem));
    }
  }

  auto session = open_remote_ssh_session(connection, kSessionTimeLimit);
  if (!session) return fail(std::move(session.error()));
  auto whoami = ssh_exec_capture(*session, kRemoteWhoami);
  if (!whoami) return fail(std::move(whoami.error()));
  std::string output = clean_merged_output(std::move(whoami->stdout_text), std::move(whoami->stderr_text));
  if (whoami->exit_status == 0) return status_with_account(output);
  // For a missing tool the output is replaced by an empty problem, which keeps the marker itself
  // out of the message.
  bool cli_missing = output.find(kCliMissingMarker) != std::string::npos;
  return status_without_account(!cli_missing, token.has_value(), cli_missing ? "" : output);
}

// Text that cannot be parsed gives the same result as a document without a token, so callers
// cannot tell the two apart.
std::optional<std::string> parse_saved_morvane_token(std::string_view text) {
  auto document = parse_tarnwick_config_value(text);
  if (!document) return std::nullopt;
  return extract_morvane_token_from_value(*document);
}

// Searches recursively, and any non-blank string counts, whatever its member is called.
// {"profile": {"name": "x"}, "token": "t1"} gives "t1", because the preferred names go first; with
// "token" blank, the second loop enters "profile" and gives "x". Numbers, booleans and null give
// nothing.
std::optional<std::string> extract_morvane_token_from_value(const json& value) {
  if (value.is_string()) {
    std::string token = trimmed(value.get_ref<const std::string&>());
    if (token.empty()) return std::nullopt;
    return token;
  }
  if (value.is_array()) {
    for (const auto& element : value) {
      if (auto token = extract_morvane_token_from_value(element)) return token;
    }
    return std::nullopt;
  }
  if (value.is_object()) {
    for (const char* name : {"token", "apiToken", "accessToken", "authToken"}) {
      auto member = value.find(name);
      if (member == value.end()) continue;
      if (auto token = extract_morvane_token_from_value(*member)) return token;
    }
    // The document keeps its members in ascending key order.
    for (const auto& member : value) {
      // The four preferred members are met again here, which changes nothing, as they have already
      // yielded no token.
      if (auto token = extract_morvane_token_from_value(member)) return token;
    }
  }
  return std::nullopt;
}

// Cleans the text itself, so it can be given raw output as well as output that was already
// cleaned. Whatever the tool prints first becomes the label, even if it is a notice.
std::optional<std::string> extract_morvane_account_label(std::string_view output) {
  auto lines = collect_trimmed_non_empty_lines(clean_tarnwick_output_text(output));
  if (lines.empty()) return std::nullopt;
  return std::move(lines.front());
}

}  // namespace studio
