// Upgrade and uninstall on the throwaway sshd with password sign-in: the
// answers, the failure texts, and no temporary script left under /tmp.

#include <gtest/gtest.h>

#include "core/build_settings.hpp"
#include "harness/account_lock.hpp"
#include "harness/process.hpp"
#include "harness/sshd.hpp"
#include "install/runtime_lifecycle.hpp"
#include "install_test_support.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::test_sshd;

// Runs upgrade and uninstall over SSH with small scripts written per test, and compares the
// answers and error texts word for word. A test writes a script under a target's name, calls the
// implementation with a request for the sshd account, and checks that no temporary script stays in
// /tmp. Refusals are tried against a port where nothing answers, which shows that they are decided
// before connecting.
class RemoteLifecycle : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = build_settings();
    scripts_ = env_.root() / "scripts";
    override_build_settings({.development_scripts_dir = scripts_});
    app_ = std::make_shared<test::RecordingApp>(env_.folder("resources"));
  }
  void TearDown() override { override_build_settings(saved_); }

  void script(const std::string& target, const std::string& id, const std::string& body) {
    // The path install/<target>/<id>.sh is where the lookup expects a script. The execute bit is
    // not set, and the runs succeed without it.
    test::write_file(scripts_ / "install" / target / (id + ".sh"), "#!/bin/bash\n" + body, fs::perms(0644));
  }

  RemoteTarnwickConnectionRequest connection() const {
    const auto& sshd = test_sshd();
    // The blanks around the host are deliberate: a run that succeeds shows that they are trimmed
    // before connecting.
    return {" " + sshd.host + " ", sshd.port, sshd.user, "password", sshd.password, std::nullopt};
  }
  UninstallRemoteTarnwickRequest uninstall_request(std::optional<std::string> target) const {
    auto c = connection();
    // Uninstall takes the connection fields flat with the target last, whereas upgrade takes the
    // connection as a nested value.
    return {c.host, c.port, c.username, c.auth_method, c.password, c.ssh_private_key, std::move(target)};
  }
  std::vector<std::string> left(const std::string& pattern) const { return test::files_matching("/tmp", pattern); }

  // The shipped-scripts run uses the same /tmp names on the same account.
  test::AccountLock account_;
  test::ScratchEnvironment env_;
  BuildSettings saved_;
  fs::path scripts_;
  std::shared_ptr<test::RecordingApp> app_;
};

TEST_F(RemoteLifecycle, UninstallReportsTheScriptsStatusAndOutput) {
  script("linux", "uninstall_tarnwick", "echo 'stopped gateway'\necho 'state kept' >&2\nexit 3\n");
  // Standard output comes first, then standard error, joined by a newline and with the last
  // newline dropped.
  EXPECT_EQ(uninstall_tarnwick_remote_impl(*app_, uninstall_request("linux")).error(),
            "remote uninstall failed (exit code: 3). stopped gateway\nstate kept");
  // Checked after the failing run too, since the temporary file has to go whatever the script's
  // exit code.
  EXPECT_TRUE(left("tarnwick-studio-uninstall-*").empty()) << testing::PrintToString(left("tarnwick-studio-uninstall-*"));

  script("linux", "uninstall_tarnwick", "echo \"removed as $(id -un)\"\n");
  auto answer = uninstall_tarnwick_remote_impl(*app_, uninstall_request("linux"));
  ASSERT_TRUE(answer) << answer.error();
  // The script prints the result of id -un, so the output shows that it ran as the account signed
  // in over SSH.
  EXPECT_EQ(*answer, (UninstallTarnwickResponse{true, "Tarnwick uninstalled successfully on remote host.",
                                                "removed as " + test_sshd().user}));
  EXPECT_TRUE(left("tarnwick-studio-uninstall-*").empty());
}

TEST_F(RemoteLifecycle, RefusalsComeBeforeAnyConnection) {
  struct Case {
    std::string host;
    std::string user;
    std::optional<std::string> target;
    std::string error;
  };
  // Port 1 on this machine answers nothing: any attempt to connect would show
  // as a connection error instead of these texts.
  const Case cases[] = {
      {"  ", "someone", "Win32", "remote host is required"},
      {"127.0.0.1", " ", "Win32", "remote username is required"},
      {"127.0.0.1", "someone", "Win32", "remote windows uninstall is not supported in this flow"},
      {"127.0.0.1", "someone", std::nullopt, "missing uninstall script for target 'macos'"},
  };
  // The cases also fix the order of the checks: host, user name, Windows target, script lookup.
  // The first has both a blank host and a Windows target, yet the host is reported. The third has
  // no script either, yet the target is reported.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    UninstallRemoteTarnwickRequest request{c.host, 1, c.user, std::nullopt, "x", std::nullopt, c.target};
    EXPECT_EQ(uninstall_tarnwick_remote_impl(*app_, request).error(), c.error);
  }
  RemoteTarnwickConnectionRequest remote{"127.0.0.1", 1, "someone", std::nullopt, "x", std::nullopt};
  EXPECT_EQ(upgrade_tarnwick_runtime_impl(*app_, {remote, "windows"}).error(),
            "Tarnwick upgrade over SSH is not supported for Windows servers.");
}

TEST_F(RemoteLifecycle, UpgradeUsesTheMacosScriptWhenNoTargetIsGiven) {
  // Both targets have a script, with different output and exit codes, so the answer shows which
  // one ran.
  script("macos", "upgrade_tarnwick", "echo 'upgraded on macos script'\n");
  script("linux", "upgrade_tarnwick", "echo 'linux script'\nexit 9\n");
  auto answer = upgrade_tarnwick_runtime_impl(*app_, {connection(), std::nullopt});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (UpgradeTarnwickRuntimeResponse{true, "Tarnwick upgrade finished on the remote host.",
                                                     "upgraded on macos script"}));

  EXPECT_EQ(upgrade_tarnwick_runtime_impl(*app_, {connection(), "linux"}).error(),
            "remote Tarnwick upgrade failed (exit code: 9). linux script");
  script("linux", "upgrade_tarnwick", "exit 2\n");
  // Without output the text ends after the exit code, with no full stop or blank behind it.
  EXPECT_EQ(upgrade_tarnwick_runtime_impl(*app_, {connection(), "linux"}).error(),
            "remote Tarnwick upgrade failed (exit code: 2)");
  // Covers the successful upgrade and both failed ones.
  EXPECT_TRUE(left("tarnwick-studio-upgrade-*").empty());
}

}  // namespace
}  // namespace studio
