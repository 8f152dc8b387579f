// Creating and deleting agents on a remote host (the throwaway sshd and its
// test account with a stand-in runtime tool): the host's configuration made
// safe first, the arguments the host's tool received, and the failure texts.

#include <gtest/gtest.h>

#include "agents/agent_manage.hpp"
#include "config/config_test_support.hpp"
#include "harness/account_lock.hpp"
#include "harness/remote_fake_tarnwick.hpp"
#include "harness/process.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"

namespace studio {
namespace {

using test::invoke;
using test::key_connection;
using test::read_file;
using test::test_sshd;
using test::write_account_file;

// The whole configuration expected after a repair. It is compared as parsed JSON, so key order and
// spacing in the host's file do not matter.
const json kSafeGateway = json::parse(R"({"gateway":{"bind":"loopback","mode":"local","port":18789}})");

// Gives each test an account without a .tarnwick folder and a fake tool that records its calls.
// SetUp runs after the members are built and TearDown before they are destroyed, so both removals
// happen while account_ exists.
class RemoteAgents : public testing::Test {
 protected:
  void SetUp() override { test::remove_account_path(".tarnwick"); }
  void TearDown() override { test::remove_account_path(".tarnwick"); }
  std::vector<std::vector<std::string>> calls() const { return fake_.calls(); }
  std::string host_config() const { return read_file(test_sshd().home + "/.tarnwick/tarnwick.json"); }
  std::vector<std::string> host_backups() const {
    return test::files_matching(test_sshd().home + "/.tarnwick", "tarnwick.backup-*.json");
  }

