/*
 * Runs a sign-in command on a pseudo-terminal and carries its output into the session's log. The
 * browser variant has to type as well as read, so a reader thread queues cleaned lines in a
 * channel while the calling thread drains that queue, polls the process and writes input in one
 * loop. The device variant takes no input: its reader appends straight to the session, and the
 * caller joins it before asking for the exit status. Both block their caller until the process is
 * over or a step fails.
 */
#include "models/auth_login_process.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/shell_quote.hpp"
#include "core/text.hpp"
#include "exec/child_process.hpp"
#include "exec/output_text.hpp"
#include "exec/pty_process.hpp"
#include "exec/tool_lookup.hpp"
#include "models/auth_output_analysis.hpp"

namespace studio {

namespace {

constexpr std::chrono::milliseconds kInputWait{120};
constexpr PtyWindowSize kDeviceLoginWindow{.columns = 180, .rows = 50};

// Browser sign-in reader: every piece of output between line feeds or
// carriage returns, cleaned, goes to the runner; what follows the last break
// waits for more. Ends at the end of the output or on a read error.
void send_cleaned_lines(const PtyProcess& terminal, const Sender<std::string>& lines) {
  // The decoder and the pending text outlive each read, because a read of up to 1024 bytes can
  // stop anywhere in a line.
  Utf8StreamDecoder decoder;
  std::string pending;
  auto send_cleaned = [&](std::string_view piece) {
    std::string cleaned = clean_tarnwick_output_text(piece);
    if (!cleaned.empty()) lines.send(std::move(cleaned));  // the runner may be gone: read on
  };
  char buffer[1024];
  for (;;) {
    auto got = terminal.read(buffer, sizeof buffer);
    if (!got || *got == 0) break;
    pending += decoder.feed(std::string_view(buffer, *got));
    std::size_t start = 0;
    // For example, "ab\r\ncd" yields the pieces "ab" and "" and leaves "cd" pending for the next
    // read. A carriage return also ends a piece, so text the tool redraws in place arrives without
    // waiting for a line feed.
    for (std::size_t brk; (brk = pending.find_first_of("\r\n", start)) != std::string::npos; start = brk + 1)
      send_cleaned(std::string_view(pending).substr(start, brk - start));
    pending.erase(0, start);
  }
  pending += decoder.finish();
  send_cleaned(pending);
}

std::string_view without_line_ends(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// Device sign-in reader: each line of output, as it completes, goes to the session.
Result<void> append_output_lines(const PtyProcess& terminal, ModelAuthLoginSession& session) {
  // Only a line feed completes a line here; carriage returns are stripped from its end, and those
  // inside the line stay. Unlike the browser reader, this one keeps empty lines and does no
  // cleaning itself.
  Utf8StreamDecoder decoder;
  std::string pending;
  char buffer[8192];
  for (;;) {
    auto got = terminal.read(buffer, sizeof buffer);
    if (!got) return fail("failed to read local auth login output: " + got.error());
    if (*got == 0) break;
    pending += decoder.feed(std::string_view(buffer, *got));
    std::size_t start = 0;
    for (std::size_t brk; (brk = pending.find('\n', start)) != std::string::npos; start = brk + 1)
      append_model_auth_login_log(session, without_line_ends(std::string_view(pending).substr(start, brk - start)));
    pending.erase(0, start);
  }
  pending += decoder.finish();
  if (!pending.empty()) append_model_auth_login_log(session, without_line_ends(pending));
  return {};
}

// A login bash rebuilds PATH from the system profile; the line sets the
// wanted one again before it runs.
std::string with_search_path(std::string_view path, std::string_view line) {
  // A path of /a b and a line of x give: PATH='/a b'; export PATH; x. Only the path is quoted,
  // since the line is already shell text.
  return "PATH=" + shell_single_quote(path) + "; export PATH; " + std::string(line);
}

// The error_code form of remove does not throw on a file system error, so a path that is already
// gone cannot replace the sign-in's own outcome.
void remove_cleanup_paths(const SpawnedProcessSpec& spec) {
  for (const auto& path : spec.cleanup_paths) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
}

}  // namespace

SpawnedProcessSpec build_local_model_auth_login_process_spec(std::string_view command_line) {
  // The browser sign-in keeps the application's own PATH.
  const char* inherited = std::getenv("PATH");
  std::string line = inherited ? with_search_path(inherited, command_line) : std::string(command_line);
  return SpawnedProcessSpec{.program = "/bin/bash", .args = {"-lc", std::move(line)}, .cleanup_paths = {}};
}

Result<void> run_model_auth_login_process(SpawnedProcessSpec spec, SharedModelAuthLoginSession session,
                                          Receiver<std::string> input) {
  PtyProcessSpec pty{.program = spec.program, .args = spec.args, .env = {{"TERM", "xterm"}, {"NO_COLOR", "1"}}};
  auto started = PtyProcess::start(pty);
  if (!started) {
    remove_cleanup_paths(spec);
    return fail("failed to start process '" + spec.program + "': " + started.error());
  }
  const PtyProcess process = *started;

  // The queue keeps all session logging of this sign-in on the calling thread. The reader holds
  // its own copy of the process handle and owns the sender, so it can be detached and outlive this
  // call.
  auto [line_sender, lines] = make_channel<std::string>();
  std::thread reader([terminal = process, sender = std::move(line_sender)] {
    try {
      send_cleaned_lines(terminal, sender);
    } catch (...) {
    }
  });

  for (;;) {
    // Waiting output is logged one line per round before the process is polled or input is typed,
    // so the log is up to date when the next answer goes out.
    if (auto line = lines.try_receive()) {
      append_model_auth_login_log(*session, *line);
      continue;
    }
    auto ended = process.try_wait();
    if (!ended) {
      // The process runs on by itself; its reader ends with its output.
      reader.detach();
      return fail("failed to poll model auth login process: " + ended.error());
    }
    if (*ended) {
      // Joining first means the reader has queued its last line, so an empty queue in the next
      // loop really is the end of the output. Draining without the join could lose the final
      // lines.
      reader.join();
      while (auto line = lines.try_receive()) append_model_auth_login_log(*session, *line);
      // The process has been collected already; nothing is left to stop.
      remove_cleanup_paths(spec);
      const auto& exit_code = (*ended)->exit_code;
      if (exit_code == 0) return {};
      return fail("model auth login process exited with code " + exit_code_text(exit_code));
    }
    // This wait also paces the loop: with no input, the output queue and the process are looked at
    // again after about 120 ms.
    if (auto text = input.receive_for(kInputWait)) {
      if (auto written = process.write_all(*text); !written) {
        reader.detach();
        return fail("failed to write model auth login input: " + written.error());
      }
      // The carriage return acts as the Enter key. The session is told of the input only after
      // both writes have succeeded.
      if (auto written = process.write_all("\r"); !written) {
        reader.detach();
        return fail("failed to write model auth login carriage return: " + written.error());
      }
      note_model_auth_login_input_written(*session);
    }
  }
}

Result<void> stream_local_model_auth_login(std::string_view command_line, SharedModelAuthLoginSession session) {
  PtyProcessSpec pty{.program = "/bin/bash",
                     .env = {{"TERM", "xterm-256color"}, {"NO_COLOR", "1"}},
                     .window = kDeviceLoginWindow};
  std::string line(command_line);
  // The path is set both in the environment, for bash itself, and in the line, for after the
  // profile has run. If none could be built, the line runs unchanged.
  if (auto path = build_local_tarnwick_path_env()) {
    pty.env.emplace_back("PATH", *path);
    line = with_search_path(*path, line);
  }
  pty.args = {"-lc", line};
  auto process = PtyProcess::start(pty);
  if (!process) return fail("failed to start local auth login session with PTY: " + process.error());

  Result<void> read = fail("failed to join local auth login reader thread");
  // The thread writes its result through a reference to a local variable, which holds only because
  // the join below comes before any use of it and before this function returns.
  std::thread reader([&read, terminal = *process, session] {
    try {
      read = append_output_lines(terminal, *session);
    } catch (...) {
      read = fail("failed to join local auth login reader thread");
    }
  });
  reader.join();
  if (!read) return read;

  auto exit = process->wait();
  if (!exit) return fail("failed to wait local auth login process: " + exit.error());
  if (exit->exit_code != 0) return fail("local auth login failed (exit code: " + exit_code_text(exit->exit_code) + ")");
  return {};
}

}  // namespace studio
