// One remote `true` per new session with key sign-in: ssh_exec_capture against
// the OpenSSH client (`ssh -i KEY -o BatchMode=yes ... true`), both on the
// throwaway sshd of tests/harness/sshd.sh, which must be running. The client
// gets the key exchange the library settles on with that sshd
// (curve25519-sha256), not its own slower post-quantum default:
//
//   bash tests/harness/sshd.sh start && build/bin/ssh_exec_bench; bash tests/harness/sshd.sh stop
//
// SSH_BENCH_KEY names the test account's key to sign in with (ed25519, the
// default, ecdsa, rsa, rsa_pem, rsa_pkcs8): both sides use it.
//
// Prints the ratio of the two mean wall times at the end (below 1: we are faster).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "exec/remote_command.hpp"
#include "exec/ssh_session.hpp"

extern char** environ;

namespace {

using namespace studio;
using namespace std::chrono_literals;

struct Account {
  std::string host, user, key_path, key_text;
  std::uint16_t port = 0;
};

Account account;
std::string known_hosts;

bool load_account() {
  const char* dir = std::getenv("STUDIO_TEST_SSHD_DIR");
  std::ifstream in(std::string(dir && *dir ? dir : "/tmp/studio-test-sshd") + "/account.env");
  if (!in) return false;
  std::map<std::string, std::string> values;
  for (std::string line; std::getline(in, line);)
    if (auto eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  account.host = values["STUDIO_SSHD_HOST"];
  account.port = static_cast<std::uint16_t>(std::stoi(values["STUDIO_SSHD_PORT"]));
  account.user = values["STUDIO_SSHD_USER"];
  const char* chosen = std::getenv("SSH_BENCH_KEY");
  std::string key_name = chosen && *chosen ? chosen : "ed25519";
  for (auto& c : key_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  account.key_path = values["STUDIO_SSHD_KEY_" + key_name];
  std::ifstream key(account.key_path);
  std::ostringstream text;
  text << key.rdbuf();
  account.key_text = text.str();
  return !account.key_text.empty();
}

void BM_StudioExecCaptureTrue(benchmark::State& state) {
  RemoteTarnwickConnectionRequest connection{account.host, account.port, account.user, "ssh", std::nullopt,
                                             account.key_text};
  for (auto _ : state) {
    auto session = open_remote_ssh_session(connection, 40s);
    if (!session) {
      state.SkipWithError(session.error().c_str());
      break;
    }
    auto ran = ssh_exec_capture(*session, "true");
    if (!ran || ran->exit_status != 0) {
      state.SkipWithError(ran ? "remote true failed" : ran.error().c_str());
      break;
    }
  }
}

void BM_OpenSshClientTrue(benchmark::State& state) {
  std::vector<std::string> words = {"ssh", "-F", "/dev/null", "-i", account.key_path, "-o", "BatchMode=yes",
                                    "-o", "KexAlgorithms=curve25519-sha256",
                                    "-o", "UserKnownHostsFile=" + known_hosts, "-o",
                                    "StrictHostKeyChecking=accept-new", "-p", std::to_string(account.port),
                                    account.user + "@" + account.host, "true"};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ssh", &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("ssh cannot be started");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("ssh true failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}

constexpr int kCommands = 40;
BENCHMARK(BM_StudioExecCaptureTrue)->Iterations(kCommands)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSshClientTrue)->Iterations(kCommands)->UseRealTime()->Unit(benchmark::kMillisecond);

// Keeps the mean wall time of each benchmark for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (!run.error_occurred && run.iterations > 0)
        mean_ms[run.benchmark_name()] = run.real_accumulated_time * 1000.0 / static_cast<double>(run.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> mean_ms;
};

}  // namespace

int main(int argc, char** argv) {
  if (!load_account()) {
    std::cerr << "the test sshd is not running: bash tests/harness/sshd.sh start\n";
    return 1;
  }
  // A scratch HOME and TMPDIR: known_hosts and the temporary key file go there.
  auto scratch = std::filesystem::temp_directory_path() / ("ssh-exec-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(scratch / ".ssh");
  setenv("HOME", scratch.c_str(), 1);
  setenv("TMPDIR", scratch.c_str(), 1);
  known_hosts = (scratch / ".ssh" / "known_hosts").string();

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ours = reporter.mean_ms.find("BM_StudioExecCaptureTrue/iterations:40/real_time");
  auto theirs = reporter.mean_ms.find("BM_OpenSshClientTrue/iterations:40/real_time");
  if (ours != reporter.mean_ms.end() && theirs != reporter.mean_ms.end())
    std::cout << "ssh_exec_capture " << ours->second << " ms, OpenSSH client " << theirs->second
              << " ms per command; ratio " << ours->second / theirs->second << "\n";
  std::filesystem::remove_all(scratch);
  benchmark::Shutdown();
  return 0;
}
