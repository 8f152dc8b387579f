// Upgrade and uninstall on this machine with scripts from a scratch scripts
// folder: the answers, the failure texts, and the wrapper sent to a host.

#include <gtest/gtest.h>

#include "core/build_settings.hpp"
#include "harness/process.hpp"
#include "harness/sshd.hpp"
#include "install/runtime_lifecycle.hpp"
#include "install_test_support.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;

// Runs upgrade and uninstall on this machine with scripts written per test, and compares the
// answers and the error texts, which quote the script's path. Scripts go into the macos folder,
// the one used for local runs whatever system the tests run on. The last test needs no fixture: it
// runs the shell wrapper meant for a remote host in a local bash and checks the choice of its
// heredoc marker.
class LocalLifecycle : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = build_settings();
    scripts_ = env_.root() / "scripts";
    override_build_settings({.development_scripts_dir = scripts_});
    app_ = std::make_shared<test::RecordingApp>(env_.folder("resources"));
  }
  void TearDown() override { override_build_settings(saved_); }

  fs::path script(const std::string& id, const std::string& body) {
    fs::path path = scripts_ / "install" / "macos" / (id + ".sh");
    test::write_file(path, "#!/bin/bash\n" + body, fs::perms(0644));
    // Returned because the failure texts name the script by its full path.
    return path;
  }

  test::ScratchEnvironment env_;
  BuildSettings saved_;
  fs::path scripts_;
  std::shared_ptr<test::RecordingApp> app_;
};

TEST_F(LocalLifecycle, UpgradeAnswersWithTheCombinedOutputOrTheFailure) {
  struct Case {
    std::string body;
    // Three outcomes in one value: a success without output (an empty optional), a success with
    // output, or a failure holding the end of the error text.
    Result<std::optional<std::string>> log;  // the answer's log, or the error after the path
  };
  // Output is trimmed, and standard error follows standard output. The octal \377 is the byte
  // 0xFF, which is not valid UTF-8 and comes back as U+FFFD, the bytes EF BF BD. In the last case
  // the shell kills itself, so there is no exit code and the text says unknown, but the output up
  // to then is kept.
  const Case cases[] = {
      {"exit 0\n", std::optional<std::string>()},
      {"echo '  warned  ' >&2\n", std::optional<std::string>("warned")},
      {"echo out\necho err >&2\n", std::optional<std::string>("out\nerr")},
      {"printf 'bad \\377\\n'\n", std::optional<std::string>("bad \xEF\xBF\xBD")},
      {"echo 'one line'\nexit 3\n", fail("' failed (exit code: 3). one line")},
      {"exit 5\n", fail("' failed (exit code: 5)")},
      {"echo 'going'\nkill -KILL $$\n", fail("' failed (exit code: unknown). going")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const fs::path path = script("upgrade_tarnwick", c.body);
    // The remote target is ignored without a remote host.
    auto answer = upgrade_tarnwick_runtime_impl(*app_, {std::nullopt, "windows"});
    // Has to be fatal: the branches below read the value or the error of c.log according to the
    // answer, which is valid only if both agree.
    ASSERT_EQ(answer.has_value(), c.log.has_value()) << (answer ? encode(*answer).dump() : answer.error());
    if (answer) {
      EXPECT_EQ(*answer, (UpgradeTarnwickRuntimeResponse{true, "Tarnwick upgrade finished.", *c.log}));
    } else {
      EXPECT_EQ(answer.error(), "upgrade script '" + path.string() + c.log.error());
    }
  }
}

TEST_F(LocalLifecycle, UninstallAnswersItsMessageAndASignalGivesAnUnknownCode) {
  script("uninstall_tarnwick", "echo removed\n");
  auto answer = uninstall_tarnwick_local_impl(*app_);
  ASSERT_TRUE(answer) << answer.error();
  // Compares the encoded text, so the names and the order of the fields are checked as well as
  // their values.
  EXPECT_EQ(encode(*answer).dump(),
            R"({"success":true,"message":"Tarnwick uninstalled successfully.","output":"removed"})");

  // $$ is the shell's own process id, so the script ends by a signal and leaves no exit code.
  const fs::path path = script("uninstall_tarnwick", "echo 'stopping' >&2\nkill -TERM $$\n");
  EXPECT_EQ(uninstall_tarnwick_local_impl(*app_),
            Result<UninstallTarnwickResponse>(
                fail("uninstall script '" + path.string() + "' failed (exit code: unknown). stopping")));
}

TEST_F(LocalLifecycle, MissingScriptsAreNamedByTarget) {
  EXPECT_EQ(uninstall_tarnwick_local_impl(*app_).error(), "missing uninstall script for target 'macos'");
  EXPECT_EQ(upgrade_tarnwick_runtime_impl(*app_, {}).error(), "missing upgrade script for target 'macos'");
  RemoteTarnwickConnectionRequest remote{"127.0.0.1", 1, "nobody", std::nullopt, std::nullopt, std::nullopt};
  // Ubuntu is mapped to the linux scripts. The lookup comes before the connection, or port 1 would
  // give a connection error instead.
  EXPECT_EQ(upgrade_tarnwick_runtime_impl(*app_, {remote, "Ubuntu"}).error(),
            "missing remote upgrade script for target 'linux'");
}

TEST(RemoteScriptWrapper, RunsTheScriptFromAFreshFileAndRemovesIt) {
  // The wrapper is plain shell: run it here, in a scratch TMPDIR-free /tmp prefix.
  test::ScratchEnvironment env;
  // The wrapper puts its file at whatever prefix it is given, so a scratch prefix lets the test
  // look for leftovers without seeing those of other runs.
  const std::string prefix = (env.tmp() / "tarnwick-studio-upgrade-").string();
  // The script prints its own file name, which shows that it ran from a file with the prefix. Its
  // exit code 6 has to survive the wrapper's removal of that file.
  const std::string script = "echo \"running $(basename \"$0\")\"\necho 'to err' >&2\nexit 6\n";
  // The marker ends the heredoc that carries the script. If the script held it as a line of its
  // own, the document would stop there and the shell would run the rest as part of the wrapper.
  const std::string marker = script_heredoc_marker("__TARNWICK_UPGRADE_SCRIPT_", script);
  EXPECT_TRUE(marker.starts_with("__TARNWICK_UPGRADE_SCRIPT_")) << marker;
  auto result = test::run_program({"/bin/bash", "-c", remote_script_wrapper(prefix, marker, script)});
  EXPECT_EQ(result.status, 6);
  EXPECT_TRUE(result.out.starts_with("running tarnwick-studio-upgrade-")) << result.out;
  EXPECT_EQ(result.err, "to err\n");
  EXPECT_TRUE(test::files_matching(env.tmp().string(), "tarnwick-studio-upgrade-*").empty());

  // A marker the script already holds gets "_X" until it no longer occurs.
  const std::string holding = marker + "\n" + marker + "_X\n";
  const std::string avoided = script_heredoc_marker("__TARNWICK_UPGRADE_SCRIPT_", holding);
  EXPECT_EQ(holding.find(avoided + "\n"), std::string::npos);
  // The marker may depend on the script's text, so the exact result is checked only when the base
  // is the same. Then the marker and marker_X both occur in the text, and _X_X is the first that
  // does not.
  if (avoided.starts_with(marker)) {
    EXPECT_EQ(avoided, marker + "_X_X");
  }
}

}  // namespace
}  // namespace studio
