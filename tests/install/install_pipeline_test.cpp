// What every install run shares: the target names, where the scripts are
// found, the six steps, the progress figures, the tones of log lines, the
// already-installed line and the run ids.

#include "install/install_pipeline.hpp"

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "core/build_settings.hpp"
#include "install/install_events.hpp"
#include "install_test_support.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::RecordingApp;
using test::write_file;

// No value and empty text part ways here: an absent name gives macos, while an empty string ends
// up as linux like other unknown names.
TEST(NormalizeTargetOs, ReducesFreeTextToThreeNames) {
  struct Case {
    std::optional<std::string> text;
    const char* target;
  };
  // Case and surrounding blanks do not matter. "Darwin" contains "win", so a search for "win"
  // anywhere in the text has to come after the mac names. U+0130 does not lower to a plain i,
  // which leaves the two rows that hold it as linux; the row with U+212A is macos by its first
  // three letters alone.
  const Case cases[] = {
      {std::nullopt, "macos"},       {"macOS", "macos"},       {"Darwin", "macos"},     {"darwin20.6.0", "macos"},
      {"Mac OS X", "macos"},         {"Windows_NT", "windows"}, {"win32", "windows"},   {" Windows ", "windows"},
      {"Ubuntu 22.04", "linux"},     {" Ubuntu 22.04 ", "linux"}, {"debian", "linux"},  {"", "linux"},
      {"LINUX", "linux"},            {"W\u0130N", "linux"},      {"DARW\u0130N", "linux"}, {"MAC\u212A", "macos"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("<absent>"));
    EXPECT_EQ(normalize_target_os(c.text), c.target);
  }
}

// Build settings are shared by the whole process, so the fixture saves them, puts its own
// development folder in and restores them at the end. That folder is only a path until a test
// writes into it.
class ScriptsFolder : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = build_settings();
    development_ = env_.root() / "source" / "scripts";
    resources_ = env_.folder("resources");
    override_build_settings({.development_scripts_dir = development_});
  }
  void TearDown() override { override_build_settings(saved_); }

  test::ScratchEnvironment env_;
  BuildSettings saved_;
  fs::path development_, resources_;
};

TEST_F(ScriptsFolder, TheDevelopmentFolderWinsWheneverItExists) {
  RecordingApp app(resources_);
  // Neither exists: the development folder all the same, and nothing resolves.
  EXPECT_EQ(scripts_root(app), development_);
  EXPECT_EQ(resolve_script_path(app, "linux", "init"), std::nullopt);

  write_file(resources_ / "scripts/install/linux/init.sh", "echo shipped\n");
  EXPECT_EQ(scripts_root(app), resources_ / "scripts");
  EXPECT_EQ(resolve_script_path(app, "linux", "init"), resources_ / "scripts/install/linux/init.sh");

  write_file(development_ / "install/linux/init.sh", "echo development\n");
  EXPECT_EQ(scripts_root(app), development_);
  EXPECT_EQ(resolve_script_path(app, "linux", "init"), development_ / "install/linux/init.sh");

  // A link to a folder counts as the folder; a dangling one as nothing.
  fs::remove_all(development_);
  fs::create_directories(development_.parent_path());
  fs::create_directory_symlink(env_.root() / "nowhere", development_);
  EXPECT_EQ(scripts_root(app), resources_ / "scripts");
  // The link is left as it is; creating its target is enough to turn the answer back to the
  // development folder, so the check follows links and is made anew on each call.
  fs::create_directories(env_.root() / "nowhere/install/linux");
  EXPECT_EQ(scripts_root(app), development_);
}

