// The fallback-port trust check over a known_hosts file of 1,000 hashed lines
// (hashed by ssh-keygen -H) that all hold the server's key for other hosts, as
// when many hosts are cloned from one image: every line is tried under the
// requested port and the fallback list, and none matches. Target: well under
// the SSH time limit; a few milliseconds.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "exec/known_hosts.hpp"

namespace {

using namespace studio;

const KnownHostKey kKey{"ssh-ed25519", "AAAAC3NzaC1lZDI1NTE5AAAAIH8k2prjrj4K/LodN+DjGLgUxv2PjVw9aT0rCLF6NNnL"};

// 1,000 lines for [node-N.example.net]:2200, hashed; empty when ssh-keygen fails.
std::string hashed_known_hosts() {
  std::string folder = (std::filesystem::temp_directory_path() / "known-hosts-bench-XXXXXX").string();
  if (!::mkdtemp(folder.data())) return {};
  const std::string file = folder + "/known_hosts";
  {
    std::ofstream out(file);
    for (int i = 0; i < 1000; ++i) out << known_host_line("node-" + std::to_string(i) + ".example.net", 2200, kKey);
  }
  std::string text;
  if (std::system(("ssh-keygen -q -H -f '" + file + "' >/dev/null 2>&1").c_str()) == 0) {
    std::ifstream in(file);
    std::stringstream read;
    read << in.rdbuf();
    text = read.str();
  }
  std::filesystem::remove_all(folder);
  return text.starts_with("|1|") ? text : std::string();
}

void BM_TrustedForHostOverHashedLines(benchmark::State& state) {
  const std::string text = hashed_known_hosts();
  if (text.empty()) {
    state.SkipWithError("ssh-keygen -H did not hash the lines");
    return;
  }
  const std::vector<std::uint16_t> ports = {2200, 22, 2222, 22022};
  for (auto _ : state) {
    bool trusted = known_host_key_trusted_for_host(text, "example.com", ports, kKey);
    if (trusted) state.SkipWithError("trusted a key that no line holds for the host");
    benchmark::DoNotOptimize(trusted);
  }
}
BENCHMARK(BM_TrustedForHostOverHashedLines)->Unit(benchmark::kMillisecond);

}  // namespace
