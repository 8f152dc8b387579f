// The agents of a remote host (the throwaway sshd and its test account with a
// stand-in runtime tool): the answer, the command line the host ran, and the
// failure texts.

#include <gtest/gtest.h>

#include "agents/agents_list.hpp"
#include "config/config_test_support.hpp"
#include "harness/account_lock.hpp"
#include "harness/remote_fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"

namespace studio {
namespace {

using test::invoke;
using test::key_connection;
using test::test_sshd;

class RemoteAgentsList : public testing::Test {
 protected:
  LoadRemoteTarnwickAgentsRequest request() const { return {key_connection()}; }
  // A new tool in place of the old one: no cases, no calls.
  test::RemoteFakeTarnwick& fresh_fake() { return fake_.emplace(); }

  // Members are built in this order and destroyed in reverse, so the lock is taken before the tool
  // is put in place and let go only after the tool is gone.
  test::AccountLock account_;  // ~/bin/tarnwick is the account's only copy
  std::optional<test::RemoteFakeTarnwick> fake_{std::in_place};
  test::ScratchEnvironment env_;
};

TEST_F(RemoteAgentsList, TheFlatRequestReachesTheHostsTool) {
  // The banner line in front of the JSON has to be passed over, and the list on standard error
  // must not be taken while standard output holds a payload.
  fake_->answer("agents list --json",
               {.out = "loading agents...\n"
                       R"({"agents":[{"id":"main","workspace":"/srv/ws","model":"zai/glm","bindings":1}]})" "\n",
                .err = R"([{"id":"ignored"}])" "\n"});
  const auto& sshd = test_sshd();
  // Blanks around the host, user name and method are accepted, as are the method in capitals, a
  // null password and a key the request doesn't know.
  ordered_json args{{"request",
                     {{"host", " " + sshd.host + " "},
                      {"port", sshd.port},
                      {"username", sshd.user + " "},
                      {"authMethod", " SSH "},
                      {"password", nullptr},
                      {"sshPrivateKey", sshd.key_text},
                      {"label", "not read"}}}};
  auto answer = invoke("load_tarnwick_remote_agents_list", args.dump());
  // The number 1 under bindings becomes bindingsCount, zai/glm is split at its slash, and
  // isDefault is true because the identifier is main and the entry has no flag of its own.
  EXPECT_EQ(answer.out,
            R"({"ok":{"agents":[{"id":"main","workspace":"/srv/ws","agentDir":"","model":"zai/glm","modelProvider":"zai","modelName":"glm","bindingsCount":1,"isDefault":true,"routes":[]}]}})"
            "\n");
  EXPECT_EQ(answer.status, 0);
  EXPECT_EQ(fake_->calls(), (std::vector<std::vector<std::string>>{{"agents", "list", "--json"}}));
}

TEST_F(RemoteAgentsList, FailuresOnTheHostSayWhy) {
  struct Case {
    const char* label;
    test::FakeAnswer tool;
    std::string error;
  };
  // A non-zero end quotes trimmed standard error alone, never the standard output, and blanks
  // there leave off the full stop too. With exit 0 the output itself is judged, and a listing on
  // standard error doesn't make up for an empty standard output.
  const Case cases[] = {
      {"exit 2 with a word on standard error", {.out = "partial [\n", .err = "boom\n", .exit = 2},
       "failed to run remote tarnwick agents list (exit code: 2). boom"},
      {"exit 2 with blanks on standard error", {.out = "not in the text\n", .err = "  \n", .exit = 2},
       "failed to run remote tarnwick agents list (exit code: 2)"},
      {"killed by a signal", {.signal = "KILL"}, "failed to run remote tarnwick agents list (exit code: unknown)"},
      {"success with only standard error", {.err = R"([{"id":"a"}])" "\n"}, "Tarnwick command returned empty output"},
      {"success without JSON", {.out = "no agents\n"}, "failed to parse JSON from Tarnwick output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fresh_fake().answer_default(c.tool);
    auto agents = load_tarnwick_remote_agents_list_impl(request());
    ASSERT_FALSE(agents);
    EXPECT_EQ(agents.error(), c.error);
  }
}

TEST_F(RemoteAgentsList, ASessionThatCannotSignInRunsNothing) {
  fake_->answer_default({.out = "[]\n"});
  auto wrong = request();
  wrong.auth_method = "password";
  wrong.password = "not-the-password";
  auto agents = load_tarnwick_remote_agents_list_impl(wrong);
  ASSERT_FALSE(agents);
  EXPECT_EQ(agents.error(), "ssh password auth failed: Access denied for 'password'. Authentication that can continue: publickey,password");
  // The tool would have answered with a valid empty list, so both the error and the empty call
  // record show that the sign-in failed before any command ran.
  EXPECT_TRUE(fake_->calls().empty());
}

}  // namespace
}  // namespace studio
