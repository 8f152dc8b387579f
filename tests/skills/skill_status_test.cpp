// Skill status as the interface shows it: the derivation table, the message
// of each state, runtime-only items and their ids, and the local command
// through studio-invoke with the fake runtime tool.

#include "skills/skill_status.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "config/config_test_support.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::invoke;

// Turns hand-made skill entries and canned tool answers into statuses and checks each stage: the
// waiting test on the missing list, the status and message of an entry, the ids, and the items for
// skills that were not asked for. The helper skill builds entries whose first two fields are the
// same name. The later tests send a JSON request through invoke while the fake tool answers; its
// answers must be registered before the call, and fake_->calls() afterwards shows which commands
// ran and in which order.
RuntimeSkillEntry skill(std::string name, std::vector<std::string> missing, bool eligible, bool disabled,
                        bool installed, std::optional<std::string> install = std::nullopt) {
  RuntimeSkillEntry entry{name, name, std::move(missing), std::move(install), eligible, disabled, installed};
  return entry;
}

TEST(DeriveSkillStatus, FollowsTheTableOfFlagsAndWaiting) {
  // A row that does not wait still has a missing tool, so the missing list is never empty here and
  // its kind decides. For example, an installed, enabled skill that lacks bins: jq is still a
  // success.
  const std::vector<std::string> waiting{"env: TOKEN"};
  const std::vector<std::string> needs_tool{"bins: jq"};
  struct Case {
    bool installed, disabled, eligible, waits;
    const char* status;
    bool installed_flag;
  };
  // The two disabled rows are pending although both are eligible, and the rows that wait are
  // pending too; of the rest, installed or eligible gives success. The last column can differ from
  // the entry's own flag: an enabled skill that is not installed is shown as installed once it is
  // eligible or waits for credentials.
  const Case cases[] = {
      {true, true, true, false, "pending", true},     {true, false, false, false, "success", true},
      {true, false, true, true, "pending", true},     {false, true, true, false, "pending", false},
      {false, false, true, false, "success", true},   {false, false, true, true, "pending", true},
      {false, false, false, true, "pending", true},   {false, false, false, false, "pending", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "installed " << c.installed << " disabled " << c.disabled << " eligible "
                                    << c.eligible << " waiting " << c.waits);
    auto derived = derive_skill_status(skill("s", c.waits ? waiting : needs_tool, c.eligible, c.disabled, c.installed));
    EXPECT_EQ(derived.status, c.status);
    EXPECT_EQ(derived.installed, c.installed_flag);
  }
}

TEST(IsSkillWaitingForCredentialsOnly, OnlyEnvAndConfigCount) {
  struct Case {
    std::vector<std::string> missing;
    bool waiting;
  };
  // The kind is the part before the colon, trimmed and compared without case, and a bare env
  // counts too. bins, anybins and os spoil the result because credentials alone would not be
  // enough, while blocked neither spoils it nor counts by itself: with env the result is true,
  // alone it is false.
  const Case cases[] = {
      {{}, false},
      {{"env: TOKEN"}, true},
      {{" CONFIG : api.key", "Env:X"}, true},
      {{"env: TOKEN", "bins: jq"}, false},
      {{"env: TOKEN", "ANYBINS: rg"}, false},
      {{"env: TOKEN", "os: darwin"}, false},
      {{"env: TOKEN", "blocked: allowlist"}, true},
      {{"blocked: allowlist"}, false},
      {{"env"}, true},
      {{" : x", "weird: y"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.missing));
    EXPECT_EQ(is_skill_waiting_for_credentials_only(c.missing), c.waiting);
  }
}

TEST(SkillStatusMessage, TheFirstRuleThatAppliesSpeaks) {
  struct Case {
    RuntimeSkillEntry entry;
    const char* message;
  };
  // Order matters where several rules fit. Entry a is disabled as well, yet the credentials
  // message comes first; entry c is disabled and blocked, and the disabled message wins over the
  // missing list. Entry e needs a tool besides env, so it gets the general message with its items
  // joined by semicolons, and f has nothing to list.
  const Case cases[] = {
      {skill("a", {"env: A", "config: b.c"}, false, true, true),
       "Skill requires credentials/configuration: env: A; config: b.c"},
      {skill("b", {}, true, true, true), "Skill is currently disabled."},
      {skill("c", {"blocked: allowlist"}, false, true, false), "Skill is currently disabled."},
      {skill("d", {}, true, false, false), "Skill is enabled and ready."},
      {skill("e", {"bins: jq", "env: K"}, false, false, false), "Missing requirements: bins: jq; env: K"},
      {skill("f", {}, false, false, false), "Skill requirements are not satisfied yet."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry.name);
    EXPECT_EQ(skill_status_message(c.entry), c.message);
  }
}

