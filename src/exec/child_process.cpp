/*
 * Runs one program through posix_spawn and collects what it wrote. run_child_process lets
 * ChildExec::prepare settle the path, argv and envp, opens pipes when the streams are captured,
 * wires them into the child through ChildSpawnSetup, hands its own ends to drain and then reaps
 * the child. The order matters: our copies of the child's ends are closed before drain, and the
 * kill for cut output comes before waitpid. Fd owns the pipe ends, so an early return closes them.
 */
#include "exec/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "core/named_thread.hpp"
#include "core/text.hpp"

extern char** environ;

namespace studio {

namespace {

// Sole owner of one descriptor, -1 meaning none. Declaring the moves removes the copies, and a
// moved-from Fd is left at -1, so no descriptor is closed twice.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
};

// Close-on-exec keeps both ends out of a child that another thread starts meanwhile; holding a
// write end, it would keep drain from seeing the end. The dup2 copies made for our own child do
// not carry the flag.
bool open_pipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  pipe.read = Fd(fds[0]);
  pipe.write = Fd(fds[1]);
  return true;
}

// A write to a pipe whose reader has gone raises SIGPIPE, which would end the
// whole application: while it lives, the signal is blocked for this thread
// and one it caused is taken back, so the write fails with EPIPE instead.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was waiting before this object is not ours, so the destructor leaves it
    // pending.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeBlock() {
    sigset_t pending;
    sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      const timespec none{0, 0};
      while (sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    // Comes last: a SIGPIPE of ours still pending here would be delivered as soon as the old mask
    // is back.
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_, old_;
  bool was_pending_ = false;
};

// Reads both streams to their end, in turn as data arrives, and meanwhile
// writes `input` (if any) to the child's standard input, closing it after.
// Stops early, marking the result cut, once standard output passes `limit`.
void drain(int out_fd, int err_fd, Fd& in, std::string_view input, std::optional<std::size_t> limit,
           RawProcessResult& result) {
  std::optional<SigpipeBlock> sigpipe;
  if (in.get() >= 0) {
    sigpipe.emplace();
    ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) | O_NONBLOCK);
    if (input.empty()) in.reset();
  }
  // poll skips negative descriptors, so an absent or closed input and a finished stream need no
  // case of their own.
  pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in.get(), POLLOUT, 0}};
  std::string* sinks[2] = {&result.stdout_bytes, &result.stderr_bytes};
  int open_streams = 2;
  char buffer[65536];
  while (open_streams > 0) {
    fds[2].fd = in.get();
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLHUP | POLLERR))) {
      // The descriptor is non-blocking, so a write may take only part: if 65536 of 100000 bytes
      // go, 34464 wait for a later round. A blocking write could stall against a child that is
      // itself stuck on full output.
      ssize_t n = ::write(fds[2].fd, input.data(), input.size());
      if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
      // A child that stops reading early (EPIPE) simply gets no more.
      if (input.empty() || (n < 0 && errno != EINTR && errno != EAGAIN)) in.reset();
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up can arrive with bytes still in the pipe, so a stream ends only when read returns
      // 0 or fails for good.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
        // Checked after appending, so the kept bytes may pass the limit: with a limit of 10,
        // exactly 10 bytes go on, while a read that brings 11 keeps all 11 and stops.
        if (i == 0 && limit && result.stdout_bytes.size() > *limit) {
          result.stdout_cut = true;
          return;
        }
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
}

// Ours, with `overrides` set on top, as NAME=VALUE entries.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [key, value] : overrides) replaced = replaced || key == name;
    // An inherited LANG=C is dropped when LANG is overridden, or the child would get two entries
    // for one name.
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& [key, value] : overrides) entries.push_back(key + "=" + value);
  return entries;
}

// As execvp would find it on the child's own PATH; the error is the system's reason.
Result<std::string> resolve_child_program(const std::string& program, const std::vector<std::string>& environment) {
  // A path is returned unchecked; a bad one shows up as posix_spawn's error.
  if (program.find('/') != std::string::npos) return program;
  if (program.empty()) return fail(os_error_text(ENOENT));
  std::string_view search = "/bin:/usr/bin";
  // The last PATH entry wins: an override if there is one, since those are appended after the
  // inherited entries.
  for (const auto& entry : environment)
    if (std::string_view(entry).starts_with("PATH=")) search = std::string_view(entry).substr(5);
  int reason = ENOENT;
  std::size_t start = 0;
  for (;;) {
    std::size_t stop = search.find(':', start);
    std::string_view dir = search.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
    // An empty entry means the current directory: for "ls", "/bin::/usr/bin" tries "/bin/ls", "ls"
    // and "/usr/bin/ls".
    std::string candidate = dir.empty() ? program : std::string(dir) + "/" + program;
    struct stat info;
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      // The search goes on past a file that may not be executed; if no later directory has a
      // usable one, the error is EACCES rather than ENOENT.
      reason = EACCES;
    }
    if (stop == std::string_view::npos) break;
    start = stop + 1;
  }
  return fail(os_error_text(reason));
}

}  // namespace

