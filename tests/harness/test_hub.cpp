/*
 * Runs a Python HTTPS server as a child process and talks to it through a shared folder: answer()
 * writes the files that shape its replies, and requests() parses the log of what it received.
 * Construction returns only after the child has printed its port, so base() is usable at once.
 * UseTestHub points the build settings at such a hub and later restores its saved copy.
 */
#include "harness/test_hub.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "harness/scratch_env.hpp"

namespace studio::test {

namespace fs = std::filesystem;

TestHub::TestHub() {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::string script = std::string(STUDIO_SOURCE_DIR) + "/tests/harness/test_hub.py";
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // dup2 leaves close-on-exec off on the copy, so standard output survives into python3 while
    // both pipe descriptors close.
    dup2(out[1], STDOUT_FILENO);
    execlp("python3", "python3", script.c_str(), dir_.path().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // With this end still open here, read would never see the end of the pipe if the child died
  // before printing.
  close(out[1]);
  // The server prints its port once it listens: wait for that line.
  std::string line;
  char c = 0;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  if (line.empty()) throw std::runtime_error("the test hub did not start");
  port_ = static_cast<std::uint16_t>(std::stoi(line));
}

TestHub::~TestHub() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    // Reaps the child, and keeps dir_ in place until the server has ended.
    waitpid(pid_, &status, 0);
  }
}

std::string TestHub::base() const { return "https://127.0.0.1:" + std::to_string(port_); }

fs::path TestHub::ca_file() const { return fs::path(dir_.path()) / "ca.pem"; }

void TestHub::answer(const std::string& status, const std::string& body, std::optional<std::size_t> stall_after) {
  fs::path folder = fs::path(dir_.path()) / "answer";
  write_file(folder / "status", status);
  write_file(folder / "body", body);
  std::error_code ec;
  // A stall left from the answer before would cut this one short; none being there is no error.
  fs::remove(folder / "stall", ec);
  if (stall_after) write_file(folder / "stall", std::to_string(*stall_after));
}

std::vector<HubRequest> TestHub::requests() const {
  std::vector<HubRequest> seen;
  for (const auto& line : lines_of(read_file(fs::path(dir_.path()) / "requests.jsonl"))) {
    auto record = nlohmann::json::parse(line);
    HubRequest request{record["path"].get<std::string>(),
                       record["userAgent"].is_string() ? record["userAgent"].get<std::string>() : "", {}};
    for (const auto& header : record["headers"]) request.headers.emplace_back(header[0], header[1]);
    seen.push_back(std::move(request));
  }
  return seen;
}

UseTestHub::UseTestHub(const TestHub& hub) : saved_(build_settings()) {
  BuildSettings settings = saved_;
  settings.hub_base = hub.base();
  settings.extra_ca_file = hub.ca_file();
  override_build_settings(std::move(settings));
}

UseTestHub::~UseTestHub() { override_build_settings(saved_); }

}  // namespace studio::test
