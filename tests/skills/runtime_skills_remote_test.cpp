// A remote host's skill list over the test sshd, with a stand-in runtime tool
// in the test account's ~/bin: which subcommand's output is used, when the
// list is tried at all, and the status command as the interface calls it.

#include <gtest/gtest.h>

#include "config/config_test_support.hpp"
#include "harness/account_lock.hpp"
#include "harness/remote_fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"
#include "skills/runtime_skills.hpp"
#include "skills/skill_status.hpp"

namespace studio {
namespace {

using test::test_sshd;

using Calls = std::vector<std::vector<std::string>>;
// Pins down how a host's skills are read: the check subcommand runs first, and the list subcommand
// only when the check fails without readable JSON. A test gives the fake tool one shell body per
// subcommand, calls a loader or the status command, and compares the entries or the error text.
// Where the order of subcommands matters, the recorded calls are held against the two constants
// here.
const Calls kCheck{{"skills", "check", "--json"}};
const Calls kCheckThenList{{"skills", "check", "--json"}, {"skills", "list", "--json"}};

class RemoteSkills : public testing::Test {
 protected:
  // The host's tool answers `skills check` and `skills list` with these shell bodies.
  void install_tool(const std::string& check, const std::string& list) {
    // Replaces the previous fake before the answers are set, so a test can call this repeatedly
    // and calls() then covers only the newest tool.
    fake_.emplace();
    fake_->answer("skills check --json", {.run = check + "\n"});
    fake_->answer("skills list --json", {.run = list + "\n"});
  }
  // Needs install_tool first, because fake_ is empty until then.
  Calls calls() const { return fake_->calls(); }

