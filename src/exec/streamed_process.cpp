/*
 * Starts a local program with its standard output and standard error on two separate pipes, hands
 * the reading ends and the process id to the caller, and cuts what arrives into lines. Starting,
 * reading and waiting are separate calls that share only the descriptors and the pid. A line
 * reader borrows its descriptor, so the PipeReadEnd that owns it must outlive the reading. Waiting
 * drains nothing: both pipes have to be read meanwhile, or a child that fills one blocks and the
 * wait does not return.
 */
#include "exec/streamed_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/named_thread.hpp"
#include "exec/child_process.hpp"

namespace studio {

PipeReadEnd::PipeReadEnd(PipeReadEnd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

PipeReadEnd& PipeReadEnd::operator=(PipeReadEnd&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far would leak if it were overwritten; the self check keeps an object
    // from closing what it is about to take.
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

PipeReadEnd::~PipeReadEnd() { close(); }

void PipeReadEnd::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<StreamedProcess> start_streamed_process(const StreamedProcessSpec& spec) {
  auto exec = ChildExec::prepare(spec.program, spec.args, spec.env);
  if (!exec) return fail(exec.error());

  // Close-on-exec everywhere: another run starting at the same moment must
  // not inherit these pipes, or our readers would wait for its end too.
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    // Saved first, because the closes below may overwrite errno.
    int code = errno;
    ::close(out[0]);
    ::close(out[1]);
    return fail(os_error_text(code));
  }
  auto close_all = [&] {
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
  };

  ChildSpawnSetup setup;
  // The copies made at 1 and 2 do not carry the close-on-exec flag, so they survive into the
  // program while the original pipe descriptors close there.
  posix_spawn_file_actions_adddup2(setup.actions(), out[1], 1);
  posix_spawn_file_actions_adddup2(setup.actions(), err[1], 2);
  if (spec.null_input) posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0);
  if (!spec.working_dir.empty()) posix_spawn_file_actions_addchdir_np(setup.actions(), spec.working_dir.c_str());

  auto pid = setup.spawn(*exec);
  if (!pid) {
    close_all();
    return fail(pid.error());
  }
  // Only the child may hold the writing ends, or the readers never see the end.
  ::close(out[1]);
  ::close(err[1]);
  StreamedProcess process;
  process.pid = *pid;
  process.stdout_pipe = PipeReadEnd(out[0]);
  process.stderr_pipe = PipeReadEnd(err[0]);
  return process;
}

Result<std::optional<int>> wait_streamed_process(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(os_error_text(errno));
  }
  // An exit with code 3 gives 3; an end by SIGKILL has no exit code and gives the empty optional.
  if (WIFEXITED(status)) return std::optional<int>(WEXITSTATUS(status));
  return std::optional<int>();
}

Result<std::optional<std::string>> PipeLineReader::next_line() {
  std::string line;
  for (;;) {
    if (start_ < end_) {
      const char* begin = buffer_ + start_;
      const void* newline = std::memchr(begin, '\n', end_ - start_);
      if (newline != nullptr) {
        std::size_t length = static_cast<const char*>(newline) - begin + 1;
        line.append(begin, length);
        start_ += length;
        return std::optional<std::string>(std::move(line));
      }
      // No line feed in the rest of the buffer: keep the piece and read on. Reads of "ab\ncd" and
      // "e\n" give "ab\n", then "cde\n".
      line.append(begin, end_ - start_);
      start_ = end_ = 0;
    }
    if (ended_) break;
    ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) {
      ended_ = true;
      break;
    }
    start_ = 0;
    end_ = static_cast<std::size_t>(n);
  }
  // A blank line still holds its line feed, so an empty string here can only mean that the stream
  // is over.
  if (line.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(line));
}

}  // namespace studio
