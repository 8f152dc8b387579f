// The remote install run against the throwaway sshd, signed in with the
// password as a new user would: the events in order, the output streaming
// while a step runs, and what the run leaves under /tmp on the host.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "core/build_settings.hpp"
#include "harness/account_lock.hpp"
#include "harness/sshd.hpp"
#include "exec/ssh_session.hpp"
#include "install/remote_install_run.hpp"
#include "install_test_support.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::done_event;
using test::error_event;
using test::log_event;
using test::step_event;
using test::test_sshd;

// Starts remote installs over SSH and judges them by the events they send to a recording app.
// SetUp points the build settings at a scratch scripts folder, where a test writes the step
// scripts it needs. start_remote_install then answers with a run id while the steps go on in the
// background, so a test waits for install:done before it reads the whole event list. The run id
// also names the staging folder, which can be looked up directly because the sshd shares this
// machine's /tmp. The last test skips the runner and calls the staging function on a session of
// its own.
class RemoteInstall : public testing::Test {
 protected:
  void SetUp() override {
    // The settings are shared by the whole process. Without the copy that TearDown puts back,
    // later tests would go on looking for scripts in this test's scratch folder.
    saved_ = build_settings();
    scripts_ = env_.root() / "scripts";
    override_build_settings({.development_scripts_dir = scripts_});
    app_ = std::make_shared<test::RecordingApp>(env_.folder("resources"));
    // A gate left by an aborted run would release the waiting step at once, and the streaming test
    // would then prove nothing.
    test::remove_account_path("install-gate");
  }
  void TearDown() override {
    override_build_settings(saved_);
    test::remove_account_path("install-gate");
  }

  StartRemoteInstallRequest password_request() const {
    const auto& sshd = test_sshd();
    // Filled by position: the target comes first and the private key last, absent because the
    // method is password.
    return {"linux", sshd.host, sshd.port, sshd.user, "password", sshd.password, std::nullopt};
  }

  // Other runs (and plugin installs) may stage beside this one: only this run's folder counts.
  static bool staging_left(const std::string& run) {
    // symlink_status does not follow links, so even a dangling link at this path counts as
    // something left behind.
    return fs::exists(fs::symlink_status("/tmp/tarnwick-studio-install-" + run));
  }

  bool has_log_line(const std::string& line) const {
    // The name is tested before the payload is read: the event is const here, and operator[] on a
    // const JSON object requires the key to exist. The whole line must match, not a part of it.
    for (const auto& e : app_->events())
      if (e.name == "install:log" && e.payload["line"] == line) return true;
    return false;
  }

  bool wait_for_log_line(const std::string& line) const {
    // Polls every 50 ms for up to 120 s and returns as soon as the line is there. The steady clock
    // keeps the limit right if the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      if (has_log_line(line)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Declared first, so the lock is taken before the other members are built and released after
  // they are gone. SetUp and TearDown both run while it is held.
  test::AccountLock account_;  // the gate file lives in the account's home
  test::ScratchEnvironment env_;
  BuildSettings saved_;
  fs::path scripts_;
  std::shared_ptr<test::RecordingApp> app_;
};

// The step polls for the gate 600 times at 0.2 s, about 120 s, so it ends by itself even if the
// test stops before opening the gate.
TEST_F(RemoteInstall, OutputStreamsWhileAStepRunsAndTheStagingFolderGoes) {
  // The step prints a line, then holds until the test has seen that line as
  // an event, so the line cannot have been collected at the step's end.
  test::write_pipeline_scripts(scripts_, "linux",
                               {{"04_verify_status",
                                 "echo 'first line'\n"
                                 "for i in $(seq 1 600); do [ -e \"$HOME/install-gate\" ] && break; sleep 0.2; done\n"
                                 "sleep 2\necho 'second line'\n"}});
  auto answer = start_remote_install(app_, password_request());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->target_os, "linux");
  EXPECT_EQ(answer->mode, "real");
  EXPECT_EQ(answer->script_path, "pipeline");

