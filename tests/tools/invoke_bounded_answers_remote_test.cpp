// Answers stay small when the runtime tool on a host floods its error output
// before it fails: the same calls as on this machine, against the test sshd.

#include <gtest/gtest.h>

#include "harness/account_lock.hpp"
#include "harness/invoke_session.hpp"
#include "harness/remote_fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"

namespace studio {
namespace {

using nlohmann::json;

// Sends three commands with a password connection to the test sshd, where the fake tool writes
// more than three megabytes of error output and fails. The fake's answer is set before the session
// starts, and each call must come back as one short JSON line that keeps the first and last words.
// The connection helper builds the object that each request carries.
json password_connection() {
  const auto& sshd = test::test_sshd();
  return {{"host", sshd.host},
          {"port", sshd.port},
          {"username", sshd.user},
          {"authMethod", "password"},
          {"password", sshd.password}};
}

class RemoteBoundedAnswers : public testing::Test {
 protected:
  // Declared first, so the lock is taken before the fake tool is built and given up only after the
  // fake is destroyed.
  test::AccountLock account_;  // ~/bin/tarnwick is the account's only copy
  test::ScratchEnvironment env_;
  test::RemoteFakeTarnwick fake_;
};

TEST_F(RemoteBoundedAnswers, AToolThatFloodsItsErrorOutputIsShownByItsFirstAndLastWords) {
  std::string flood;
  for (int i = 0; flood.size() < (3 << 20); ++i) flood += "warning: retry " + std::to_string(i) + "\n";
  flood += "fatal: the last words\n";
  fake_.answer_default({.err = flood, .exit = 1});
  test::InvokeSession session;

  struct Case {
    const char* command;
    json request;
    std::string starts;
  };
  // The agents list takes the connection as the request itself, the other two under remote. Logout
  // shows the tool's words bare, while the others put a sentence with the exit code before them.
  const Case cases[] = {
      {"logout_tarnwick_channel", {{"providerId", "whatsapp"}, {"remote", password_connection()}},
       R"({"error":"warning: retry 0\n)"},
      {"load_tarnwick_remote_agents_list", password_connection(),
       R"({"error":"failed to run remote tarnwick agents list (exit code: 1). warning: retry 0\n)"},
      {"delete_tarnwick_agent", {{"agentId", "a"}, {"remote", password_connection()}},
       R"({"error":"remote tarnwick command failed (exit code: 1). warning: retry 0\n)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string line = session.call(c.command, json{{"request", c.request}}.dump());
    EXPECT_LT(line.size(), 100'000u);
    EXPECT_TRUE(line.starts_with(c.starts)) << line.substr(0, 300);
    EXPECT_NE(line.find(" bytes cut] ... "), std::string::npos);
    EXPECT_NE(line.find("fatal: the last words"), std::string::npos);
  }
}

}  // namespace
}  // namespace studio
