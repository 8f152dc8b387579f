// Window start-up and memory, side by side: the product binary against a
// bare WebKitGTK window (bench/bare_window.cpp), alternating, each run with a
// fresh temporary HOME and XDG folders, under the display it is given.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bin/window_bench [--runs N] [--settle SECONDS]
//
// For each program: the time from its start to the first bridge call the
// window answers (the product's first command of its start-up sequence), and
// the summed proportional set size of the program and every process it
// started, SETTLE seconds after start. The last two lines are the ratios
// product / bare of the medians.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Starts two programs in turn and takes one start-up time and one memory figure from each run.
// run_once covers the whole life of a process: its own environment, the spawn, the wait, the
// measurement and the kill. The start-up time spans two processes: the program writes its clock
// reading to a trace file, and run_once subtracts the reading it took just before the spawn.
// Memory is summed over the process tree found in /proc, which has to happen before the kill. main
// gathers the samples per program and compares the medians.
extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Sample {
  double startup_ms = -1;  // negative: the window never answered
  double pss_mb = 0;
};

// The label also names each run's scratch folder and is the key main looks up for the ratios, so
// renaming one means changing those lines too.
struct Program {
  std::string label;
  fs::path path;
  std::vector<Sample> samples;
};

// This clock is common to all processes of the machine, so a reading here can be subtracted from
// one the started program wrote. 3 s and 500 ns give 3000000500.
long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Parent pid of every process, read from /proc/<pid>/stat.
std::map<pid_t, pid_t> parent_table() {
  std::map<pid_t, pid_t> parents;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process can end between the listing and this read; it is then left out.
    if (!std::getline(stat, line)) continue;
    // The name may hold a ')' as well, hence the search from the right: in "42 (a) b) S 7" the
    // rest starts at "S 7", which gives parent 7.
    auto close = line.rfind(')');  // the command name may hold blanks
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    parents[std::stoi(name)] = parent;
  }
  return parents;
}

// Repeats passes over the table until one adds nothing. The map runs in pid order, so a child with
// a lower pid than its parent needs another pass: with root 50, 60 under 50 and 55 under 60, the
// first pass adds 60 and the second 55.
std::set<pid_t> process_tree(pid_t root) {
  auto parents = parent_table();
  std::set<pid_t> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, parent] : parents)
      if (tree.contains(parent) && tree.insert(pid).second) grew = true;
  }
  return tree;
}

// Compares the whole first word of each line, so keys that merely begin with "Pss" do not match. A
// file that cannot be read, as when the process has ended, counts as 0.
double pss_kb(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  double value = 0;
  while (rollup >> key) {
    if (key == "Pss:") {
      rollup >> value;
      return value;
    }
    rollup.ignore(1 << 16, '\n');
  }
  return 0;
}

