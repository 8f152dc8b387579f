// Runtime preparation on a real SSH host (the throwaway sshd and its test
// account): the configuration the host ends up with, what its runtime tool
// was asked, the answers, and the texts of each failure.

#include <gtest/gtest.h>

#include "config/config_sanitize.hpp"
#include "harness/account_lock.hpp"
#include "harness/process.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"
#include "install/runtime_prepare.hpp"

namespace studio {
namespace {

using test::read_file;
using test::test_sshd;
using test::write_account_file;

// Prepares the runtime on the SSH test host and compares three results: the answer, the
// tarnwick.json on the host, and the log of calls made to a small shell tool in the account's bin
// folder. Preparation first sanitises the host's configuration and then runs a fixed series of
// tool calls there, longer when the gateway is wanted. Tests sign in with the key connection built
// here, and one switches it to a wrong password. The last test goes through the command-line
// program instead of calling the function.
RemoteTarnwickConnectionRequest key_connection() {
  const auto& sshd = test_sshd();
  // Blanks around host and user name are dropped when the session opens.
  return {" " + sshd.host + " ", sshd.port, sshd.user + " ", "ssh", std::nullopt, sshd.key_text};
}

class RemotePrepare : public testing::Test {
 protected:
  // Brings the account to a state without configuration, tool or call log. It serves as TearDown
  // as well and is called again between the cases of a table.
  void SetUp() override {
    test::remove_account_path(".tarnwick");
    test::remove_account_path("bin/tarnwick");
    test::remove_account_path("tarnwick-calls.log");
  }
  void TearDown() override { SetUp(); }

  // A stand-in runtime tool on the host that logs each call's arguments.
  void install_tool(const std::string& body = "") {
    // The call is logged before the body runs, so a body that exits with an error still leaves its
    // line. "$*" joins the arguments with blanks, giving one line per call.
    write_account_file("bin/tarnwick", "#!/bin/sh\necho \"$*\" >> \"$HOME/tarnwick-calls.log\"\n" + body, 0755);
  }
  // The log does not exist until the first call; read_file is then expected to give an empty
  // string.
  std::string calls() const { return read_file(test_sshd().home + "/tarnwick-calls.log"); }

  test::AccountLock account_;  // ~/.tarnwick and ~/bin/tarnwick are the account's only copies
  test::ScratchEnvironment env_;
};

TEST_F(RemotePrepare, RunsTheFixedLineAfterSanitisingTheHostsConfiguration) {
  struct Case {
    bool ensure_gateway;
    std::string tool;
    std::string message;
    std::string calls;
  };
  // The first case is the plain series of four calls. In the second, doctor and restart fail: the
  // doctor failure is passed over, and the failed restart is followed by a start. In the third
  // every call fails with 7, yet the runtime counts as ready, so without the gateway the results
  // of doctor and status do not decide the answer.
  const Case cases[] = {
      {true, "", "Remote Tarnwick runtime and gateway are ready.",
       "doctor --repair\ngateway install --force\ngateway restart\ngateway status\n"},
      {true, "case \"$*\" in \"gateway restart\"|doctor*) exit 1;; esac\n",
       "Remote Tarnwick runtime and gateway are ready.",
       "doctor --repair\ngateway install --force\ngateway restart\ngateway start\ngateway status\n"},
      {false, "exit 7\n", "Remote Tarnwick runtime is ready.", "doctor --repair\nstatus\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.calls);
    // Without this reset the log would still hold the calls of the case before.
    SetUp();
    install_tool(c.tool);
    auto answer = prepare_tarnwick_runtime_blocking(c.ensure_gateway, key_connection());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(encode(*answer), encode(PrepareTarnwickRuntimeResponse{true, c.ensure_gateway, c.message}));
    EXPECT_EQ(calls(), c.calls);
    const std::string config = read_file(test_sshd().home + "/.tarnwick/tarnwick.json");
    // SetUp removed the folder, so this file was created during the preparation and not merely
    // edited.
    EXPECT_NE(config.find("\"mode\": \"local\""), std::string::npos) << config;
  }
}

TEST_F(RemotePrepare, AHostWithoutTheRuntimeToolFailsWithItsErrorOutput) {
  // An absent tool is an error with or without the gateway, although a tool that is present and
  // fails can be tolerated.
  EXPECT_EQ(prepare_tarnwick_runtime_blocking(true, key_connection()),
            Result<PrepareTarnwickRuntimeResponse>(
                fail("failed to prepare remote Tarnwick runtime (exit code: 1): tarnwick not found")));
  EXPECT_EQ(prepare_tarnwick_runtime_blocking(false, key_connection()),
            Result<PrepareTarnwickRuntimeResponse>(
                fail("failed to prepare remote Tarnwick runtime (exit code: 1): tarnwick not found")));
  // The same error from the host, under the restart's own opening text.
  EXPECT_EQ(restart_remote_tarnwick_gateway(key_connection()),
            Result<void>(fail("failed to restart remote Tarnwick gateway after enabling plugin (exit code: 1): "
                              "tarnwick not found")));
  install_tool();
  EXPECT_TRUE(restart_remote_tarnwick_gateway(key_connection()));
  // A restart runs the same full series as a preparation with the gateway, including doctor and
  // install.
  EXPECT_EQ(calls(), "doctor --repair\ngateway install --force\ngateway restart\ngateway status\n");
}

TEST_F(RemotePrepare, ASignInThatFailsIsAnsweredWithTheSessionsText) {
  auto wrong = key_connection();
  // The key stays in the request; the method alone decides that the password is used.
  wrong.auth_method = "password";
  wrong.password = "not-the-password";
  // The expected text is taken from the sanitising step itself. Preparation runs that step first
  // and must hand its error on unchanged.
  auto expected = sanitize_remote_tarnwick_config(wrong);
  ASSERT_FALSE(expected);
  EXPECT_EQ(prepare_tarnwick_runtime_blocking(true, wrong), Result<PrepareTarnwickRuntimeResponse>(fail(expected.error())));
  install_tool();
  EXPECT_EQ(calls(), "");
}

TEST_F(RemotePrepare, TheCommandPreparesTheNamedHost) {
  install_tool();
  const auto& sshd = test_sshd();
  ordered_json remote = ordered_json::object();
  remote["host"] = sshd.host;
  remote["port"] = sshd.port;
  remote["username"] = sshd.user;
  remote["authMethod"] = "ssh";
  remote["sshPrivateKey"] = sshd.key_text;
  ordered_json args{{"request", {{"remote", remote}}}};
  // Runs the command in a process of its own, with the arguments passed as one JSON string.
  auto result = test::run_program({STUDIO_INVOKE_PATH, "prepare_tarnwick_runtime", args.dump()});
  // Standard output must hold the answer as a single line and nothing else; log lines go to
  // standard error.
  EXPECT_EQ(result.out,
            R"({"ok":{"runtimeReady":true,"gatewayReady":true,"message":"Remote Tarnwick runtime and gateway are ready."}})"
            "\n");
  // The request does not mention ensure_gateway, so the value true here is the default.
  EXPECT_NE(result.err.find("[prepare-runtime] invoke ensure_gateway='true' remote='true'\n"), std::string::npos)
      << result.err;
  EXPECT_EQ(calls(), "doctor --repair\ngateway install --force\ngateway restart\ngateway status\n");
}

}  // namespace
}  // namespace studio
