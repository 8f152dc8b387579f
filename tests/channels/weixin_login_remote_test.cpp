// The Weixin sign-in on a remote host, against the test sshd through the
// system ssh (tests/fixtures/ssh-client), driven through `studio-invoke
// --session`: the fake runtime tool in the test account's ~/bin prints the
// sign-in on the remote terminal. Holds the account lock: the fake lives in
// the shared account.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/record.hpp"
#include "harness/account_lock.hpp"
#include "harness/invoke_session.hpp"
#include "harness/process.hpp"
#include "harness/remote_fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"
#include "models/sign_in_test_support.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::eventually;
using test::test_sshd;

const std::string kUrl = "https://login.weixin.qq.com/q/Rm7tQ2xY9zLp";

class RemoteWeixinLogin : public testing::Test {
 protected:
  void SetUp() override {
    // The fixture's folder comes first, so its ssh is found ahead of the one in /usr/bin.
    env_.set("PATH", std::string(STUDIO_SOURCE_DIR) + "/tests/fixtures/ssh-client:/usr/bin:/bin");
    // ssh records the new host only into an existing folder.
    fs::create_directory(env_.home() / ".ssh");
    fs::permissions(env_.home() / ".ssh", fs::perms::owner_all);
    fake_.emplace();
    fake_->answer_default({.out = "Scan " + kUrl + "\n登录成功\n"});
  }

  json call(const std::string& name, const json& request) {
    // The driver starts at the first call, after SetUp has prepared the environment it inherits.
    // It is then kept, because the status calls ask for a session that the start call created in
    // it.
    if (!driver_) driver_.emplace();
    return driver_->call_with_request(name, request);
  }

  json sign_in(const json& remote) {
    auto answer = call("start_weixin_inline_login",
                       {{"providerId", "tarnwick-weixin"}, {"instanceScope", "server-1"}, {"remote", remote}});
    const std::string id = answer.value("ok", json()).value("sessionId", "");
    EXPECT_FALSE(id.empty()) << answer.dump();
    json current;
    EXPECT_TRUE(eventually(
        [&] {
          // Each poll replaces the last answer, so after a timeout the failure shows the state the
          // session was stuck in.
          current = call("get_weixin_inline_login_status", {{"sessionId", id}, {"instanceScope", "server-1"}})["ok"];
          // A success phrase finishes the session before the worker gives its outcome.
          return current.is_object() && current["finished"] == true &&
                 (current["status"] == "error" || current["message"] == "Weixin login finished.");
        },
        std::chrono::seconds(60)))
        << current.dump();
    return current;
  }

  // The password is a parameter so that a test can pass a wrong one with otherwise correct
  // details.
  static json password_connection(const std::string& password) {
    const auto& sshd = test_sshd();
    return {{"host", sshd.host}, {"port", sshd.port}, {"username", sshd.user}, {"authMethod", "password"},
            {"password", password}};
  }

  // Lists what a sign-in has left behind in the scratch temporary folder; an empty list means that
  // its files were removed.
  std::vector<std::string> temp_files() const { return test::files_matching(env_.tmp().string(), "tarnwick-studio-*"); }

  // Declared first, so the lock is taken before the other members exist and released only after
  // the driver and the fake in the shared account are gone.
  test::AccountLock account_;
  test::ScratchEnvironment env_;
  std::optional<test::RemoteFakeTarnwick> fake_;
  std::optional<test::InvokeSession> driver_;
};

TEST_F(RemoteWeixinLogin, SignsInWithAPasswordOrAKey) {
  const auto& sshd = test_sshd();
  struct Case {
    const char* label;
    json remote;
  };
  const Case cases[] = {
      {"password", password_connection(sshd.password)},
      {"key",
       {{"host", sshd.host}, {"port", sshd.port}, {"username", sshd.user}, {"authMethod", "ssh"},
        {"sshPrivateKey", sshd.key_text}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto s = sign_in(c.remote);
    EXPECT_EQ(s["status"], "success");
    EXPECT_EQ(s["message"], "Weixin login finished.");
    EXPECT_EQ(s["success"], true);
    EXPECT_EQ(s["loginUrl"], kUrl);
    const std::string logs = s["logs"];
    // The logs are one string with a line feed between lines. The test searches it instead of
    // comparing it whole, since ssh can add lines of its own.
    EXPECT_NE(logs.find("Scan " + kUrl + "\n登录成功"), std::string::npos) << logs;
    EXPECT_EQ(logs.find(sshd.password), std::string::npos) << "the password is shown";
    EXPECT_TRUE(temp_files().empty());
  }
  const std::vector<std::string> args{"channels", "login", "--channel", "tarnwick-weixin", "--verbose"};
  // One call for each way of signing in, with the arguments unchanged by their way through the
  // remote shell.
  EXPECT_EQ(fake_->calls(), std::vector<std::vector<std::string>>(2, args));
}

TEST_F(RemoteWeixinLogin, AWrongPasswordEndsInError) {
  auto s = sign_in(password_connection("not-the-password"));
  EXPECT_EQ(s["status"], "error");
  // 255 is the code ssh itself returns when it cannot connect or sign in, so it does not come from
  // the tool.
  EXPECT_EQ(s["message"], "login process exited with code 255");
  EXPECT_EQ(s["success"], false);
  EXPECT_EQ(s["loginUrl"], nullptr);
  EXPECT_TRUE(temp_files().empty());
  // The fake saw no call, which shows that the sign-in stopped before the remote command ran.
  EXPECT_TRUE(fake_->calls().empty());
}

}  // namespace
}  // namespace studio