TEST(RuntimeOnlySkillId, SlugOfTheKeyOrItsHash) {
  struct Case {
    const char* key;
    const char* id;
  };
  // ASCII letters become lower case and each character that is no ASCII letter or digit becomes
  // one dash, then the dashes at both ends go. 'Foo  Bar!' turns into foo--bar- and loses the last
  // dash; in 'Été 2' the é and the space give one dash each, so characters are counted, not bytes.
  // A key that leaves nothing gets k and sixteen hex digits.
  const Case cases[] = {
      {"Foo  Bar!", "morvane-runtime-foo--bar"},
      {"--gh--", "morvane-runtime-gh"},
      {"Été 2", "morvane-runtime-t--2"},
      {"日本", "morvane-runtime-kdcce7340c368f80b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(runtime_only_skill_id(c.key), c.id);
  }
  // Keys without a letter or digit differ by their hash.
  EXPECT_NE(runtime_only_skill_id("!"), runtime_only_skill_id("?"));
}

TEST(AppendRuntimeOnlySkillStatuses, OnePerKeySkippingWhatWasAskedFor) {
  // Five entries leave two items. ASKED matches asked without case, blank-id is skipped although
  // its request has a blank id, and Twin and twin are one key, of which the first is kept, hence
  // the disabled state below.
  const RuntimeSkillList skills = {
      skill("asked", {}, true, false, false),    skill("blank-id", {}, true, false, false),
      skill("Twin", {}, false, true, false),     skill("twin", {}, true, false, false),
      skill("creds", {"env: K"}, false, false, false),
  };
  std::vector<TarnwickSkillStatusItem> statuses;
  append_runtime_only_tarnwick_skill_statuses(
      statuses, {{"1", "ASKED", std::nullopt}, {" ", "blank-id", std::nullopt}, {"3", "nobody", std::nullopt}},
      skills);
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0], (TarnwickSkillStatusItem{"morvane-runtime-twin", "Twin", "Twin", "pending", false, false,
                                                  true, std::nullopt, "Skill is currently disabled."}));
  // The entry says not installed, but a skill that only waits for credentials is shown as
  // installed.
  EXPECT_EQ(statuses[1],
            (TarnwickSkillStatusItem{"morvane-runtime-creds", "creds", "creds", "pending", true, false, false,
                                     std::nullopt, "Skill requires credentials/configuration: env: K"}));
}

using LocalSkillsStatusCommand = test::FakeTarnwickTest;

TEST_F(LocalSkillsStatusCommand, AFailedCheckFallsBackToTheList) {
  fake_->answer("skills check --json", {.exit = 1});
  fake_->answer("skills list --json",
                {.out = R"({"skills":[{"name":"gh","installed":true,"missing":{"env":["GH_TOKEN"]}},{"name":"  "}]})"});
  // GH finds gh without case and the answer uses the runtime's spelling, nope gets an item saying
  // it was not found, and the lookup with a blank id gives no item.
  auto answer = invoke("load_tarnwick_skills_status",
                       R"({"request":{"skills":[{"id":"g","name":"GH"},{"id":"n","name":"nope"},{"id":" ","name":"gh"}]}})");
  EXPECT_EQ(answer.out,
            R"({"ok":{"statuses":[{"id":"g","name":"gh","skillKey":"gh","status":"pending","installed":true,)"
            R"("eligible":false,"disabled":false,"recommendedInstallId":null,)"
            R"("message":"Skill requires credentials/configuration: env: GH_TOKEN"},)"
            R"({"id":"n","name":"nope","skillKey":"nope","status":"pending","installed":false,"eligible":false,)"
            R"("disabled":true,"recommendedInstallId":null,"message":"Skill not found in this Tarnwick runtime."}]}})"
            "\n");
  EXPECT_EQ(answer.status, 0);
  EXPECT_EQ(fake_->calls(),
            (std::vector<std::vector<std::string>>{{"skills", "check", "--json"}, {"skills", "list", "--json"}}));
}