TEST_F(ScriptsFolder, OnlyTheExactNameWindowsLooksForPowerShell) {
  RecordingApp app(resources_);
  write_file(development_ / "install/windows/init.ps1", "Write-Output x\n");
  write_file(development_ / "install/windows/init.sh", "echo x\n");
  write_file(development_ / "install/Windows/init.sh", "echo x\n");
  EXPECT_EQ(resolve_script_path(app, "windows", "init"), development_ / "install/windows/init.ps1");
  // The target is used unchanged as the folder name, and a capital W is enough to select .sh.
  // PowerShell scripts are found only with the lower-case name that normalize_target_os returns.
  EXPECT_EQ(resolve_script_path(app, "Windows", "init"), development_ / "install/Windows/init.sh");
  EXPECT_EQ(resolve_script_path(app, "windows", "upgrade_tarnwick"), std::nullopt);
}

TEST_F(ScriptsFolder, ThePipelineHasSixStepsAndNamesTheFirstMissingOne) {
  RecordingApp app(resources_);
  test::write_pipeline_scripts(development_, "linux", {});
  auto steps = build_install_pipeline(app, "linux");
  ASSERT_TRUE(steps) << steps.error();
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Installation preparation", "init.sh"},
      {"Environment check", "01_check_env.sh"},
      {"Dependency installation", "02_install_deps.sh"},
      {"Tarnwick core installation", "03_install_tarnwick.sh"},
      {"Status verification", "04_verify_status.sh"},
      {"Tarnwick runtime preparation", "05_prepare_runtime.sh"}};
  ASSERT_EQ(steps->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*steps)[i].name, expected[i].first);
    EXPECT_EQ((*steps)[i].script_path, development_ / "install/linux" / expected[i].second);
  }

  // The later step is removed first, yet the error names the environment check: the search goes in
  // pipeline order and the first gap ends it.
  fs::remove(development_ / "install/linux/03_install_tarnwick.sh");
  fs::remove(development_ / "install/linux/01_check_env.sh");
  EXPECT_EQ(build_install_pipeline(app, "linux"),
            decltype(steps)(fail("missing install script for step 'Environment check' on target 'linux'")));
  // The target is not checked against a list. "Plan 9" merely names a folder without scripts, so
  // the very first step is the one reported.
  EXPECT_EQ(build_install_pipeline(app, "Plan 9"),
            decltype(steps)(fail("missing install script for step 'Installation preparation' on target 'Plan 9'")));
}