Result<ChildExec> ChildExec::prepare(const std::string& program, const std::vector<std::string>& args,
                                     const std::vector<std::pair<std::string, std::string>>& env) {
  // Refused before anything starts: the program would see only the text before the NUL.
  bool cut = holds_nul_byte(program);
  for (const auto& arg : args) cut = cut || holds_nul_byte(arg);
  for (const auto& [key, value] : env) cut = cut || holds_nul_byte(key) || holds_nul_byte(value);
  if (cut) return fail(nul_byte_text());
  ChildExec exec;
  // Built before the lookup, which searches the PATH held in it.
  exec.environment_ = child_environment(env);
  auto path = resolve_child_program(program, exec.environment_);
  if (!path) return fail(path.error());
  exec.path_ = std::move(*path);
  exec.words_.reserve(args.size() + 1);
  exec.words_.push_back(program);
  exec.words_.insert(exec.words_.end(), args.begin(), args.end());
  // Pointers are taken only once words_ is complete: growing it could move the strings, and short
  // ones keep their characters inside the string object. The same goes for environment_ below.
  for (auto& word : exec.words_) exec.argv_.push_back(word.data());
  exec.argv_.push_back(nullptr);
  for (auto& entry : exec.environment_) exec.envp_.push_back(entry.data());
  exec.envp_.push_back(nullptr);
  return exec;
}

ChildSpawnSetup::ChildSpawnSetup() {
  posix_spawn_file_actions_init(&actions_);
  posix_spawnattr_init(&attributes_);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes_, &none);
  posix_spawnattr_setsigdefault(&attributes_, &defaults);
  // Without these flags posix_spawn ignores the mask and the default set above, and the child
  // inherits the calling thread's blocked signals and an ignored SIGPIPE.
  posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

ChildSpawnSetup::~ChildSpawnSetup() {
  posix_spawn_file_actions_destroy(&actions_);
  posix_spawnattr_destroy(&attributes_);
}

Result<pid_t> ChildSpawnSetup::spawn(const ChildExec& exec) {
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, exec.path(), &actions_, &attributes_, exec.argv(), exec.envp());
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) return fail(os_error_text(rc));
  return pid;
}

Result<RawProcessResult> run_child_process(const ChildProcessSpec& spec) {
  auto exec = ChildExec::prepare(spec.program, spec.args, spec.env);
  if (!exec) return fail(exec.error());

  ChildSpawnSetup setup;
  Pipe out, err, in;
  const bool captured = spec.streams == ChildStreams::captured;
  const bool with_input = captured && spec.input.has_value();
  if (captured) {
    if (!open_pipe(out) || !open_pipe(err)) return fail(os_error_text(errno));
    if (with_input) {
      if (!open_pipe(in)) return fail(os_error_text(errno));
      posix_spawn_file_actions_adddup2(setup.actions(), in.read.get(), 0);
    } else {
      posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(setup.actions(), out.write.get(), 1);
    posix_spawn_file_actions_adddup2(setup.actions(), err.write.get(), 2);
  }

  auto started = setup.spawn(*exec);
  if (!started) return fail(started.error());
  const pid_t pid = *started;

  RawProcessResult result;
  if (captured) {
    // Our copies of the write ends must go, or the reads never see the end.
    out.write.reset();
    err.write.reset();
    // With a read end still open here, writing to a child that has gone would never fail with
    // EPIPE.
    in.read.reset();
    drain(out.read.get(), err.read.get(), in.write, with_input ? std::string_view(*spec.input) : std::string_view(),
          spec.stdout_limit, result);
    // Not yet reaped, so the id is still this child's.
    if (result.stdout_cut) ::kill(pid, SIGKILL);
    // Closed before the wait: a child that has ended its output but still reads its input would
    // otherwise never see the end, and waitpid would not return.
    in.write.reset();
    out.read.reset();
    err.read.reset();
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(os_error_text(errno));
  }
  // A cut result gets no exit code even if the child managed to exit by itself before the kill.
  if (WIFEXITED(status) && !result.stdout_cut) result.exit_code = WEXITSTATUS(status);
  return result;
}

Result<bool> readable_within(int fd, std::chrono::milliseconds limit) {
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    // A limit of 0 only looks, and a negative one waits without end. An interrupted poll starts
    // again with the whole limit.
    int polled = ::poll(&ready, 1, static_cast<int>(limit.count()));
    if (polled >= 0) return polled > 0;
    if (errno != EINTR) return fail(os_error_text(errno));
  }
}

std::string unknown_exit_code_text() { return "unknown"; }

std::string exit_code_text(const std::optional<int>& exit_code) {
  return exit_code ? std::to_string(*exit_code) : unknown_exit_code_text();
}

}  // namespace studio