// Needs a fresh scratch folder, since an old trace file would be read as this run's answer. A
// program that cannot start or ends early stops the whole benchmark, and its scratch folder stays
// behind with the error log.
Sample run_once(const fs::path& program, const fs::path& scratch, std::chrono::seconds settle) {
  fs::create_directories(scratch / "home");
  for (const char* sub : {"data", "config", "cache"}) fs::create_directories(scratch / sub);
  const fs::path trace = scratch / "startup.trace";

  std::vector<std::string> env_text;
  // The inherited values are dropped before the new ones are added, since with two entries of one
  // name the program might read the old one.
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("HOME=") || entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("XDG_CONFIG_HOME=") ||
        entry.starts_with("XDG_CACHE_HOME=") || entry.starts_with("STUDIO_STARTUP_TRACE_FILE="))
      continue;
    env_text.emplace_back(entry);
  }
  env_text.push_back("HOME=" + (scratch / "home").string());
  env_text.push_back("XDG_DATA_HOME=" + (scratch / "data").string());
  env_text.push_back("XDG_CONFIG_HOME=" + (scratch / "config").string());
  env_text.push_back("XDG_CACHE_HOME=" + (scratch / "cache").string());
  env_text.push_back("STUDIO_STARTUP_TRACE_FILE=" + trace.string());
  std::vector<char*> envp;
  // These pointers lead into the strings of env_text, which must not change from here until the
  // spawn.
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (scratch / "stderr.log").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const long long started = monotonic_ns();
  int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fprintf(stderr, "cannot start %s: %s\n", path.c_str(), std::strerror(spawned));
    std::exit(1);
  }

  Sample sample;
  const auto deadline = std::chrono::steady_clock::now() + settle;
  // Runs for the full settle time even once the answer is in, so that memory is read at the same
  // age in each run.
  while (std::chrono::steady_clock::now() < deadline) {
    if (sample.startup_ms < 0) {
      std::ifstream in(trace);
      long long answered = 0;
      // A missing or empty file fails the read and is tried again 20 ms later. That wait does not
      // blur the result, which comes from the written time: 5000000000 to 5250000000 is 250 ms.
      if (in >> answered) sample.startup_ms = static_cast<double>(answered - started) / 1e6;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      std::fprintf(stderr, "%s ended early (status %d); see %s\n", path.c_str(), status,
                   (scratch / "stderr.log").c_str());
      std::exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // The tree is taken before any signal, because children of a dead parent get a new one and could
  // no longer be found from pid.
  auto tree = process_tree(pid);
  for (pid_t member : tree) sample.pss_mb += pss_kb(member) / 1024.0;
  for (pid_t member : tree) kill(member, SIGTERM);
  // Allows about 2 s (100 waits of 20 ms) for an orderly end before SIGKILL.
  for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (pid_t member : tree) kill(member, SIGKILL);
  // Reaps the killed program; if the loop above already did, this returns at once with an error.
  waitpid(pid, nullptr, 0);
  return sample;
}

// Sorts its own copy, so the caller's order stays. Needs at least one value; an even count
// averages the middle two, so 1, 2, 4, 9 gives 3.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  int settle_seconds = 10;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
    else if (arg == "--settle" && i + 1 < argc) settle_seconds = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: window_bench [--runs N] [--settle SECONDS]\n");
      return 2;
    }
  }
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "window_bench needs a display: run it under xvfb-run\n");
    return 2;
  }
  // Both programs are looked for beside this binary, whatever the working directory.
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  std::vector<Program> programs{{"product", bin / "tarnwick-studio", {}}, {"bare", bin / "bare_window", {}}};

  // A writable array, since mkdtemp puts the final name in place of the X's.
  char scratch_template[] = "/tmp/window-bench-XXXXXX";
  const fs::path scratch_root = mkdtemp(scratch_template);
  for (int run = 0; run < runs; ++run) {
    for (auto& program : programs) {
      const fs::path scratch = scratch_root / (program.label + "-" + std::to_string(run));
      Sample sample = run_once(program.path, scratch, std::chrono::seconds(settle_seconds));
      std::printf("run %2d %-7s startup %8.1f ms  pss %7.1f MB\n", run + 1, program.label.c_str(), sample.startup_ms,
                  sample.pss_mb);
      std::fflush(stdout);
      program.samples.push_back(sample);
      fs::remove_all(scratch);
    }
  }
  fs::remove_all(scratch_root);

  std::map<std::string, std::pair<double, double>> medians;
  for (const auto& program : programs) {
    std::vector<double> startup, pss;
    for (const auto& s : program.samples) {
      // One unanswered run fails the whole benchmark, as its -1 would otherwise pull the median
      // down.
      if (s.startup_ms < 0) {
        std::fprintf(stderr, "%s never answered a bridge call within %d s\n", program.label.c_str(), settle_seconds);
        return 1;
      }
      startup.push_back(s.startup_ms);
      pss.push_back(s.pss_mb);
    }
    auto [smin, smax] = std::minmax_element(startup.begin(), startup.end());
    auto [pmin, pmax] = std::minmax_element(pss.begin(), pss.end());
    medians[program.label] = {median(startup), median(pss)};
    std::printf("%-7s startup median %.1f ms (%.1f to %.1f)  pss median %.1f MB (%.1f to %.1f)\n",
                program.label.c_str(), median(startup), *smin, *smax, median(pss), *pmin, *pmax);
  }
  // In each pair, first is start-up and second is memory; 300 ms against 200 ms prints 1.50.
  std::printf("startup ratio %.2f\n", medians["product"].first / medians["bare"].first);
  std::printf("memory ratio %.2f\n", medians["product"].second / medians["bare"].second);
  return 0;
}
