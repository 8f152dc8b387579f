// The shipped Linux scripts, run over the throwaway sshd with password
// sign-in: they install the stand-in runtime package on the account, and a
// second run finds it and only prepares the runtime.

#include <gtest/gtest.h>

#include "core/build_settings.hpp"
#include "harness/account_lock.hpp"
#include "harness/process.hpp"
#include "harness/sshd.hpp"
#include "install/remote_install_run.hpp"
#include "install/runtime_lifecycle.hpp"
#include "install_test_support.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::test_sshd;

// Takes the install, upgrade and uninstall scripts through a whole life cycle on the sshd account,
// with a fixture npm package as the runtime. SetUp packs the fixture and writes an
// .ssh/environment that points npm and the scripts at the tarball and at a prefix inside the
// account's home. run() performs one install and returns its events. The single test then chains
// two installs, an upgrade and an uninstall, each working on what the one before left, so their
// order matters. Build settings are not overridden here, unlike in the tests that bring their own
// scripts.
constexpr const char* kFakeVersion = "0.0.0-studio-test";

class RemoteShippedScripts : public testing::Test {
 protected:
  void SetUp() override {
    const auto& sshd = test_sshd();
    // Read before anything can fail: googletest calls TearDown even after a fatal failure in
    // SetUp, and TearDown writes this text back.
    environment_ = test::read_file(sshd.home + "/.ssh/environment");
    // An installation left by an aborted run would send the first install down the path for an
    // existing one.
    clean();
    // The package's tarball in the account's home, and npm's global folder
    // pointed into that home, so nothing outside the account is touched.
    const fs::path source = env_.root() / "fake-runtime-package";
    // npm pack runs in a copy, so the source tree is not its working folder.
    fs::copy(fs::path(STUDIO_SOURCE_DIR) / "tests/fixtures/fake-runtime-package", source, fs::copy_options::recursive);
    const fs::path out = env_.folder("packed");
    auto packed = test::run_program({"npm", "pack", "--pack-destination", out.string()}, {}, {}, source.string());
    ASSERT_EQ(packed.status, 0) << packed.err;
    // npm names the tarball after the package and its version, here
    // tarnwick-0.0.0-studio-test.tgz, so kFakeVersion has to match the fixture's package.json.
    test::write_account_file("tarnwick.tgz",
                             test::read_file((out / (std::string("tarnwick-") + kFakeVersion + ".tgz")).string()));
    // sshd loads this file into each session it opens for the account, if its configuration allows
    // that. The prefix's bin folder comes first in PATH, so a later session finds the tool an
    // earlier one installed.
    test::write_account_file(".ssh/environment",
                             "PATH=" + sshd.home + "/npm-prefix/bin:/usr/local/bin:/usr/bin:/bin\n" +
                                 "NPM_CONFIG_PREFIX=" + sshd.home + "/npm-prefix\n" +
                                 "NPM_CONFIG_UPDATE_NOTIFIER=false\n" +
                                 "TARNWICK_NPM_PACKAGE=" + sshd.home + "/tarnwick.tgz\n",
                             0600);
    // Creates the prefix folder and doubles as a foreign file that the uninstall has to leave
    // alone.
    test::write_account_file("npm-prefix/.keep", "");
    app_ = std::make_shared<test::RecordingApp>(env_.folder("resources"));
  }
  void TearDown() override {
    test::write_account_file(".ssh/environment", environment_, 0600);
    clean();
  }
  void clean() {
    for (const char* path : {"npm-prefix", "tarnwick.tgz", ".tarnwick", ".fake-tarnwick-runtime", ".npm"})
      test::remove_account_path(path);
  }

  std::vector<test::RecordedEvent> run() {
    // Each run gets a new recorder. With the old one, the wait below would find the first run's
    // install:done and return at once, and the events of both runs would mix.
    app_ = std::make_shared<test::RecordingApp>(env_.folder("resources"));
    const auto& sshd = test_sshd();
    auto answer = start_remote_install(app_, {"linux", sshd.host, sshd.port, sshd.user, "password", sshd.password,
                                              std::nullopt});
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. The answer is therefore tested again before its run id is read.
    EXPECT_TRUE(answer) << answer.error();
    EXPECT_TRUE(app_->wait_for("install:done", std::chrono::seconds(300)));
    if (answer) {
      EXPECT_FALSE(fs::exists(fs::symlink_status("/tmp/tarnwick-studio-install-" + answer->run_id)));
    }
    return app_->events();
  }

