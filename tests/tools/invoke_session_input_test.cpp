// studio-invoke --session reads its calls from standard input; the programs
// that commands start must never read them, so the session gives its own
// standard input over to /dev/null once it holds the calls' reading end.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "harness/scratch_env.hpp"

namespace studio {
namespace {

// Starts studio-invoke with `--session` over two pipes and checks which file its descriptor 0
// points to. `call` writes one line and blocks for one line of answer, so the two sides stay in
// step. By the first answer the child has already replaced its standard input, so the test asks
// for the link target only after a call. Closing the write end is what ends the child, through
// `finish` or the destructor.
class Session {
 public:
  Session() {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      // The child must drop its copy of the write end too, or it would never see end of input.
      close(in[0]), close(in[1]), close(out[0]), close(out[1]);
      execl(STUDIO_INVOKE_PATH, STUDIO_INVOKE_PATH, "--session", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    calls_ = in[1];
    answers_ = out[0];
  }
  ~Session() {
    // Closed before waiting: the child leaves its read loop only at end of input.
    if (calls_ >= 0) close(calls_);
    close(answers_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  std::string call(const std::string& line) {
    std::string text = line + "\n";
    if (write(calls_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "write failed";
    std::string answer;
    char c;
    while (read(answers_, &c, 1) == 1 && c != '\n') answer += c;
    return answer;
  }

  std::string standard_input_target() const {
    char target[PATH_MAX] = {};
    std::string link = "/proc/" + std::to_string(pid_) + "/fd/0";
    // readlink adds no terminator, so the returned length bounds the string; a failure gives an
    // empty one.
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
  }

  int finish() {
    close(calls_);
    calls_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    // Tells the destructor that the child is already reaped.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int calls_ = -1, answers_ = -1;
};

TEST(StudioInvokeSession, HandsStandardInputOverToDevNullAndKeepsReadingCalls) {
  test::ScratchEnvironment env;
  Session session;
  const std::string hello = R"({"ok":"Hello, Ada! Tarnwick Studio is ready to look after your wicks."})";
  EXPECT_EQ(session.call(R"({"cmd":"greet","args":{"name":"Ada"}})"), hello);
  EXPECT_EQ(session.standard_input_target(), "/dev/null");
  EXPECT_EQ(session.call(R"({"cmd":"greet","args":{"name":"Ada"}})"), hello);
  EXPECT_EQ(session.finish(), 0);
}

}  // namespace
}  // namespace studio