TEST(InstallProgress, FiguresForSixOneAndTwoSteps) {
  struct Case {
    std::size_t total;
    std::vector<std::array<int, 3>> figures;  // waiting, running, success per step
  };
  // Success is (index + 1) / total as a rounded percentage: step 1 of 6 gives 16.7, so 17. Waiting
  // equals the success figure of the step before, which keeps the bar still between steps. Running
  // lies 8 above waiting, as in 17 and 25, whatever share a step has.
  const Case cases[] = {
      {6, {{0, 8, 17}, {17, 25, 33}, {33, 41, 50}, {50, 58, 67}, {67, 75, 83}, {83, 91, 100}}},
      {1, {{0, 8, 100}}},
      {2, {{0, 8, 50}, {50, 58, 100}}},
      {100, {{0, 8, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    for (std::size_t i = 0; i < c.figures.size(); ++i) {
      EXPECT_EQ(install_progress_waiting(i, c.total), c.figures[i][0]) << i;
      EXPECT_EQ(install_progress_running(i, c.total), c.figures[i][1]) << i;
      EXPECT_EQ(install_progress_success(i, c.total), c.figures[i][2]) << i;
    }
  }
  // Running never reaches 100, however late the step.
  EXPECT_EQ(install_progress_running(99, 100), 99);
  EXPECT_EQ(install_progress_running(5, 2), 99);
}

TEST(InstallLogLine, ToneByTheFirstMatchingRule) {
  struct Case {
    const char* stream;
    const char* line;
    const char* tone;
  };
  // The order of the rules shows in rows that match two of them. The stderr stream wins over the
  // text; failure words come next; "warning: done" is a success because "done" is tried before
  // "warn". Words match inside longer ones: "abandoned" contains "done" and "NullPointerException"
  // contains "exception".
  const Case cases[] = {
      {"stderr", "all good", "warn"},
      {"stdout", "Download failed", "warn"},
      {"stdout", "ERROR: disk full", "warn"},
      {"system", "NullPointerException", "warn"},
      {"stdout", "warning: done", "success"},
      {"stdout", "Install COMPLETED", "success"},
      {"stdout", "abandoned packages", "success"},
      {"stdout", "npm WARN deprecated", "warn"},
      {"stdout", "see https://example.com/x", "info"},
      {"stdout", "HTTP://example.com", "info"},
      {"stdout", "Fetching packages", "muted"},
      {"system", "[installer] Preparing step 1/6...", "muted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(install_log_tone(c.stream, c.line), c.tone);
    RecordingApp app;
    emit_log_line(app, "run-1", c.stream, c.line);
    auto events = app.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(test::event_texts(events)[0], test::log_event("run-1", c.stream, c.line, c.tone));
  }
}

TEST(InstallLogLine, AlreadyInstalledMarkers) {
  struct Case {
    const char* line;
    bool marker;
  };
  // The upper-case token must match exactly but may stand anywhere in the line. The sentence
  // ignores case by Unicode rules: U+212A, the Kelvin sign, lowers to k, so that row still reads
  // "tarnwick".
  const Case cases[] = {
      {"TARNWICK_ALREADY_INSTALLED", true},
      {"[init] TARNWICK_ALREADY_INSTALLED (v2)", true},
      {"Tarnwick is already installed on this system!", true},
      {"Note: tarnwick is already installed", true},
      {"TARNWIC\u212A IS ALREADY INSTALLED", true},
      {"tarnwick_already_installed", false},
      {"node already installed", false},
      {"tarnwick installed", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(is_already_installed_marker_line(c.line), c.marker);
  }
}

TEST(InstallEvents, PayloadsKeepTheirKeysInOrder) {
  RecordingApp app;
  emit_install_started(app, "run-7", "linux", "real", "pipeline");
  emit_step_state(app, "run-7", 2, 6, "Dependency installation", "running", 41);
  emit_install_error(app, "run-7", "boom");
  emit_install_done(app, "run-7", false, 1);
  // Comparing text instead of parsed JSON makes the order of keys count. Step index 2 is the third
  // step, and its 41 is the running figure for a run of six.
  EXPECT_EQ(test::event_texts(app.events()),
            (std::vector<std::string>{
                R"(install:started {"runId":"run-7","targetOs":"linux","mode":"real","scriptPath":"pipeline"})",
                R"(install:step {"runId":"run-7","stepIndex":2,"stepTotal":6,"stepName":"Dependency installation","status":"running","progress":41})",
                R"(install:error {"runId":"run-7","message":"boom"})",
                R"(install:done {"runId":"run-7","success":false,"exitCode":1})"}));
}

TEST(InstallRunId, RunsRequestedTogetherGetIdsOfTheirOwn) {
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  std::set<std::string> ids;
  std::mutex lock;
  std::vector<std::thread> threads;
  // Four threads draw 250 ids each, which can easily be several in one millisecond, so a bare
  // clock reading would repeat. The set drops duplicates; a size of 1000 therefore proves that all
  // differ.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 250; ++i) {
        std::string id = next_install_run_id();
        std::lock_guard guard(lock);
        ids.insert(id);
      }
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(ids.size(), 1000u);
  const std::regex form("run-([1-9][0-9]*)");
  long long smallest = -1;
  for (const auto& id : ids) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(id, m, form)) << id;
    long long value = std::stoll(m[1]);
    if (smallest < 0 || value < smallest) smallest = value;
  }
  EXPECT_GE(smallest, before);
  // Ids follow the clock, not a counter of their own.
  const std::string later = next_install_run_id();
  // substr(4) cuts off "run-". Ids may run ahead of the clock to stay distinct, and a minute
  // leaves room for that.
  EXPECT_LT(std::stoll(later.substr(4)) - before, 60'000);
}

}  // namespace
}  // namespace studio
