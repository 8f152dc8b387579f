// Local install runs as the interface follows them: the events of each step
// in order, the lines a script prints (and those it does not), the staging
// folder, and the simulated run.

#include "install/install_run.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/build_settings.hpp"
#include "harness/fake_tarnwick.hpp"
#include "install/install_events.hpp"
#include "install/runtime_prepare.hpp"
#include "install_test_support.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::done_event;
using test::error_event;
using test::log_event;
using test::started_event;
using test::step_event;
using test::write_file;

// Runs real bash scripts against a scratch home and temporary folder. Tests either call
// run_install_script and read its result, or go through run_events, which starts a whole run in
// the background and collects what it sent.
class LocalRun : public testing::Test {
 protected:
  void SetUp() override {
    bin_ = env_.folder("bin");
    // bin_ comes first so that a command put there hides a system one of the same name; the system
    // folders stay because the scripts need head, tr and sleep.
    env_.set("PATH", bin_.string() + ":/usr/bin:/bin");
    app_ = std::make_shared<test::RecordingApp>(env_.folder("resources"));
  }

  // The file gets mode 0644, without an execute bit, so it can only be run by handing its path to
  // an interpreter. The name may contain folders, as in "a/one.sh".
  fs::path script(const std::string& name, const std::string& body) {
    fs::path path = env_.root() / "scripts" / name;
    write_file(path, "#!/bin/bash\n" + body, fs::perms(0644));
    return path;
  }

  fs::path installer_folder() const { return env_.tmp() / "tarnwick-installer"; }

  // spawn_real_install returns before the run is over, so the events are read only after
  // install:done, the last event of a run. EXPECT is used because ASSERT does not compile in a
  // function that returns a value.
  std::vector<std::string> run_events(std::vector<InstallPipelineStep> steps, const std::string& run) {
    EXPECT_TRUE(spawn_real_install(app_, run, "linux", std::move(steps)));
    EXPECT_TRUE(app_->wait_for("install:done"));
    return test::event_texts(app_->events());
  }

  test::ScratchEnvironment env_;
  fs::path bin_;
  std::shared_ptr<test::RecordingApp> app_;
};

