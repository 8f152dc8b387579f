#include "exec/pty_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "core/named_thread.hpp"
#include "exec/child_process.hpp"

namespace studio {

namespace {

// While the program runs, a reader looks at its state this often when no
// output comes; once it has ended, this much silence ends the output.
constexpr int kWatchMillis = 100;
constexpr int kQuietAfterEndMillis = 200;

PtyProcessExit exit_of(int status) {
  PtyProcessExit exit;
  if (WIFEXITED(status)) exit.exit_code = WEXITSTATUS(status);
  return exit;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

struct PtyProcess::State {
  int master = -1;
  pid_t pid = -1;
  std::mutex lock;  // guards the reaping and what it found
  bool reaped = false;
  PtyProcessExit exit;

  ~State() {
    close_fd(master);
    // Collect a program that has ended by now; one still running is left to itself.
    if (!reaped && pid > 0) ::waitpid(pid, nullptr, WNOHANG);
  }

  bool has_ended() {
    std::lock_guard guard(lock);
    return reaped;
  }
};

Result<PtyProcess> PtyProcess::start(const PtyProcessSpec& spec) {
  auto exec = ChildExec::prepare(spec.program, spec.args, spec.env);
  if (!exec) return fail(exec.error());

  // Both ends close on exec, so programs that other threads start meanwhile
  // never hold this terminal open.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return fail(os_error_text(errno));
  char slave_name[128];
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, slave_name, sizeof slave_name) != 0) {
    int error = errno;
    close_fd(master);
    return fail(os_error_text(error));
  }
  int slave = ::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    int error = errno;
    close_fd(master);
    return fail(os_error_text(error));
  }
  if (spec.window) {
    winsize size{};
    size.ws_col = spec.window->columns;
    size.ws_row = spec.window->rows;
    ::ioctl(slave, TIOCSWINSZ, &size);
  }
  // The child reports a failed exec through this pipe; a successful exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    int error = errno;
    close_fd(slave);
    close_fd(master);
    return fail(os_error_text(error));
  }

  pid_t pid = ::fork();
  if (pid < 0) {
    int error = errno;
    close_fd(report[0]);
    close_fd(report[1]);
    close_fd(slave);
    close_fd(master);
    return fail(os_error_text(error));
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &defaults, nullptr);
    int error = 0;
    if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) < 0 || ::dup2(slave, STDIN_FILENO) < 0 ||
        ::dup2(slave, STDOUT_FILENO) < 0 || ::dup2(slave, STDERR_FILENO) < 0) {
      error = errno;
    } else {
      ::execve(exec->path(), exec->argv(), exec->envp());
      error = errno;
    }
    ssize_t ignored = ::write(report[1], &error, sizeof error);
    (void)ignored;
    ::_exit(127);
  }

  close_fd(slave);
  close_fd(report[1]);
  int child_error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  close_fd(report[0]);
  if (got == static_cast<ssize_t>(sizeof child_error)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    close_fd(master);
    return fail(os_error_text(child_error));
  }

  auto state = std::make_shared<State>();
  state->master = master;
  state->pid = pid;
  return PtyProcess(std::move(state));
}

pid_t PtyProcess::pid() const { return state_->pid; }

Result<std::size_t> PtyProcess::read(char* buffer, std::size_t size) const {
  for (;;) {
    const bool ended = state_->has_ended();
    pollfd ready{state_->master, POLLIN, 0};
    int polled = ::poll(&ready, 1, ended ? kQuietAfterEndMillis : kWatchMillis);
    if (polled < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (polled == 0) {
      if (ended) return 0;
      // Notice the end even while something the program left behind keeps
      // the terminal open.
      if (auto state = try_wait(); !state) return fail(state.error());
      continue;
    }
    ssize_t n = ::read(state_->master, buffer, size);
    if (n > 0) return static_cast<std::size_t>(n);
    // EIO: everything that had the terminal open has closed it.
    if (n == 0 || errno == EIO) return 0;
    if (errno == EINTR || errno == EAGAIN) continue;
    return fail(os_error_text(errno));
  }
}

Result<bool> PtyProcess::output_within(std::chrono::milliseconds limit) const {
  return readable_within(state_->master, limit);
}

Result<void> PtyProcess::write_all(std::string_view bytes) const {
  while (!bytes.empty()) {
    ssize_t n = ::write(state_->master, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::optional<PtyProcessExit>> PtyProcess::try_wait() const {
  std::lock_guard guard(state_->lock);
  if (state_->reaped) return state_->exit;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(state_->pid, &status, WNOHANG);
    if (done == 0) return std::nullopt;
    if (done < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    state_->reaped = true;
    state_->exit = exit_of(status);
    return state_->exit;
  }
}

Result<PtyProcessExit> PtyProcess::wait() const {
  for (;;) {
    auto state = try_wait();
    if (!state) return fail(state.error());
    if (*state) return **state;
    // Wait for the end without collecting it, so whichever thread looks next
    // collects it under the lock.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOWAIT) < 0 && errno != EINTR &&
        errno != ECHILD)
      return fail(os_error_text(errno));
  }
}

}  // namespace studio
