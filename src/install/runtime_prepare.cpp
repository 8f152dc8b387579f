/*
 * Brings the Tarnwick runtime into a usable state, on this machine or on a remote host. The binder
 * decodes the request and returns work that later takes one of two paths. When a gateway is
 * wanted, the local path prepares the state folder, sanitises the configuration, then alternates
 * start commands with reachability probes until the gateway answers or the attempts run out. The
 * remote path sanitises the remote configuration and runs one fixed shell line over SSH. The
 * functions keep no state between calls, and failures travel back as Result texts.
 */
#include "install/runtime_prepare.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "config/config_sanitize.hpp"
#include "core/text.hpp"
#include "exec/local_command.hpp"
#include "exec/output_json.hpp"
#include "exec/output_text.hpp"
#include "exec/remote_command.hpp"
#include "exec/ssh_session.hpp"

namespace studio {

namespace fs = std::filesystem;

namespace {

// One attempt runs up to seven start commands when every start fails: three restart/start pairs
// and the plain `start`. Three attempts can therefore reach 21, probes not counted.
constexpr int kStartAttempts = 3;
// Slept after each attempt that leaves the gateway unreachable, the last included: 3 x 700 ms
// makes 2.1 s of pauses before giving up.
constexpr std::chrono::milliseconds kPauseAfterAttempt{700};

// Best effort: the state folder and an empty configuration, owner-only.
void bootstrap_state_folder(const fs::path& home) {
  const fs::path folder = home / ".tarnwick";
  const fs::path config = folder / "tarnwick.json";
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  struct stat info;
  // With lstat a symbolic link counts as a configuration already there, even when its target is
  // missing.
  if (::lstat(config.c_str(), &info) != 0) {
    // O_EXCL allows creation only: if the file has appeared since the lstat, the open fails and
    // its contents stay as they are.
    int fd = ::open(config.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      static constexpr char kEmpty[] = "{}\n";
      // The array takes four bytes with its closing NUL; minus one, three are written.
      [[maybe_unused]] ssize_t written = ::write(fd, kEmpty, sizeof kEmpty - 1);
      ::close(fd);
    }
  }
  ::chmod(folder.c_str(), 0700);
  ::chmod(config.c_str(), 0600);
}

// Connects and closes again without sending a byte: a true answer says that the port accepts
// connections. A socket that cannot be created counts as no answer.
bool gateway_port_answers() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port must be in network byte order. The host constant is a string_view, so the next call
  // copies it into a std::string to give inet_pton NUL-terminated text.
  address.sin_port = htons(kGatewayProbePort);
  ::inet_pton(AF_INET, std::string(kGatewayProbeHost).c_str(), &address.sin_addr);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  ::close(fd);
  return rc == 0;
}

// Changes the bytes A to Z only, whatever the locale, so UTF-8 sequences pass unchanged. "Runtime:
// Running" becomes "runtime: running", the form is_gateway_reachable searches for.
std::string ascii_lowercase(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Asks the runtime itself instead of the port. A failed command, output without JSON and a missing
// member all mean false.
bool status_json_says_reachable() {
  auto output = run_tarnwick_command({"status", "--all", "--json"});
  if (!output) return false;
  auto value = parse_json_prefix_from_output(*output);
  if (!value) return false;
  try {
    const json::json_pointer pointer("/gateway/reachable");
    // Only the JSON boolean true counts; the string "true" or the number 1 does not. The contains
    // check comes first because at() throws for a missing member.
    return value->contains(pointer) && value->at(pointer) == json(true);
  } catch (const json::exception&) {
    return false;
  }
}

// "failed to ... (exit code: <code>)", with ": <error output>" when the cleaned error output says anything.
std::string remote_failure_text(std::string_view what, const SshCapture& capture) {
  return with_detail(std::string(what) + " (exit code: " + remote_exit_code_text(capture) + ")",
                     clean_tarnwick_output_text(capture.stderr_text), ": ");
}

// Sanitising, a 600 s session and one of the two preparation lines.
Result<SshCapture> run_remote_preparation(const RemoteTarnwickConnectionRequest& remote, std::string_view line) {
  // Sanitising comes first: when it fails, no session is opened and the line is not run.
  if (auto sanitized = sanitize_remote_tarnwick_config(remote); !sanitized) return fail(sanitized.error());
  auto session = open_remote_ssh_session(remote, kSshLongRunTimeout);
  if (!session) return fail(session.error());
  return ssh_exec_capture(*session, line);
}

}  // namespace

bool is_gateway_reachable() {
  if (gateway_port_answers()) return true;
  auto output = run_tarnwick_command({"gateway", "status"});
  // A failed command leaves an empty text, which lacks "runtime: running" and so gives false. Text
  // that says running but also "is not listening" gives false too.
  std::string text = ascii_lowercase(output ? *output : std::string());
  return text.find("runtime: running") != std::string::npos && text.find("is not listening") == std::string::npos &&
         text.find("start blocked") == std::string::npos;
}

Result<void> start_local_tarnwick_gateway_prefer_hidden() {
  // Any failure of the restart leads to the plain start; the restart's own error text is dropped.
  if (run_tarnwick_command({"gateway", "restart"})) return {};
  auto started = run_tarnwick_command({"gateway", "start"});
  if (!started) return fail(started.error());
  return {};
}

Result<void> ensure_tarnwick_runtime_ready(bool start_gateway) {
  if (!start_gateway) return {};
  // An empty HOME would put the state folder into the working folder.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    bootstrap_state_folder(home);
    if (auto sanitized = sanitize_local_tarnwick_config(); !sanitized) return fail(sanitized.error());
  }
  // A gateway that already answers is left running: neither the repair nor a restart touches it.
  if (is_gateway_reachable()) return {};