TEST_F(LocalRun, AScriptsLinesBecomeEventsAndItsStatusTheOutcome) {
  struct Case {
    const char* label;
    std::string body;
    Result<InstallScriptOutcome> outcome;
    std::vector<std::string> lines;  // stdout lines, muted unless they say otherwise
  };
  // A carriage return before the line feed is dropped, a line left empty sends nothing, and
  // leading blanks stay. The marker sets already_installed instead of being sent, but a non-zero
  // status still turns the step into an error. A script killed by a signal has no exit code and
  // counts as -1. The byte c3 followed by a blank is not valid UTF-8 and becomes U+FFFD, and 20000
  // characters arrive as one line, not in pieces.
  const Case cases[] = {
      {"lines, line ends and the marker",
       "echo one\nprintf 'two\\r\\n'\necho\nprintf '\\r\\r\\n'\necho '  indented'\n"
       "echo TARNWICK_ALREADY_INSTALLED\nprintf 'last without line end'\n",
       InstallScriptOutcome{0, true}, {"one", "two", "  indented", "last without line end"}},
      {"a status other than 0", "echo working\nexit 4\n",
       fail("install command exited with non-zero status (4)"), {"working"}},
      {"the marker and status 1", "echo 'Tarnwick is already installed on this system!'\nexit 1\n",
       fail("install command exited with non-zero status (1)"), {}},
      {"ended by a signal", "echo before\nkill -9 $$\necho never\n",
       fail("install command exited with non-zero status (-1)"), {"before"}},
      {"invalid UTF-8", "printf 'caf\\xc3 au lait\\n'\n", InstallScriptOutcome{0, false}, {"caf\xEF\xBF\xBD au lait"}},
      {"a line longer than the read buffer", "head -c 20000 /dev/zero | tr '\\0' x; echo\n",
       InstallScriptOutcome{0, false}, {std::string(20000, 'x')}},
      {"its own folder", "pwd\n", InstallScriptOutcome{0, false}, {"<folder>"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    app_ = std::make_shared<test::RecordingApp>();
    fs::path path = script("case" + std::to_string(n++) + ".sh", c.body);
    auto outcome = run_install_script(app_, "run-1", "linux", path);
    ASSERT_EQ(outcome.has_value(), c.outcome.has_value()) << (outcome ? "ok" : outcome.error());
    if (outcome) {
      EXPECT_EQ(outcome->exit_status, 0);
      EXPECT_EQ(outcome->already_installed, c.outcome->already_installed);
    } else {
      EXPECT_EQ(outcome.error(), c.outcome.error());
    }
    std::vector<std::string> expected;
    for (const auto& line : c.lines)
      expected.push_back(log_event("run-1", "stdout", line == "<folder>" ? path.parent_path().string() : line, "muted"));
    EXPECT_EQ(test::event_texts(app_->events()), expected);
  }
}

TEST_F(LocalRun, ErrorOutputIsAWarningAndBothStreamsArrive) {
  fs::path path = script("both.sh", "echo out-1\necho err-1 >&2\necho out-2\necho 'npm WARN old' >&2\n");
  ASSERT_TRUE(run_install_script(app_, "run-2", "linux", path));
  std::vector<std::string> out, err;
  // The two streams are separate, so the order between them is not fixed. Sorting the events by
  // stream leaves only the order within each one to be checked.
  for (const auto& e : app_->events()) (e.payload["stream"] == "stdout" ? out : err).push_back(e.name + " " + e.raw);
  EXPECT_EQ(out, (std::vector<std::string>{log_event("run-2", "stdout", "out-1", "muted"),
                                           log_event("run-2", "stdout", "out-2", "muted")}));
  EXPECT_EQ(err, (std::vector<std::string>{log_event("run-2", "stderr", "err-1", "warn"),
                                           log_event("run-2", "stderr", "npm WARN old", "warn")}));
}

TEST_F(LocalRun, ABackgroundChildHoldingTheOutputDelaysTheStepByTheDrainLimitOnly) {
  // The subshell inherits the script's output and keeps it open after bash exits, so the end of
  // the stream does not come until 20 seconds later.
  fs::path path = script("background.sh", "(sleep 20; echo late) &\necho started\n");
  const auto begin = std::chrono::steady_clock::now();
  auto outcome = run_install_script(app_, "run-3", "linux", path);
  const auto took = std::chrono::steady_clock::now() - begin;
  ASSERT_TRUE(outcome) << outcome.error();
  // The drain limit is about 3 seconds: the lower bound shows that the step does wait for the
  // stream, and the upper one, below the child's 20 seconds, that it does not wait for the child.
  EXPECT_GE(took, 2900ms);
  EXPECT_LT(took, 15s);
  EXPECT_EQ(test::event_texts(app_->events()),
            (std::vector<std::string>{
                log_event("run-3", "stdout", "started", "muted"),
                log_event("run-3", "system", "[installer] Stream drain timed out after process exit; continuing.",
                          "muted")}));
  // The reader left behind still reports what arrives later.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (app_->events().size() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  // This is the third event, after "started" and the drain message. The result had been returned
  // by then, so the app has to outlive the call.
  EXPECT_EQ(test::event_texts(app_->events()).back(), log_event("run-3", "stdout", "late", "muted"));
}

TEST_F(LocalRun, ACommandThatCannotStartOrHasNoFolderFails) {
  // A bare file name has an empty parent path, which leaves no folder to run in, and the call
  // fails before it starts anything.
  EXPECT_EQ(run_install_script(app_, "run-4", "linux", "script.sh"),
            Result<InstallScriptOutcome>(fail("failed to determine script directory for 'script.sh'")));
  // The missing folder is what stops the start. With only the script missing, bash would still
  // start and end with a non-zero status of its own.
  EXPECT_EQ(run_install_script(app_, "run-4", "linux", env_.root() / "missing-folder/x.sh"),
            Result<InstallScriptOutcome>(fail("failed to start install process: No such file or directory (os error 2)")));
  EXPECT_TRUE(app_->events().empty());
}

TEST_F(LocalRun, StagingCopiesTheScriptsIntoAnOwnerOnlyFolderOfTheRun) {
  std::vector<InstallPipelineStep> steps{{"First", script("a/one.sh", "echo 1\n")},
                                         {"Second", script("b/two.sh", "echo 2\n")}};
  auto staged = stage_install_pipeline_scripts("run-10", steps);
  ASSERT_TRUE(staged) << staged.error();
  const fs::path folder = installer_folder() / "run-10";
  ASSERT_EQ(staged->size(), 2u);
  EXPECT_EQ((*staged)[0].name, "First");
  EXPECT_EQ((*staged)[0].script_path, folder / "one.sh");
  EXPECT_EQ((*staged)[1].script_path, folder / "two.sh");
  // Both folders are closed to other users, since the copies in them are about to be run. The
  // copies are 0755 even though the sources were written as 0644.
  EXPECT_EQ(test::mode_of(installer_folder()), 0700u);
  EXPECT_EQ(test::mode_of(folder), 0700u);
  EXPECT_EQ(test::mode_of(folder / "one.sh"), 0755u);
  EXPECT_EQ(test::read_file(folder / "two.sh"), "#!/bin/bash\necho 2\n");

  // A run's folder is never shared: the same id again is refused.
  EXPECT_EQ(stage_install_pipeline_scripts("run-10", steps),
            decltype(staged)(fail("failed to create staging directory: File exists (os error 17)")));
}

TEST_F(LocalRun, StagingFailuresNameWhatWentWrong) {
  const fs::path one = script("one.sh", "echo 1\n");
  // "/" has no file name, so there is nothing to call the copy.
  EXPECT_EQ(stage_install_pipeline_scripts("run-20", {{"First", "/"}}),
            Result<std::vector<InstallPipelineStep>>(fail("invalid script path: /")));
  const fs::path missing = env_.root() / "scripts/missing.sh";
  EXPECT_EQ(stage_install_pipeline_scripts("run-21", {{"First", one}, {"Gone", missing}}),
            Result<std::vector<InstallPipelineStep>>(
                fail("failed to stage script '" + missing.string() + "' to '" +
                     (installer_folder() / "run-21/missing.sh").string() +
                     "': No such file or directory (os error 2)")));
  // What was copied before the failure stays.
  EXPECT_TRUE(fs::exists(installer_folder() / "run-21/one.sh"));
}

TEST_F(LocalRun, AnInstallerFolderThatIsNotOursIsRefused) {
  const fs::path elsewhere = env_.folder("elsewhere");
  // The installer folder has a fixed name in the temporary folder, so something else may already
  // stand there. A link is refused and not followed, which the empty target confirms.
  fs::create_directory_symlink(elsewhere, installer_folder());
  EXPECT_EQ(stage_install_pipeline_scripts("run-30", {{"First", script("one.sh", "echo 1\n")}}),
            Result<std::vector<InstallPipelineStep>>(fail("failed to create staging directory: '" +
                                                          installer_folder().string() + "' is a symbolic link")));
  EXPECT_TRUE(fs::is_empty(elsewhere));

  fs::remove(installer_folder());
  fs::create_directory(installer_folder());
  // Only root may give a folder away. Without root the link half above has been checked and the
  // rest is skipped; with it, the owner set next differs from the user running the test.
  if (::geteuid() != 0) GTEST_SKIP() << "giving the folder to another user needs root";
  ASSERT_EQ(::chown(installer_folder().c_str(), 65534, 65534), 0);
  EXPECT_EQ(stage_install_pipeline_scripts("run-31", {{"First", script("one.sh", "echo 1\n")}}),
            Result<std::vector<InstallPipelineStep>>(fail("failed to create staging directory: '" +
                                                          installer_folder().string() + "' belongs to another user")));
  EXPECT_FALSE(fs::exists(installer_folder() / "run-31"));
}

TEST_F(LocalRun, EveryStepReportsWaitingRunningAndSuccessWithItsLines) {
  auto events = run_events({{"First", script("one.sh", "echo 'hello from one'\n")},
                            {"Second", script("two.sh", "echo 'Note: tarnwick is already installed'\necho two\n")}},
                           "run-40");
  // Each step goes waiting, "Preparing", running, its name, its own lines, "completed", success.
  // With two steps the first runs at 8 and ends at 50, where the second waits before it goes on to
  // 58 and 100.
  EXPECT_EQ(events, (std::vector<std::string>{
                        started_event("run-40", "linux", "real", "pipeline"),
                        step_event("run-40", 0, 2, "First", "waiting", 0),
                        log_event("run-40", "stdout", "[installer] Preparing step 1/2...", "muted"),
                        step_event("run-40", 0, 2, "First", "running", 8),
                        log_event("run-40", "stdout", "[installer] First...", "muted"),
                        log_event("run-40", "stdout", "hello from one", "muted"),
                        log_event("run-40", "stdout", "[installer] First completed.", "success"),
                        step_event("run-40", 0, 2, "First", "success", 50),
                        step_event("run-40", 1, 2, "Second", "waiting", 50),
                        log_event("run-40", "stdout", "[installer] Preparing step 2/2...", "muted"),
                        step_event("run-40", 1, 2, "Second", "running", 58),
                        log_event("run-40", "stdout", "[installer] Second...", "muted"),
                        log_event("run-40", "stdout", "two", "muted"),
                        // A marker in a later step only drops that step's "completed" line.
                        step_event("run-40", 1, 2, "Second", "success", 100),
                        done_event("run-40", true, 0)}));
  // run_events returns once install:done is seen, so the staging folder must be removed before
  // that event is sent.
  EXPECT_FALSE(fs::exists(installer_folder() / "run-40"));
}

TEST_F(LocalRun, AFailingStepEndsTheRunWithTheErrorAndExitCodeOne) {
  auto events = run_events({{"First", script("one.sh", "echo 'about to fail'\nexit 4\n")},
                            {"Second", script("two.sh", "echo never\n")}},
                           "run-41");
  // The step keeps its running figure of 8 when it turns to error, and no "completed" line is
  // sent. The script's status 4 appears only in the message; install:done carries 1. The second
  // step sends nothing at all.
  EXPECT_EQ(events, (std::vector<std::string>{
                        started_event("run-41", "linux", "real", "pipeline"),
                        step_event("run-41", 0, 2, "First", "waiting", 0),
                        log_event("run-41", "stdout", "[installer] Preparing step 1/2...", "muted"),
                        step_event("run-41", 0, 2, "First", "running", 8),
                        log_event("run-41", "stdout", "[installer] First...", "muted"),
                        log_event("run-41", "stdout", "about to fail", "muted"),
                        step_event("run-41", 0, 2, "First", "error", 8),
                        error_event("run-41", "install command exited with non-zero status (4)"),
                        done_event("run-41", false, 1)}));
  EXPECT_FALSE(fs::exists(installer_folder() / "run-41"));
}

TEST_F(LocalRun, AStagingFailureSendsNoStartedEvent) {
  fs::create_directory_symlink(env_.folder("elsewhere"), installer_folder());
  // Scripts are staged before install:started goes out, so a run that cannot stage them sends just
  // the error and the end.
  auto events = run_events({{"First", script("one.sh", "echo 1\n")}}, "run-42");
  const std::string why = "failed to create staging directory: '" + installer_folder().string() + "' is a symbolic link";
  EXPECT_EQ(events, (std::vector<std::string>{error_event("run-42", why), done_event("run-42", false, 1)}));
}

TEST_F(LocalRun, AnExistingInstallationSkipsTheRestAndPreparesTheRuntime) {
  test::FakeTarnwick fake(env_, bin_);
  // The runtime preparation relies on the tarnwick command, and this answer tells it that the
  // runtime is already running.
  fake.answer_default({.out = "Runtime: running\n"});
  auto events = run_events({{"First", script("one.sh", "echo checking\necho TARNWICK_ALREADY_INSTALLED\n")},
                            {"Second", script("two.sh", "echo never\n")},
                            {"Third", script("three.sh", "echo never\n")}},
                           "run-43");
  // The marker drops the other scripts, and First gets neither a "completed" line nor a success
  // event. The preparation is reported under its own name in the last slot, index 2, where "Third"
  // would have been: waiting there is 67, so running shows 75 and success 100.
  EXPECT_EQ(events,
            (std::vector<std::string>{
                started_event("run-43", "linux", "real", "pipeline"),
                step_event("run-43", 0, 3, "First", "waiting", 0),
                log_event("run-43", "stdout", "[installer] Preparing step 1/3...", "muted"),
                step_event("run-43", 0, 3, "First", "running", 8),
                log_event("run-43", "stdout", "[installer] First...", "muted"),
                log_event("run-43", "stdout", "checking", "muted"),
                log_event("run-43", "system",
                          "[installer] Existing Tarnwick installation detected. Remaining steps were skipped.", "muted"),
                log_event("run-43", "system", "[installer] Preparing Tarnwick runtime prerequisites...", "muted"),
                step_event("run-43", 2, 3, "Tarnwick runtime preparation", "running", 75),
                log_event("run-43", "system", "[installer] Tarnwick runtime is ready.", "muted"),
                step_event("run-43", 2, 3, "Tarnwick runtime preparation", "success", 100),
                done_event("run-43", true, 0)}));
  // The preparation leaves the config folder and its file open to their owner only.
  EXPECT_EQ(test::mode_of(env_.home() / ".tarnwick"), 0700u);
  EXPECT_EQ(test::mode_of(env_.home() / ".tarnwick/tarnwick.json"), 0600u);
  EXPECT_FALSE(fs::exists(installer_folder() / "run-43"));
}

TEST_F(LocalRun, APreparationThatFailsAfterTheSkipKeepsTheFirstStepsStatus) {
  test::FakeTarnwick fake(env_, bin_);
  write_file(env_.home() / ".tarnwick/tarnwick.json", "{ not json", fs::perms(0600));
  // The parser's wording is taken from a direct call with the same broken file, so the test fixes
  // only the beginning of the message and then expects the run to repeat all of it.
  const std::string why = ensure_tarnwick_runtime_ready(true).error();
  ASSERT_TRUE(why.starts_with("failed to parse config '" + (env_.home() / ".tarnwick/tarnwick.json").string() + "': "))
      << why;
  auto events = run_events({{"First", script("one.sh", "echo TARNWICK_ALREADY_INSTALLED\n")},
                            {"Second", script("two.sh", "echo never\n")}},
                           "run-44");
  // The script itself ended with 0 and install:done keeps that status, although success is false;
  // a listener has to read success, not exitCode. With a script that fails, as in run-41, exitCode
  // is 1. The preparation stands in the last slot, index 1 of 2, and stays at 58.
  EXPECT_EQ(events,
            (std::vector<std::string>{
                started_event("run-44", "linux", "real", "pipeline"),
                step_event("run-44", 0, 2, "First", "waiting", 0),
                log_event("run-44", "stdout", "[installer] Preparing step 1/2...", "muted"),
                step_event("run-44", 0, 2, "First", "running", 8),
                log_event("run-44", "stdout", "[installer] First...", "muted"),
                log_event("run-44", "system",
                          "[installer] Existing Tarnwick installation detected. Remaining steps were skipped.", "muted"),
                log_event("run-44", "system", "[installer] Preparing Tarnwick runtime prerequisites...", "muted"),
                step_event("run-44", 1, 2, "Tarnwick runtime preparation", "running", 58),
                log_event("run-44", "stderr",
                          "[installer] Tarnwick was installed, but gateway auto-start is not ready yet: " + why, "warn"),
                step_event("run-44", 1, 2, "Tarnwick runtime preparation", "error", 58),
                error_event("run-44", why),
                done_event("run-44", false, 0)}));
  // The config is parsed before the command is called for the first time, so a broken file stops
  // the preparation with no calls made.
  EXPECT_TRUE(fake.calls().empty());
}

class StartInstall : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = build_settings();
    scripts_ = env_.root() / "scripts";
    override_build_settings({.development_scripts_dir = scripts_});
    app_ = std::make_shared<test::RecordingApp>(env_.folder("resources"));
  }
  void TearDown() override { override_build_settings(saved_); }

  test::ScratchEnvironment env_;
  BuildSettings saved_;
  fs::path scripts_;
  std::shared_ptr<test::RecordingApp> app_;
};