  ASSERT_TRUE(wait_for_log_line("first line"));
  EXPECT_FALSE(has_log_line("second line"));
  // A zero timeout turns the wait into a check of this moment: the run must not have finished yet.
  EXPECT_FALSE(app_->wait_for("install:done", std::chrono::seconds(0)));
  // Opens the gate. The two checks above have to come first, because from here on the second line
  // and the end of the run may arrive at any time.
  test::write_account_file("install-gate", "");

  ASSERT_TRUE(app_->wait_for("install:done"));
  const auto events = test::event_texts(app_->events());
  const std::string& run = answer->run_id;
  // Guards front(), back() and the size() - 2 index below, which would wrap around on a shorter
  // list.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), test::started_event(run, "linux", "real", "/tmp/tarnwick-studio-install-" + run));
  EXPECT_EQ(events.back(), done_event(run, true, 0));
  // Steps count from 0, so step 5 of 6 is the last and ends at 100. The percentages fit half a
  // step at the start and the rest on success: step 4 runs at 4.5/6 = 75 and succeeds at 5/6 = 83,
  // rounded down.
  EXPECT_EQ(events[events.size() - 2], step_event(run, 5, 6, "Tarnwick runtime preparation", "success", 100));
  // The step's lines arrive between its running and success states, in order.
  const std::vector<std::string> status_step{
      step_event(run, 4, 6, "Status verification", "running", 75),
      log_event(run, "stdout", "[installer] Status verification...", "muted"),
      log_event(run, "stdout", "first line", "muted"),
      log_event(run, "stdout", "second line", "muted"),
      step_event(run, 4, 6, "Status verification", "success", 83),
  };
  // Searches for the five events as one unbroken block, so a swapped line or a foreign event
  // between them fails the test.
  auto at = std::search(events.begin(), events.end(), status_step.begin(), status_step.end());
  EXPECT_NE(at, events.end()) << testing::PrintToString(events);
  EXPECT_FALSE(staging_left(run));
}

TEST_F(RemoteInstall, AFailingStepEndsTheRunWithItsExitCode) {
  test::write_pipeline_scripts(scripts_, "linux", {{"04_verify_status", "echo 'not ready' >&2\nexit 4\n"}});
  auto answer = start_remote_install(app_, password_request());
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(app_->wait_for("install:done"));
  const auto events = test::event_texts(app_->events());
  const std::string& run = answer->run_id;
  ASSERT_GE(events.size(), 4u);
  // The size check above keeps end() - 4 inside the list.
  const std::vector<std::string> tail(events.end() - 4, events.end());
  // The failed step stays at its running value of 75 and the script's exit code 4 reappears in
  // both the error text and the done event. As these are the last four events, step 5 cannot have
  // started after the failure.
  EXPECT_EQ(tail, (std::vector<std::string>{
                      log_event(run, "stderr", "not ready", "warn"),
                      step_event(run, 4, 6, "Status verification", "error", 75),
                      error_event(run, "remote install step 'Status verification' failed (exit code: 4)"),
                      done_event(run, false, 4)}));
  EXPECT_FALSE(staging_left(run));
}

