// Restores by the shipped restore script, run as the program runs it (sh,
// a scratch HOME), of one archive as many rows and as one row that holds the
// same files: 10,000 small files in 100 folder rows against their parent
// folder, and 100 MB that does not compress in 20 folder rows against theirs.
// A restore reads the archive once whatever its rows; what the many rows add
// is each row's copy into place:
//
//   build/bin/restore_bench
//
// Prints each pair's ratio of mean wall times at the end.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/build_settings.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path scratch;

// The exit status of a program run with these words, 255 when it cannot start.
int run(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 255;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// An archive laid out as the backup script writes it, whose folder
// assets/1/all holds `folders` folders d0, d1, ... of `files` files each,
// of `size` bytes that do not compress (or a line when 0).
struct Archive {
  fs::path path;
  int folders = 0, files = 0;
};
Archive make_archive(const std::string& name, int folders, int files, std::size_t size) {
  const fs::path tree = scratch / ("tree-" + name);
  std::mt19937 generator(26);
  write(tree / "b" / "manifest.tsv", "SCHEMA\ttarnwick-backup\t1\n");
  for (int d = 0; d < folders; ++d)
    for (int f = 0; f < files; ++f) {
      std::string bytes = "file " + std::to_string(f) + "\n";
      if (size > 0) {
        bytes.resize(size);
        for (char& c : bytes) c = static_cast<char>(generator());
      }
      write(tree / "b" / "assets" / "1" / "all" / ("d" + std::to_string(d)) / ("f" + std::to_string(f)), bytes);
    }
  const fs::path archive = scratch / (name + ".tar.gz");
  const bool made = run({"tar", "-czf", archive.string(), "-C", tree.string(), "b"}) == 0;
  fs::remove_all(tree);
  return {made ? archive : fs::path(), folders, files};
}

Archive small_files, large_files;

// Restores `archive` as one row (its folder all) or as one row per folder.
void restore(benchmark::State& state, const Archive& archive, bool row_per_folder) {
  if (archive.path.empty()) {
    state.SkipWithError("the archive could not be made");
    return;
  }
  std::string rows;
  if (row_per_folder) {
    for (int d = 0; d < archive.folders; ++d)
      rows += "workspace\tdir\tassets/1/all/d" + std::to_string(d) + "\t~/.tarnwick/all/d" + std::to_string(d) + "\n";
  } else {
    rows = "workspace\tdir\tassets/1/all\t~/.tarnwick/all\n";
  }
  write(scratch / "support" / "components.txt", "workspace\n");
  write(scratch / "support" / "assets.tsv", rows);
  const fs::path home = scratch / "home";
  const std::string script =
      (studio::build_settings().development_scripts_dir / "backup_restore" / "linux" / "restore_tarnwick.sh").string();
  for (auto _ : state) {
    fs::remove_all(home);
    fs::create_directories(home);
    const auto start = std::chrono::steady_clock::now();
    const int status = run({"sh", script, archive.path.string()});
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (status != 0) {
      state.SkipWithError("the restore failed");
      return;
    }
  }
  std::size_t back = 0;
  for (const auto& entry : fs::recursive_directory_iterator(home / ".tarnwick" / "all"))
    back += entry.is_regular_file();
  if (back != static_cast<std::size_t>(archive.folders * archive.files)) state.SkipWithError("files are missing");
}

void BM_SmallFilesInOneRow(benchmark::State& state) { restore(state, small_files, false); }
void BM_SmallFilesInARowPerFolder(benchmark::State& state) { restore(state, small_files, true); }
void BM_LargeFilesInOneRow(benchmark::State& state) { restore(state, large_files, false); }
void BM_LargeFilesInARowPerFolder(benchmark::State& state) { restore(state, large_files, true); }

BENCHMARK(BM_SmallFilesInOneRow)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallFilesInARowPerFolder)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeFilesInOneRow)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeFilesInARowPerFolder)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Keeps the mean wall time of each benchmark, by its function's name, for
// the closing ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (!run.error_occurred && run.iterations > 0) {
        const std::string name = run.benchmark_name();
        mean_ms[name.substr(0, name.find('/'))] = run.GetAdjustedRealTime();
      }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> mean_ms;
};

}  // namespace

int main(int argc, char** argv) {
  scratch = fs::temp_directory_path() / ("restore-bench-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  setenv("HOME", (scratch / "home").c_str(), 1);
  setenv("TMPDIR", scratch.c_str(), 1);
  setenv("TARNWICK_BACKUP_COMPONENTS_FILE", (scratch / "support" / "components.txt").c_str(), 1);
  setenv("TARNWICK_BACKUP_ASSETS_FILE", (scratch / "support" / "assets.tsv").c_str(), 1);
  small_files = make_archive("small", 100, 100, 0);
  large_files = make_archive("large", 20, 1, 5'000'000);

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* size : {"Small", "Large"}) {
    const auto one = reporter.mean_ms.find(std::string("BM_") + size + "FilesInOneRow");
    const auto many = reporter.mean_ms.find(std::string("BM_") + size + "FilesInARowPerFolder");
    if (one != reporter.mean_ms.end() && many != reporter.mean_ms.end())
      std::cout << size << " files: " << many->second << " ms in a row per folder, " << one->second
                << " ms in one row; ratio " << many->second / one->second << "\n";
  }
  fs::remove_all(scratch);
  benchmark::Shutdown();
  return 0;
}