TEST_F(StartInstall, TheModeAndTheTargetDecideWhatRuns) {
  struct Case {
    std::optional<std::string> target;
    std::optional<std::string> mode;
    Result<std::pair<std::string, std::string>> answer;  // target, mode
  };
  const std::string macos_refused = "real mode only supports host-matched target currently (host=linux, target=macos)";
  // The mode is lower-cased but not trimmed: "MOCK" is mock, while " mock", "simulate" and an
  // absent mode are all treated as real. An absent target means macos, which real mode refuses on
  // a Linux host. The host check comes before the search for scripts, so only "Ubuntu" gets as far
  // as the missing script. The messages name host=linux, so the table holds on Linux only.
  const Case cases[] = {
      {"macOS", "MOCK", std::pair<std::string, std::string>{"macos", "mock"}},
      {"Darwin", "Mock", std::pair<std::string, std::string>{"macos", "mock"}},
      {std::nullopt, "mock", std::pair<std::string, std::string>{"macos", "mock"}},
      {"win32", "mock", std::pair<std::string, std::string>{"windows", "mock"}},
      {"macOS", " mock", fail(macos_refused)},
      {"macOS", "simulate", fail(macos_refused)},
      {std::nullopt, std::nullopt, fail(macos_refused)},
      {"Windows", "real", fail("real mode only supports host-matched target currently (host=linux, target=windows)")},
      {"Ubuntu", std::nullopt, fail("missing install script for step 'Installation preparation' on target 'linux'")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.value_or("<absent>") + " / " + c.mode.value_or("<absent>"));
    // The third field is set to a value that must leave no trace: script_path is "pipeline" in
    // each accepted answer.
    auto answer = start_install(app_, {c.target, c.mode, "ignored"});
    ASSERT_EQ(answer.has_value(), c.answer.has_value()) << (answer ? answer->run_id : answer.error());
    if (answer) {
      EXPECT_TRUE(answer->run_id.starts_with("run-"));
      EXPECT_EQ(answer->target_os, c.answer->first);
      EXPECT_EQ(answer->mode, c.answer->second);
      EXPECT_EQ(answer->script_path, "pipeline");
    } else {
      EXPECT_EQ(answer.error(), c.answer.error());
    }
  }
}