TEST_F(LocalSkillsStatusCommand, AllRuntimeSkillsAddRuntimeOnlyItemsThenWorkspaceFolders) {
  fake_->answer("skills check --json", {.out = "{\"eligible\":[\"Foo  Bar!\",\"日本\"]}\n"});
  fs::create_directories(env_.home() / ".tarnwick/workspace/skills/local-one");
  auto answer = invoke("load_tarnwick_skills_status", R"({"request":{"skills":[],"includeAllRuntimeSkills":true}})");
  ASSERT_EQ(answer.status, 0) << answer.out;
  const auto statuses = json::parse(answer.out)["ok"]["statuses"];
  ASSERT_EQ(statuses.size(), 3u);
  // The order of the two runtime items is left open, so their ids are sorted; the workspace folder
  // has to come after them.
  std::vector<std::string> first_two{statuses[0]["id"], statuses[1]["id"]};
  std::ranges::sort(first_two);
  EXPECT_EQ(first_two, (std::vector<std::string>{"morvane-runtime-foo--bar", "morvane-runtime-kdcce7340c368f80b"}));
  EXPECT_EQ(statuses[2]["id"], "morvane-runtime-local-one");
  for (const auto& item : statuses) {
    SCOPED_TRACE(item.dump());
    EXPECT_EQ(item["status"], "success");
    EXPECT_EQ(item["installed"], true);
    EXPECT_EQ(item["eligible"], true);
    EXPECT_EQ(item["disabled"], false);
    EXPECT_EQ(item["message"], "Skill is enabled and ready.");
  }
}

TEST_F(LocalSkillsStatusCommand, WhenEveryLoadFailsTheLastOnesErrorIsTheAnswer) {
  // Preparing the runtime succeeds (the tool reports a reachable gateway);
  // the skill subcommands fail every time.
  fake_->answer("skills check --json", {.err = "check broke\n", .exit = 3});
  // Different exit codes and texts tell the two failures apart: the answer must carry code 4 from
  // the list, not code 3 from the check.
  fake_->answer("skills list --json", {.err = "list broke\n", .exit = 4});
  fake_->answer("status --all --json", {.out = R"({"gateway":{"reachable":true}})"});
  fake_->answer("gateway status", {.out = "running\n"});
  fake_->answer_default({});
  auto answer = invoke("load_tarnwick_skills_status", R"({"request":{"skills":[{"id":"g","name":"gh"}]}})");
  EXPECT_EQ(answer.out, R"({"error":"tarnwick skills list --json failed (exit code: 4). list broke"})" "\n");
  std::vector<std::vector<std::string>> skill_calls;
  // Commands outside the skills group are logged too, so only the skills calls are kept. They show
  // the check and list pair tried twice.
  for (const auto& call : fake_->calls())
    if (call.size() > 0 && call[0] == "skills") skill_calls.push_back(call);
  EXPECT_EQ(skill_calls, (std::vector<std::vector<std::string>>{{"skills", "check", "--json"},
                                                                {"skills", "list", "--json"},
                                                                {"skills", "check", "--json"},
                                                                {"skills", "list", "--json"}}));
  // The test does not write this file itself, so its presence shows that the runtime was prepared.
  EXPECT_TRUE(fs::exists(env_.home() / ".tarnwick/tarnwick.json"));
}

TEST_F(LocalSkillsStatusCommand, RequestsThatDoNotDecodeAreRefusedBeforeAnyRun) {
  struct Case {
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {R"({"request":{}})", "missing field `skills`"},
      {R"({"request":{"skills":[{"id":"g"}]}})", "missing field `name`"},
      {R"({"request":{"skills":[],"includeAllRuntimeSkills":"yes"}})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"request":{"skills":[7]}})", "invalid type: integer `7`, expected struct TarnwickSkillLookupItem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto answer = invoke("load_tarnwick_skills_status", c.args);
    EXPECT_EQ(json::parse(answer.out),
              (json{{"error", std::string("invalid args `request` for command `load_tarnwick_skills_status`: ") +
                                  c.error}}));
  }
  EXPECT_TRUE(fake_->calls().empty());
}

}  // namespace
}  // namespace studio
