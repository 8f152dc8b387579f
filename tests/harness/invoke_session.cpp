/*
 * Starts the driver with a pipe at each end and exchanges lines with it. Calls carry no
 * identifier, so each one must have its answer read before the next is sent.
 */
#include "harness/invoke_session.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace studio::test {

InvokeSession::InvokeSession() {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    execl(STUDIO_INVOKE_PATH, STUDIO_INVOKE_PATH, "--session", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  calls_ = in[1];
  answers_ = out[0];
}

InvokeSession::~InvokeSession() {
  // Closing the driver's input tells it that no more calls will come; this has to precede waitpid,
  // or both sides could wait for ever.
  close(calls_);
  close(answers_);
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

std::string InvokeSession::call(const std::string& name, const std::string& args_json) {
  // Name and arguments are pasted in unescaped, so args_json must be valid JSON without line
  // breaks.
  std::string line = "{\"cmd\":\"" + name + "\",\"args\":" + args_json + "}\n";
  std::size_t written = 0;
  while (written < line.size()) {
    ssize_t n = write(calls_, line.data() + written, line.size() - written);
    if (n <= 0) return {};
    written += static_cast<std::size_t>(n);
  }
  for (;;) {
    std::size_t end = pending_.find('\n');
    // One read may bring part of a line or several lines; what follows the newline stays in
    // pending_ for the next round or call.
    while (end == std::string::npos) {
      char buffer[4096];
      ssize_t n = read(answers_, buffer, sizeof buffer);
      if (n <= 0) return {};
      pending_.append(buffer, static_cast<std::size_t>(n));
      end = pending_.find('\n');
    }
    std::string answer = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    if (!answer.starts_with("{\"event\":")) return answer;
  }
}

nlohmann::json InvokeSession::call_with_request(const std::string& name, const nlohmann::json& request) {
  return nlohmann::json::parse(call(name, nlohmann::json{{"request", request}}.dump()), nullptr, false);
}

}  // namespace studio::test