TEST_F(StartInstall, ADevelopmentFolderWithScriptsRunsThemWithTheirIds) {
  // The script prints the name of the folder it runs in. That is the staging folder, named after
  // the run, so the line ends in the run id and proves that the copy ran and not the source.
  test::write_pipeline_scripts(scripts_, "linux", {{"01_check_env", "echo \"checked in $(basename \"$PWD\")\"\n"}});
  auto answer = start_install(app_, {"linux", std::nullopt, std::nullopt});
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(app_->wait_for("install:done"));
  auto events = app_->events();
  EXPECT_EQ(test::event_texts(events).back(), done_event(answer->run_id, true, 0));
  // Lines that begin with "[installer]" come from the run itself; what is left is script output,
  // one line per step in pipeline order.
  std::vector<std::string> script_lines;
  for (const auto& e : events)
    if (e.name == "install:log" && !e.payload["line"].get<std::string>().starts_with("[installer]"))
      script_lines.push_back(e.payload["line"]);
  EXPECT_EQ(script_lines, (std::vector<std::string>{"running init", "checked in " + answer->run_id,
                                                    "running 02_install_deps", "running 03_install_tarnwick",
                                                    "running 04_verify_status", "running 05_prepare_runtime"}));
  for (const auto& e : events) EXPECT_EQ(e.payload["runId"], answer->run_id);
}

}  // namespace
}  // namespace studio
