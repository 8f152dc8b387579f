#include "channels/weixin_login_process.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "channels/weixin_login_log.hpp"
#include "core/channel.hpp"
#include "core/named_thread.hpp"
#include "exec/child_process.hpp"
#include "exec/local_command.hpp"
#include "exec/output_text.hpp"
#include "exec/pty_process.hpp"
#include "exec/streamed_process.hpp"
#include "exec/tool_lookup.hpp"

namespace studio {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kReadPieceSize = 2048;
constexpr std::string_view kFinishedMessage = "Weixin login finished.";

// No more output for this long after a full read counts as a pause.
constexpr auto kOutputPause = 250ms;

// One output stream: a read of at most `size` bytes (0 at its end), and
// whether more output comes within a time.
struct OutputStream {
  std::function<Result<std::size_t>(char*, std::size_t)> read;
  std::function<Result<bool>(std::chrono::milliseconds)> more_within;
};

struct StartedLogin {
  std::vector<OutputStream> streams;
  std::function<Result<std::optional<int>>()> wait;
};

struct ReaderMessage {
  std::string text;
  bool ended = false;
};

// Tells the worker that a reader is done, however it ends.
struct ReaderEnd {
  Sender<ReaderMessage> sender;
  ~ReaderEnd() { sender.send({{}, true}); }
};

// Removes the spec's temporary files (key, password, expect script) on every way out.
struct CleanupPaths {
  const SpawnedProcessSpec& spec;
  ~CleanupPaths() {
    for (const auto& path : spec.cleanup_paths) {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  }
};

std::vector<std::pair<std::string, std::string>> login_environment() {
  std::vector<std::pair<std::string, std::string>> env{{"TERM", "xterm"}, {"NO_COLOR", "1"}};
  if (auto path = build_local_tarnwick_path_env()) env.emplace_back("PATH", *path);
  return env;
}

std::string start_error(const SpawnedProcessSpec& spec, const std::string& reason) {
  return "failed to start login process '" + spec.program + "': " + reason;
}

// The terminal merges both streams, so one reader serves it.
Result<StartedLogin> start_on_terminal(const SpawnedProcessSpec& spec) {
  auto process = PtyProcess::start({.program = spec.program, .args = spec.args, .env = login_environment()});
  if (!process) return fail(start_error(spec, process.error()));
  const PtyProcess terminal = *process;
  StartedLogin started;
  started.streams.push_back(
      {[terminal](char* buffer, std::size_t size) { return terminal.read(buffer, size); },
       [terminal](std::chrono::milliseconds limit) { return terminal.output_within(limit); }});
  started.wait = [terminal]() -> Result<std::optional<int>> {
    auto exit = terminal.wait();
    if (!exit) return fail(exit.error());
    return exit->exit_code;
  };
  return started;
}

OutputStream pipe_stream(PipeReadEnd pipe) {
  auto owned = std::make_shared<PipeReadEnd>(std::move(pipe));
  return {[owned](char* buffer, std::size_t size) -> Result<std::size_t> {
            for (;;) {
              ssize_t n = ::read(owned->fd(), buffer, size);
              if (n >= 0) return static_cast<std::size_t>(n);
              if (errno != EINTR) return fail(os_error_text(errno));
            }
          },
          [owned](std::chrono::milliseconds limit) { return readable_within(owned->fd(), limit); }};
}

Result<StartedLogin> start_with_pipes(const SpawnedProcessSpec& spec) {
  auto process = start_streamed_process(
      {.program = spec.program, .args = spec.args, .env = login_environment(), .null_input = true});
  if (!process) return fail(start_error(spec, process.error()));
  const pid_t pid = process->pid;
  StartedLogin started;
  started.wait = [pid] { return wait_streamed_process(pid); };
  // Without its pipes the process is still waited for, so it leaves no zombie.
  if (process->stdout_pipe.fd() < 0 || process->stderr_pipe.fd() < 0) {
    std::string error = process->stdout_pipe.fd() < 0 ? "failed to capture login stdout" : "failed to capture login stderr";
    process->stdout_pipe.close();
    process->stderr_pipe.close();
    (void)started.wait();
    return fail(std::move(error));
  }
  started.streams.push_back(pipe_stream(std::move(process->stdout_pipe)));
  started.streams.push_back(pipe_stream(std::move(process->stderr_pipe)));
  return started;
}

// A read error ends the reader at once and drops what was pending. The
// output pauses when a read gets less than it asked for, or when nothing more
// comes for a moment after a full one.
void read_stream(const OutputStream& stream, const Sender<ReaderMessage>& sender) {
  WeixinLoginOutputReader reader;
  char buffer[kReadPieceSize];
  auto send = [&sender](std::vector<std::string> texts) {
    for (auto& text : texts) sender.send({std::move(text)});
  };
  for (;;) {
    auto got = stream.read(buffer, sizeof buffer);
    if (!got) return;
    if (*got == 0) break;
    send(reader.feed(std::string_view(buffer, *got)));
    if (*got == sizeof buffer) {
      auto more = stream.more_within(kOutputPause);
      if (!more || *more) continue;
    }
    send(reader.paused());
  }
  send(reader.finish());
}

// A URL that reaches the end of what has arrived may be cut by the piece
// boundary: it counts once something other than . , : ; follows it in the
// output as it came.
bool url_has_ended(std::string_view output, std::string_view url) {
  const auto at = output.find(url);
  if (at == std::string_view::npos) return true;  // split by colour codes: nothing to go by
  return output.substr(at + url.size()).find_first_not_of(".,:;") != std::string_view::npos;
}

}  // namespace

bool WeixinLoginOutputReader::is_new_url(const std::optional<std::string>& url) const {
  // A longer form of the URL already sent is the same link, not a new one.
  return url && !(last_url_ && url->starts_with(*last_url_));
}

std::vector<std::string> WeixinLoginOutputReader::feed(std::string_view bytes) {
  std::vector<std::string> out;
  pending_ += decoder_.feed(bytes);
  auto url = extract_weixin_login_url(clean_tarnwick_output_text(pending_));
  if (is_new_url(url) && url_has_ended(pending_, *url)) {
    out.push_back(*url);
    last_url_ = std::move(url);
  }
  std::size_t start = 0;
  for (std::size_t end; (end = pending_.find_first_of("\r\n", start)) != std::string::npos; start = end + 1) {
    std::string line = clean_tarnwick_output_text(std::string_view(pending_).substr(start, end - start));
    if (!line.empty()) out.push_back(std::move(line));
  }
  pending_.erase(0, start);
  if (pending_.size() > kPendingLimit) pending_.clear();
  return out;
}

std::vector<std::string> WeixinLoginOutputReader::paused() {
  auto url = extract_weixin_login_url(clean_tarnwick_output_text(pending_));
  if (!is_new_url(url)) return {};
  last_url_ = url;
  return {std::move(*url)};
}

std::vector<std::string> WeixinLoginOutputReader::finish() {
  pending_ += decoder_.finish();
  std::string line = clean_tarnwick_output_text(pending_);
  pending_.clear();
  if (line.empty()) return {};
  return {std::move(line)};
}

std::vector<std::string> weixin_inline_login_args() {
  return {"channels", "login", "--channel", "tarnwick-weixin", "--verbose"};
}

Result<SpawnedProcessSpec> build_local_weixin_inline_login_process_spec(const std::vector<std::string>& args) {
  auto line = build_local_tarnwick_shell_command(args);
  if (!line) return fail(line.error());
  return SpawnedProcessSpec{.program = "/bin/bash", .args = {"-lc", with_local_search_path(*line)}, .cleanup_paths = {}};
}

Result<void> run_weixin_inline_login_process(const SpawnedProcessSpec& spec, WeixinLoginOutput output,
                                             const SharedWeixinInlineLoginSession& session) {
  CleanupPaths cleanup{spec};
  auto started = output == WeixinLoginOutput::terminal ? start_on_terminal(spec) : start_with_pipes(spec);
  if (!started) return fail(started.error());

  auto [sender, receiver] = make_channel<ReaderMessage>();
  std::vector<std::thread> readers;
  readers.reserve(started->streams.size());
  std::size_t ended = 0;
  for (auto& stream : started->streams) {
    try {
      readers.emplace_back([stream = std::move(stream), sender] {
        ReaderEnd end{sender};
        try {
          read_stream(stream, sender);
        } catch (...) {
        }
      });
    } catch (const std::system_error&) {
      // Counts as a read error on that stream: the other one carries on.
      ++ended;
    }
  }
  WeixinLoginStopFlag stop;
  std::optional<std::thread> tailer;
  try {
    tailer.emplace([&stop, session] {
      try {
        run_weixin_inline_login_log_tailer(stop, session);
      } catch (...) {
      }
    });
  } catch (const std::system_error&) {
    // Status polls still read the log.
  }

  while (ended < started->streams.size()) {
    auto message = receiver.receive_for(1s);
    if (!message) continue;
    if (message->ended) ++ended;
    else append_weixin_inline_login_log(*session, message->text);
  }
  stop.set();
  for (auto& reader : readers) reader.join();
  if (tailer) tailer->join();

  auto exit_code = started->wait();
  if (!exit_code) return fail("failed to wait for login process: " + exit_code.error());
  if (*exit_code == 0) return {};
  return fail("login process exited with code " + exit_code_text(*exit_code));
}

Result<void> spawn_weixin_inline_login_session(std::optional<RemoteTarnwickConnectionRequest> remote,
                                               SharedWeixinInlineLoginSession session) {
  auto worker = [remote = std::move(remote), session = std::move(session)] {
    Result<void> outcome;
    try {
      const auto args = weixin_inline_login_args();
      if (remote) {
        std::string command = "tarnwick";
        for (const auto& arg : args) command += " " + arg;
        auto spec = build_remote_ssh_process_spec(*remote, command, std::nullopt);
        outcome = spec ? run_weixin_inline_login_process(*spec, WeixinLoginOutput::pipes, session)
                       : fail(spec.error());
      } else {
        auto spec = build_local_weixin_inline_login_process_spec(args);
        outcome = spec ? run_weixin_inline_login_process(*spec, WeixinLoginOutput::terminal, session)
                       : fail(spec.error());
      }
    } catch (const std::exception& fault) {
      outcome = fail(std::string("Weixin login worker failed: ") + fault.what());
    } catch (...) {
      outcome = fail("Weixin login worker failed");
    }
    if (outcome) finalize_weixin_inline_login_session(*session, true, std::string(kFinishedMessage));
    else finalize_weixin_inline_login_session(*session, false, std::move(outcome.error()));
  };
  try {
    std::thread(std::move(worker)).detach();
  } catch (const std::system_error& error) {
    return fail(os_error_text(error.code().value()));
  }
  return {};
}

}  // namespace studio