  // Must stay the first member: members are destroyed in reverse order, so the lock outlives the
  // fake tool and the environment.
  test::AccountLock account_;  // ~/bin/tarnwick and ~/.tarnwick are the account's only copies
  test::RemoteFakeTarnwick fake_;
  test::ScratchEnvironment env_;
};

// Sends values a shell would split or expand: a quote and a blank in the workspace, a command
// substitution in a binding. They must reach the tool as single, unchanged arguments.
TEST_F(RemoteAgents, CreateMakesTheHostsConfigurationSafeThenRunsTheTool) {
  // The reply names one binding although two are requested, and has no name. The answer must
  // therefore list only "tg:1" and use the agent id as the name.
  fake_.answer_default(
      {.out = R"({"agentId":"ops-1","workspace":"/srv/it's ws","agentDir":"/d","bindings":{"added":["tg:1"]}})" "\n"});
  const auto& sshd = test_sshd();
  // The bindings stay a JSON array: a braced list becomes an object only if each element is itself
  // a pair starting with a string, and these are plain strings.
  ordered_json args{{"request",
                     {{"agentId", "ops-1"},
                      {"workspace", " /srv/it's ws "},
                      {"agentDir", "/d"},
                      {"model", " p/m "},
                      {"bindings", {"tg:1", "$(id>pwned)"}},
                      {"remote",
                       {{"host", sshd.host}, {"port", sshd.port}, {"username", sshd.user}, {"authMethod", "ssh"},
                        {"sshPrivateKey", sshd.key_text}}}}}};
  auto answer = invoke("create_tarnwick_agent", args.dump());
  EXPECT_EQ(answer.out,
            R"({"ok":{"agentId":"ops-1","name":"ops-1","workspace":"/srv/it's ws","agentDir":"/d","bindingsAdded":["tg:1"]}})"
            "\n");
  EXPECT_EQ(calls(), (std::vector<std::vector<std::string>>{{"agents", "add", "ops-1", "--workspace", "/srv/it's ws",
                                                             "--agent-dir", "/d", "--non-interactive", "--json", "--model",
                                                             "p/m", "--bind", "tg:1", "--bind", "$(id>pwned)"}}));
  // Had the host's shell expanded the binding, id would have written this file in the account's
  // home, where an ssh command starts.
  EXPECT_FALSE(std::filesystem::exists(sshd.home + "/pwned"));
  // The host had no configuration: it gets the gateway's defaults, and there was nothing to back up.
  EXPECT_EQ(json::parse(host_config()), kSafeGateway);
  EXPECT_TRUE(host_backups().empty());
}

// Bind and port differ from the repair's values, yet the file must stay as it is: a safe
// configuration need not equal the defaults.
TEST_F(RemoteAgents, ASafeConfigurationIsLeftAlone) {
  const std::string config = R"({"gateway":{"mode":"local","bind":"lan","port":9000},"agents":{}})" "\n";
  write_account_file(".tarnwick/tarnwick.json", config, 0600);
  // An empty answer means success without output, so the id, the flag and the message in the
  // result do not come from the tool.
  fake_.answer("agents delete ops --force --json", {});
  auto deleted = delete_tarnwick_agent_impl({" ops ", key_connection()});
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(encode(*deleted).dump(), R"({"agentId":"ops","deleted":true,"message":"Agent deleted successfully."})");
  EXPECT_EQ(calls(), (std::vector<std::vector<std::string>>{{"agents", "delete", "ops", "--force", "--json"}}));
  // Compared as text, key order and final newline included, so even a rewrite with equal content
  // would fail here.
  EXPECT_EQ(host_config(), config);
  EXPECT_TRUE(host_backups().empty());
}

// The repair comes before the tool runs and is not undone when the tool fails. The full comparison
// also shows that accept_tos is gone and not merely that the gateway changed.
TEST_F(RemoteAgents, AnUnsafeConfigurationIsRewrittenWithABackupEvenWhenTheToolFails) {
  const std::string config = R"({"accept_tos":true,"gateway":{"mode":"remote"}})";
  write_account_file(".tarnwick/tarnwick.json", config, 0600);
  fake_.answer_default({.err = "agent ops not found\n", .exit = 1});
  auto deleted = delete_tarnwick_agent_impl({"ops", key_connection()});
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), "remote tarnwick command failed (exit code: 1). agent ops not found");
  EXPECT_EQ(json::parse(host_config()), kSafeGateway);
  auto backups = host_backups();
  // Stops the test if there is no backup, since the next line reads the first one.
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(read_file(backups[0]), config);
}

// Goes through the failures in the order a call meets them: the id, the login, the host's
// configuration. The fake would record any run, so the single check at the end covers all four
// calls.
TEST_F(RemoteAgents, FailuresBeforeTheToolRunsNothing) {
  fake_.answer_default({.out = "{}\n"});
  // Ids that read as options are refused before the host is reached: its configuration is not even made safe.
  auto option_like = create_tarnwick_agent_impl({"-x", "/w", "/d", std::nullopt, std::nullopt, key_connection()});
  ASSERT_FALSE(option_like);
  EXPECT_EQ(option_like.error(), "agent id must not begin with '-'");
  // "--help" has only permitted characters, so it is the rule on the leading dash that refuses it.
  auto help = delete_tarnwick_agent_impl({"--help", key_connection()});
  ASSERT_FALSE(help);
  EXPECT_EQ(help.error(), "agent id must not begin with '-'");
  // Has to come before the broken configuration is written below, which creates this folder.
  EXPECT_FALSE(std::filesystem::exists(test_sshd().home + "/.tarnwick"));

  auto wrong = key_connection();
  wrong.auth_method = "password";
  wrong.password = "not-the-password";
  auto created = create_tarnwick_agent_impl({"ops", "/w", "/d", std::nullopt, std::nullopt, wrong});
  ASSERT_FALSE(created);
  // The last part lists the login methods the server still offers, so this text depends on how the
  // test sshd is set up.
  EXPECT_EQ(created.error(), "ssh password auth failed: Access denied for 'password'. Authentication that can continue: publickey,password");

  write_account_file(".tarnwick/tarnwick.json", "{ not json", 0600);
  auto deleted = delete_tarnwick_agent_impl({"ops", key_connection()});
  ASSERT_FALSE(deleted);
  // Only the prefix is fixed; the parser's own detail follows it.
  EXPECT_TRUE(deleted.error().starts_with("failed to parse remote tarnwick config: ")) << deleted.error();
  EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace studio