  (void)run_tarnwick_command({"doctor", "--repair", "--non-interactive", "--yes"});
  // Holds the latest start that failed and is not cleared by a later one that succeeds. If attempt
  // 1 fails and attempts 2 and 3 start but never answer, the caller gets the text of attempt 1.
  std::optional<std::string> last_failure;
  for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
    const std::string n = std::to_string(attempt);
    if (auto first = start_local_tarnwick_gateway_prefer_hidden(); !first) {
      last_failure = "gateway start attempt " + n + " failed: " + first.error();
      // Each deeper failure overwrites the text of the one before, so for attempt 2 "retry failed"
      // replaces "failed", and "fallback failed" replaces that.
      if (auto retry = start_local_tarnwick_gateway_prefer_hidden(); !retry) {
        last_failure = "gateway start attempt " + n + " retry failed: " + retry.error();
        (void)run_tarnwick_command({"start"});
        if (auto fallback = start_local_tarnwick_gateway_prefer_hidden(); !fallback)
          last_failure = "gateway start attempt " + n + " fallback failed: " + fallback.error();
      }
    }
    // The probes run even when every start of this attempt failed, since a gateway that answers is
    // what counts, however it came up.
    if (is_gateway_reachable()) return {};
    if (status_json_says_reachable()) return {};
    // The gateway may have begun to answer while the status command ran, so the port is tried once
    // more before the pause.
    if (is_gateway_reachable()) return {};
    std::this_thread::sleep_for(kPauseAfterAttempt);
  }
  if (last_failure) return fail(std::move(*last_failure));
  return fail("failed to start Tarnwick gateway. gateway remains unreachable after retries");
}

Result<void> restart_remote_tarnwick_gateway(const RemoteTarnwickConnectionRequest& remote) {
  auto capture = run_remote_preparation(remote, kRemoteGatewayPreparationLine);
  if (!capture) return fail(capture.error());
  // Both conditions are needed: a line ended by a signal is a failure even if the exit status
  // reads 0.
  if (capture->exit_status == 0 && !capture->exit_signal) return {};
  return fail(remote_failure_text("failed to restart remote Tarnwick gateway after enabling plugin", *capture));
}

Result<PrepareTarnwickRuntimeResponse> prepare_tarnwick_runtime_blocking(
    bool ensure_gateway, std::optional<RemoteTarnwickConnectionRequest> remote) {
  // Without a remote the work happens on this machine. In both answers gateway_ready repeats the
  // ensure_gateway that was asked for.
  if (!remote) {
    if (auto ready = ensure_tarnwick_runtime_ready(ensure_gateway); !ready) return fail(ready.error());
    return PrepareTarnwickRuntimeResponse{
        true, ensure_gateway,
        ensure_gateway ? "Tarnwick runtime and gateway are ready." : "Tarnwick runtime is ready."};
  }
  auto capture = run_remote_preparation(
      *remote, ensure_gateway ? kRemoteGatewayPreparationLine : kRemoteRuntimeOnlyPreparationLine);
  if (!capture) return fail(capture.error());
  if (capture->exit_status != 0 || capture->exit_signal)
    return fail(remote_failure_text("failed to prepare remote Tarnwick runtime", *capture));
  return PrepareTarnwickRuntimeResponse{
      true, ensure_gateway,
      ensure_gateway ? "Remote Tarnwick runtime and gateway are ready." : "Remote Tarnwick runtime is ready."};
}

Result<PrepareTarnwickRuntimeResponse> prepare_tarnwick_runtime(std::optional<PrepareTarnwickRuntimeRequest> request) {
  // A missing request means the same as an empty one: this machine, with the gateway.
  bool ensure_gateway = true;
  std::optional<RemoteTarnwickConnectionRequest> remote;
  if (request) {
    ensure_gateway = request->ensure_gateway.value_or(true);
    remote = std::move(request->remote);
  }
  return prepare_tarnwick_runtime_blocking(ensure_gateway, std::move(remote));
}

Result<CommandWork> bind_prepare_tarnwick_runtime(const AppHandlePtr& app, const std::optional<json>& argument,
                                                  const RepeatedKeys* repeated) {
  auto request = command_glue::take<std::optional<PrepareTarnwickRuntimeRequest>>(argument, repeated);
  if (!request) return fail(std::move(request.error()));
  // Repeats the defaults of prepare_tarnwick_runtime for the diagnostic line only; the request
  // itself goes on unchanged.
  const bool ensure_gateway = *request ? (*request)->ensure_gateway.value_or(true) : true;
  const bool has_remote = *request && (*request)->remote.has_value();
  // Writes just two flags, so no connection details reach standard error.
  std::fprintf(stderr, "[prepare-runtime] invoke ensure_gateway='%s' remote='%s'\n", ensure_gateway ? "true" : "false",
               has_remote ? "true" : "false");
  (void)app;
  // The work owns the request and moves it out when run, so it is good for one call. It is mutable
  // because a const capture could not be moved from.
  return CommandWork([request = std::move(*request)]() mutable {
    return command_glue::to_answer(prepare_tarnwick_runtime(std::move(request)));
  });
}

}  // namespace studio