  static bool has_line(const std::vector<test::RecordedEvent>& events, const std::string& line) {
    for (const auto& e : events)
      if (e.name == "install:log" && e.payload["line"] == line) return true;
    return false;
  }

  test::AccountLock account_;
  test::ScratchEnvironment env_;
  std::string environment_;
  std::shared_ptr<test::RecordingApp> app_;
};

TEST_F(RemoteShippedScripts, InstallThenFindTheInstallation) {
  auto first = run();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back().name, "install:done");
  EXPECT_EQ(first.back().payload["success"], true) << testing::PrintToString(test::event_texts(first));
  const std::string tool = test_sshd().home + "/npm-prefix/bin/tarnwick";
  EXPECT_TRUE(fs::exists(tool));
  // The counterpart to the check on the second run: the line must depend on what is installed and
  // not appear every time.
  EXPECT_FALSE(has_line(first, "[installer] Existing Tarnwick installation detected on remote host. Remaining steps were skipped."));

  auto second = run();
  ASSERT_FALSE(second.empty());
  EXPECT_TRUE(has_line(second,
                       "[installer] Existing Tarnwick installation detected on remote host. Remaining steps were skipped."))
      << testing::PrintToString(test::event_texts(second));
  EXPECT_TRUE(has_line(second, "[installer] Tarnwick runtime is ready."));
  EXPECT_EQ(second.back().payload["success"], true);
  // The gateway preparation line reached the installed tool.
  const std::string calls = test::read_file(test_sshd().home + "/.fake-tarnwick-runtime/calls.log");
  // The fixture logs each call as a JSON array on its own line. The log lies outside .tarnwick, so
  // it can still be read after the uninstall has removed that folder.
  EXPECT_NE(calls.find("[\"gateway\",\"install\",\"--force\"]"), std::string::npos) << calls;

  // The shipped upgrade and uninstall scripts on the same account.
  const auto& sshd = test_sshd();
  const RemoteTarnwickConnectionRequest remote{sshd.host, sshd.port, sshd.user, "password", sshd.password, std::nullopt};
  auto upgraded = upgrade_tarnwick_runtime_impl(*app_, {remote, "linux"});
  ASSERT_TRUE(upgraded) << upgraded.error();
  EXPECT_EQ(upgraded->message, "Tarnwick upgrade finished on the remote host.");
  ASSERT_TRUE(upgraded->log);
  EXPECT_NE(upgraded->log->find("[upgrade_tarnwick] Tarnwick upgrade completed"), std::string::npos) << *upgraded->log;
  // The upgrade must leave the tool in place, which also gives the uninstall below something to
  // remove.
  EXPECT_TRUE(fs::exists(tool));

  auto removed = uninstall_tarnwick_remote_impl(
      *app_, {sshd.host, sshd.port, sshd.user, "password", sshd.password, std::nullopt, "linux"});
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(removed->message, "Tarnwick uninstalled successfully on remote host.");
  ASSERT_TRUE(removed->output);
  EXPECT_NE(removed->output->find("[uninstall_tarnwick] Tarnwick uninstall completed"), std::string::npos)
      << *removed->output;
  EXPECT_FALSE(fs::exists(tool));
  EXPECT_FALSE(fs::exists(sshd.home + "/.tarnwick"));
  // Files that are not the runtime's stay.
  EXPECT_TRUE(fs::exists(sshd.home + "/tarnwick.tgz"));
  EXPECT_TRUE(fs::exists(sshd.home + "/npm-prefix/.keep"));
  const std::string after = test::read_file(sshd.home + "/.fake-tarnwick-runtime/calls.log");
  // One search string spans both lines, so the stop has to come directly before the uninstall.
  EXPECT_NE(after.find("[\"gateway\",\"stop\"]\n[\"gateway\",\"uninstall\"]"), std::string::npos) << after;
  EXPECT_TRUE(test::files_matching("/tmp", "tarnwick-studio-upgrade-*").empty());
  EXPECT_TRUE(test::files_matching("/tmp", "tarnwick-studio-uninstall-*").empty());
}

}  // namespace
}  // namespace studio
