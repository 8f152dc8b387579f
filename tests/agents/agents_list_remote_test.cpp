// The agents of a remote host (the throwaway sshd and its test account with a
// stand-in runtime tool): the answer, the command line the host ran, and the
// failure texts.

#include <gtest/gtest.h>

#include "agents/agents_list.hpp"
#include "config/config_test_support.hpp"
#include "harness/account_lock.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"

namespace studio {
namespace {

using test::invoke;
using test::key_connection;
using test::test_sshd;
using test::write_account_file;

class RemoteAgentsList : public testing::Test {
 protected:
  void install_tool(const std::string& body) { tool_.install(body); }
  std::vector<std::vector<std::string>> calls() const { return tool_.calls(); }
  LoadRemoteTarnwickAgentsRequest request() const { return {key_connection()}; }

  test::AccountLock account_;  // ~/bin/tarnwick is the account's only copy
  test::AccountTarnwick tool_;
  test::ScratchEnvironment env_;
};

TEST_F(RemoteAgentsList, TheFlatRequestReachesTheHostsTool) {
  install_tool(
      "echo 'loading agents...'\n"
      "echo '[{\"id\":\"ignored\"}]' >&2\n"
      "echo '{\"agents\":[{\"id\":\"main\",\"workspace\":\"/srv/ws\",\"model\":\"zai/glm\",\"bindings\":1}]}'\n");
  const auto& sshd = test_sshd();
  ordered_json args{{"request",
                     {{"host", " " + sshd.host + " "},
                      {"port", sshd.port},
                      {"username", sshd.user + " "},
                      {"authMethod", " SSH "},
                      {"password", nullptr},
                      {"sshPrivateKey", sshd.key_text},
                      {"label", "not read"}}}};
  auto answer = invoke("load_tarnwick_remote_agents_list", args.dump());
  EXPECT_EQ(answer.out,
            R"({"ok":{"agents":[{"id":"main","workspace":"/srv/ws","agentDir":"","model":"zai/glm","modelProvider":"zai","modelName":"glm","bindingsCount":1,"isDefault":true,"routes":[]}]}})"
            "\n");
  EXPECT_EQ(answer.status, 0);
  EXPECT_EQ(calls(), (std::vector<std::vector<std::string>>{{"agents", "list", "--json"}}));
}

TEST_F(RemoteAgentsList, FailuresOnTheHostSayWhy) {
  struct Case {
    const char* label;
    std::string tool;
    std::string error;
  };
  const Case cases[] = {
      {"exit 2 with a word on standard error", "echo 'partial [' \necho boom >&2\nexit 2\n",
       "failed to run remote tarnwick agents list (exit code: 2). boom"},
      {"exit 2 with blanks on standard error", "echo 'not in the text'\necho '  ' >&2\nexit 2\n",
       "failed to run remote tarnwick agents list (exit code: 2)"},
      {"killed by a signal", "kill -KILL $$\n", "failed to run remote tarnwick agents list (exit code: unknown)"},
      {"success with only standard error", "echo '[{\"id\":\"a\"}]' >&2\n", "Tarnwick command returned empty output"},
      {"success without JSON", "echo 'no agents'\n", "failed to parse JSON from Tarnwick output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    install_tool(c.tool);
    auto agents = load_tarnwick_remote_agents_list_impl(request());
    ASSERT_FALSE(agents);
    EXPECT_EQ(agents.error(), c.error);
  }
}

TEST_F(RemoteAgentsList, ASessionThatCannotSignInRunsNothing) {
  install_tool("echo '[]'\n");
  auto wrong = request();
  wrong.auth_method = "password";
  wrong.password = "not-the-password";
  auto agents = load_tarnwick_remote_agents_list_impl(wrong);
  ASSERT_FALSE(agents);
  EXPECT_EQ(agents.error(), "ssh password auth failed: Authentication failed (username/password)");
  EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace studio