  test::AccountLock account_;  // ~/bin/tarnwick is the account's only copy
  test::ScratchEnvironment env_;
  std::optional<test::RemoteFakeTarnwick> fake_;
};

TEST_F(RemoteSkills, TheCheckIsUsedWheneverItPrintsReadableJson) {
  struct Case {
    const char* label;
    std::string check;
  };
  // The first case puts a plain line before the JSON, which has to be skipped. The second exits
  // with 3, and its JSON still counts: readable output outweighs the exit code.
  const Case cases[] = {
      {"exit 0", R"(echo 'loading'; echo '{"eligible":["gh"]}'; exit 0)"},
      {"exit 3", R"(echo '{"eligible":["gh"]}'; exit 3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    install_tool(c.check, "echo '{\"skills\":[]}'; exit 0");
    auto skills = load_remote_runtime_skills_status(test::key_connection());
    ASSERT_TRUE(skills) << skills.error();
    // A name in the check's "eligible" group sets only the eligible flag; the installed flag stays
    // false.
    EXPECT_EQ(*skills, (RuntimeSkillList{{"gh", "gh", {}, std::nullopt, true, false, false}}));
    EXPECT_EQ(calls(), kCheck);
  }
}

TEST_F(RemoteSkills, ACheckThatSucceedsWithoutJsonIsAnErrorAndTheListIsNotTried) {
  // The exit code decides here: the same unreadable output with a failing code would lead on to
  // the list.
  install_tool("echo 'nothing to see'; exit 0", "echo '{\"skills\":[]}'; exit 0");
  auto skills = load_remote_runtime_skills_status(test::key_connection());
  ASSERT_FALSE(skills);
  EXPECT_EQ(skills.error(), "failed to parse JSON from Tarnwick output");
  EXPECT_EQ(calls(), kCheck);
}

TEST_F(RemoteSkills, AFailedCheckFallsBackToTheListInItsOrder) {
  // The list exits with 5 and is still used, because its output is readable. Its entries stay in
  // document order, b before a, and flags that are not given are false.
  install_tool("echo 'unknown command' >&2; exit 2",
               R"(echo '{"skills":[{"name":"b","installed":true},{"name":"a","disabled":true}]}'; exit 5)");
  auto skills = load_remote_runtime_skills_status(test::key_connection());
  ASSERT_TRUE(skills) << skills.error();
  EXPECT_EQ(*skills, (RuntimeSkillList{{"b", "b", {}, std::nullopt, false, false, true},
                                       {"a", "a", {}, std::nullopt, false, true, false}}));
  EXPECT_EQ(calls(), kCheckThenList);

  // When both subcommands give nothing, this loader returns the list's error, not the check's.
  install_tool("exit 2", "exit 0");
  skills = load_remote_runtime_skills_status(test::key_connection());
  ASSERT_FALSE(skills);
  EXPECT_EQ(skills.error(), "Tarnwick command returned empty output");
}

TEST_F(RemoteSkills, TheStatusCommandReportsBothExitCodesWhenNothingIsReadable) {
  // The codes differ so that a mix-up would show: the check ran first with 127, yet the message
  // names the list's 1 first.
  install_tool("echo 'tarnwick: not found' >&2; exit 127", "echo 'no skills today'; exit 1");
  const auto& sshd = test_sshd();
  ordered_json request = {{"host", sshd.host},          {"port", sshd.port},
                          {"username", sshd.user},      {"authMethod", "password"},
                          {"password", sshd.password},  {"sshPrivateKey", nullptr},
                          {"skills", ordered_json::array({{{"id", "g"}, {"name", "gh"}}})}};
  auto answer = test::invoke("load_tarnwick_remote_skills_status", ordered_json{{"request", request}}.dump());
  EXPECT_EQ(answer.out,
            R"({"error":"remote skills commands failed. skills list exit=1; skills check exit=127"})" "\n");
  EXPECT_EQ(calls(), kCheckThenList);

  install_tool(R"(echo '{"eligible":["gh"]}'; exit 3)", "exit 0");
  // The status says installed although an entry read from the same check output has that flag
  // false, so being eligible is enough for the status to count a skill as installed.
  answer = test::invoke("load_tarnwick_remote_skills_status", ordered_json{{"request", request}}.dump());
  EXPECT_EQ(answer.out,
            R"({"ok":{"statuses":[{"id":"g","name":"gh","skillKey":"gh","status":"success","installed":true,)"
            R"("eligible":true,"disabled":false,"recommendedInstallId":null,"message":"Skill is enabled and ready."}]}})"
            "\n");
  EXPECT_EQ(calls(), kCheck);
}

TEST_F(RemoteSkills, RuntimeOnlySkillsOfTheHostAreListedButNoWorkspaceFolders) {
  install_tool(R"(echo '{"eligible":["gh","extra"]}')", "exit 0");
  // This folder is in the local scratch home. A merge with local workspace folders would add it as
  // a third status and break the size check below.
  std::filesystem::create_directories(env_.home() / ".tarnwick/workspace/skills/local-only");
  LoadRemoteTarnwickSkillsStatusRequest request;
  auto connection = test::key_connection();
  request.host = connection.host;
  request.port = connection.port;
  request.username = connection.username;
  request.auth_method = connection.auth_method;
  request.ssh_private_key = connection.ssh_private_key;
  // "GH" has to match the host's "gh" regardless of case; otherwise "gh" would also be listed as a
  // runtime-only skill and there would be three statuses.
  request.skills = {{"g", "GH", std::nullopt}};
  request.include_all_runtime_skills = true;
  auto answer = load_tarnwick_remote_skills_status_impl(request);
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->statuses.size(), 2u);
  EXPECT_EQ(answer->statuses[0].id, "g");
  // A skill that was not asked for gets an id made from a fixed prefix and its name.
  EXPECT_EQ(answer->statuses[1].id, "morvane-runtime-extra");
}

TEST_F(RemoteSkills, ASessionThatCannotSignInFailsWithItsOwnText) {
  install_tool("exit 0", "exit 0");
  auto wrong = test::key_connection();
  // The request still carries the private key, but the method alone decides how the session signs
  // in, as the password error shows.
  wrong.auth_method = "password";
  wrong.password = "not-the-password";
  auto skills = load_remote_installed_runtime_skills(wrong);
  ASSERT_FALSE(skills);
  EXPECT_EQ(skills.error(), "ssh password auth failed: Access denied for 'password'. Authentication that can continue: publickey,password");
  // Signing in failed before either subcommand could start.
  EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace studio