TEST_F(RemoteInstall, WindowsTargetsAreRefusedAndAbsentOnesUseTheMacosScripts) {
  struct Case {
    std::optional<std::string> target;
    std::string error;
  };
  // No scripts are written in this test. The absent target therefore fails at the lookup of the
  // first step, and that error shows which target was chosen.
  const Case cases[] = {
      {"windows", "remote windows install is not supported in this flow"},
      {"Win32", "remote windows install is not supported in this flow"},
      {std::nullopt, "missing install script for step 'Installation preparation' on target 'macos'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.value_or("<absent>"));
    auto request = password_request();
    request.target_os = c.target;
    auto answer = start_remote_install(app_, request);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
  }
  // These refusals come back as the answer itself. The three cases share one app, so a single
  // check covers them all.
  EXPECT_TRUE(app_->events().empty());
}

TEST_F(RemoteInstall, AWrongPasswordEndsTheRunBeforeAnythingIsStaged) {
  // The scripts have to exist although none will run: they are looked up before sign-in, and
  // without them the start call itself would fail.
  test::write_pipeline_scripts(scripts_, "linux", {});
  auto request = password_request();
  request.password = "not-the-password";
  auto answer = start_remote_install(app_, request);
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(app_->wait_for("install:done"));
  const auto events = app_->events();
  // Exactly two events: a failed sign-in sends no started event, only the error and then done with
  // code 1.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "install:error");
  EXPECT_EQ(test::event_texts(events)[1], done_event(answer->run_id, false, 1));
}

TEST_F(RemoteInstall, ASilentStepGetsANoticeFromTheRunner) {
  // The 35 s of silence are enough for one notice, expected at 25 s or later, and too short for a
  // second.
  test::write_pipeline_scripts(scripts_, "linux", {{"01_check_env", "sleep 35\necho 'awake'\n"}});
  auto answer = start_remote_install(app_, password_request());
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(app_->wait_for("install:done"));
  const std::regex notice(R"(\[installer\] Remote step is still running with no new output \((\d+)s elapsed\)\.)");
  std::vector<std::string> notices;
  for (const auto& e : app_->events()) {
    std::smatch m;
    // Events without a line give an empty string. The string needs a name because the smatch keeps
    // iterators into it, which m[1] reads below.
    const std::string line = e.payload.value("line", "");
    if (e.name == "install:log" && std::regex_match(line, m, notice)) {
      EXPECT_EQ(e.payload["stream"], "system");
      EXPECT_GE(std::stoi(m[1]), 25) << line;
      notices.push_back(line);
    }
  }
  EXPECT_EQ(notices.size(), 1u) << testing::PrintToString(notices);
  EXPECT_TRUE(has_log_line("awake"));
  EXPECT_EQ(test::event_texts(app_->events()).back(), done_event(answer->run_id, true, 0));
}

TEST_F(RemoteInstall, StagingRefusesAFolderOrLinkAlreadyThere) {
  test::write_pipeline_scripts(scripts_, "linux", {});
  auto steps = build_install_pipeline(*app_, "linux");
  ASSERT_TRUE(steps) << steps.error();
  const auto request = password_request();
  auto session = open_remote_ssh_session(remote_connection_from_install_request(request), kSshCommandTimeout);
  ASSERT_TRUE(session) << session.error();

  // The process id keeps test processes running at the same time from planting the same path.
  const std::string run = "run-planted-" + std::to_string(::getpid());
  const fs::path planted = "/tmp/tarnwick-studio-install-" + run;
  for (bool as_link : {false, true}) {
    SCOPED_TRACE(as_link ? "link" : "folder");
    // Clears the folder from the first round before the link is made. On a link, remove_all
    // deletes the link and not what it points to.
    fs::remove_all(planted);
    if (as_link) fs::create_directory_symlink(env_.folder("elsewhere"), planted);
    else fs::create_directory(planted);
    auto staged = stage_remote_install_pipeline_scripts(*session, run, *steps);
    ASSERT_FALSE(staged);
    // The text comes from mkdir failing on a name that is taken. With mkdir -p both the folder and
    // the link to a folder would be accepted.
    EXPECT_TRUE(staged.error().starts_with("failed to create remote staging directory (exit code: 1): mkdir: "))
        << staged.error();
    // For the link the target folder is examined, since scripts written through the link would
    // have landed there.
    EXPECT_TRUE(fs::is_empty(as_link ? env_.folder("elsewhere") : planted));
  }
  fs::remove_all(planted);

  // The run id becomes part of a path on the host, so one with shell characters is refused with a
  // text of its own rather than one from mkdir.
  auto refused = stage_remote_install_pipeline_scripts(*session, "run-1; rm -rf ~", *steps);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid install run id: run-1; rm -rf ~");
}

}  // namespace
}  // namespace studio
