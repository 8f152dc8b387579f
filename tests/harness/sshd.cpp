/*
 * Connects tests to a running sshd harness through the files it leaves: account.env is parsed once
 * and cached, and the log, the pid file and the account's home are then used directly on this
 * machine. Account files are staged, handed to the account and renamed into place. RSA keys come
 * from an outside program. AnotherSshd starts a further server by script on a spare port, while
 * RefusingPort keeps such a port bound without listening.
 */
#include "harness/sshd.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "harness/process.hpp"

namespace studio::test {

namespace {

TestSshd load() {
  const char* dir = std::getenv("STUDIO_TEST_SSHD_DIR");
  std::string folder = dir && *dir ? dir : "/tmp/studio-test-sshd";
  std::ifstream in(folder + "/account.env");
  if (!in)
    throw std::runtime_error("the test sshd is not running (no " + folder +
                             "/account.env); start it with: bash tests/harness/sshd.sh start");
  std::map<std::string, std::string> values;
  std::string line;
  while (std::getline(in, line)) {
    // Splits at the first '=', so a value may hold more of them, as base64 padding does; lines
    // without one are skipped.
    auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  TestSshd sshd;
  sshd.folder = folder;
  sshd.host = values["STUDIO_SSHD_HOST"];
  sshd.port = static_cast<std::uint16_t>(std::stoi(values["STUDIO_SSHD_PORT"]));
  sshd.user = values["STUDIO_SSHD_USER"];
  sshd.home = values["STUDIO_SSHD_HOME"];
  sshd.password = values["STUDIO_SSHD_PASSWORD"];
  sshd.key_path = values["STUDIO_SSHD_KEY"];
  sshd.key_text = read_file(sshd.key_path);
  sshd.host_key_pub = read_file(values["STUDIO_SSHD_HOST_KEY_PUB"]);
  // STUDIO_SSHD_KEY_RSA_PEM becomes "rsa_pem". The plain STUDIO_SSHD_KEY lacks the last underscore
  // and is not picked up here.
  for (const auto& [name, value] : values)
    if (name.starts_with("STUDIO_SSHD_KEY_")) {
      std::string key = name.substr(std::string_view("STUDIO_SSHD_KEY_").size());
      for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      sshd.key_texts[key] = read_file(value);
    }
  return sshd;
}

}  // namespace

const TestSshd& test_sshd() {
  static const TestSshd sshd = load();
  return sshd;
}

std::string test_sshd_log() { return read_file(test_sshd().folder + "/sshd.log"); }

std::size_t test_sshd_connections() {
  std::string pid = read_file(test_sshd().folder + "/sshd.pid");
  if (pid.empty()) throw std::runtime_error("no sshd.pid in " + test_sshd().folder);
  return child_processes(static_cast<pid_t>(std::stol(pid))).size();
}

void write_account_file(const std::string& relative_path, const std::string& content, unsigned mode) {
  const auto& sshd = test_sshd();
  const passwd* owner = getpwnam(sshd.user.c_str());
  if (!owner) throw std::runtime_error("no account " + sshd.user);
  std::filesystem::path path = std::filesystem::path(sshd.home) / relative_path;
  // Starts at the home and walks down, because only folders made here may change owner;
  // create_directory returns false for one that exists. For "a/b/f" it visits a, then a/b.
  std::filesystem::path made = sshd.home;
  for (const auto& part : std::filesystem::path(relative_path).parent_path()) {
    made /= part;
    if (std::filesystem::create_directory(made)) {
      if (chown(made.c_str(), owner->pw_uid, owner->pw_gid) != 0) throw std::runtime_error("chown " + made.string());
    }
  }
  // Written beside and renamed over, so that a test running the file at the
  // same moment in another process never sees it half written.
  std::filesystem::path staged = path;
  // The pid keeps two processes staging the same file apart, and staying in the same folder keeps
  // the rename within one file system, where it is atomic.
  staged += ".staged-" + std::to_string(getpid());
  {
    std::ofstream out(staged, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + staged.string());
  }
  // Owner and mode are set before the rename, so the final name never shows a file the account
  // cannot use yet. chmod comes last because chown may clear set-id bits.
  if (chown(staged.c_str(), owner->pw_uid, owner->pw_gid) != 0 || chmod(staged.c_str(), mode) != 0)
    throw std::runtime_error("cannot hand " + staged.string() + " to " + sshd.user);
  std::filesystem::rename(staged, path);
}

void remove_account_path(const std::string& relative_path) {
  // Errors are dropped: a path that is already gone is fine, and destructors call this.
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(test_sshd().home) / relative_path, ec);
}

RemoteTarnwickConnectionRequest key_connection() {
  const auto& sshd = test_sshd();
  return {sshd.host, sshd.port, sshd.user, "ssh", std::nullopt, sshd.key_text};
}

std::string known_hosts_line(const std::string& name, const std::string& host_key_pub) {
  // Cuts at the last space: "ssh-ed25519 AAAA me" becomes "ssh-ed25519 AAAA". The key must carry a
  // comment without spaces, or the cut falls in the wrong place.
  return name + " " + host_key_pub.substr(0, host_key_pub.rfind(' ')) + "\n";
}

namespace {

std::string run_crafted_rsa_key(const std::string& size, const std::string& form,
                                const std::vector<std::string>& parts, const std::string& input) {
  std::vector<std::string> argv = {std::string(STUDIO_SOURCE_DIR) + "/tests/fixtures/rsa-key/crafted-rsa-key", size,
                                   form};
  argv.insert(argv.end(), parts.begin(), parts.end());
  auto made = run_program(argv, input);
  // EXPECT marks the test failed but goes on, so a caller may still get an empty or partial key.
  EXPECT_EQ(made.status, 0) << made.err;
  return made.out;
}

}  // namespace

std::string crafted_rsa_key(int bits, const std::string& form, const std::vector<std::string>& parts) {
  return run_crafted_rsa_key(std::to_string(bits), form, parts, {});
}

std::string rewritten_rsa_key(const std::string& pkcs1_text, const std::string& form,
                              const std::vector<std::string>& parts) {
  // The "-" goes where the size would, and the key text travels on standard input.
  return run_crafted_rsa_key("-", form, parts, pkcs1_text);
}

namespace {

// A socket bound to a port of 127.0.0.1 that the system chose.
int bind_spare_port(std::uint16_t& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  // Port 0 lets the system choose, and getsockname then overwrites `at` with the choice. The order
  // matters: each call needs the one before it to have succeeded.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0)
    throw std::runtime_error("no spare port on 127.0.0.1");
  port = ntohs(at.sin_port);
  return fd;
}

}  // namespace

AnotherSshd::AnotherSshd(std::string host_key_type) : host_key_type_(std::move(host_key_type)) {
  // The port is free again once the probe closes; another program may take it
  // first, and then sshd gives up and a new port is tried.
  std::string failures;
  // Each attempt takes its own folder, so what a failed start left behind cannot disturb the next.
  for (int attempt = 0; attempt < 5; ++attempt) {
    close(bind_spare_port(port_));
    auto folder = dir_.path() + "/sshd-" + std::to_string(attempt);
    auto started = run_program({"bash", std::string(STUDIO_SOURCE_DIR) + "/tests/harness/sshd.sh", "another"}, {},
                               {{"STUDIO_TEST_SSHD_DIR", folder},
                                {"STUDIO_TEST_SSHD_PORT", std::to_string(port_)},
                                {"STUDIO_TEST_SSHD_HOST_KEY_TYPE", host_key_type_}});
    if (started.status == 0) {
      folder_ = folder;
      return;
    }
    failures += started.err;
  }
  throw std::runtime_error("another sshd did not start: " + failures);
}

AnotherSshd::~AnotherSshd() {
  // dir_ is destroyed after this body, so the pid file is still there to read. The signal is sent
  // without waiting for the server to end.
  std::string pid = read_file(folder_ + "/sshd.pid");
  if (!pid.empty()) kill(static_cast<pid_t>(std::stol(pid)), SIGTERM);
}

std::string AnotherSshd::host_key_pub(const std::string& type) const {
  // With types "rsa ed25519" the default is host_rsa.pub; with a single type find gives npos and
  // substr keeps it whole.
  return read_file(folder_ + "/host_" + (type.empty() ? host_key_type_.substr(0, host_key_type_.find(' ')) : type) +
                   ".pub");
}

std::string AnotherSshd::log() const { return read_file(folder_ + "/sshd.log"); }

RefusingPort::RefusingPort() { fd_ = bind_spare_port(port_); }

RefusingPort::~RefusingPort() { close(fd_); }

}  // namespace studio::test
