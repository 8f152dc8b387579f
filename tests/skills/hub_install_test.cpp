// Installing a hub skill on this machine through the runtime's tool (the fake
// `tarnwick` first on PATH): the attempts it gets, in order, and the answer
// after the runtime's list has been read again.

#include "skills/hub_install.hpp"

#include <gtest/gtest.h>

#include "harness/fake_tarnwick.hpp"
#include "harness/process.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::vector<std::string>>;

// Goes with `installed: true`; kNotListed below goes with `installed: false`.
constexpr const char* kInstalled = "Skill installed on the selected instance. Start a new Tarnwick session if needed.";
constexpr const char* kNotListed =
    "Install command completed. Start a new Tarnwick session to refresh the skill list if needed.";

class HubInstallTest : public test::FakeTarnwickTest {
 protected:
  // Where the runtime's workspace keeps a skill's folder. Its presence matters when all attempts
  // fail on a skill that is already there.
  fs::path skills_dir() const { return env_.home() / ".tarnwick/workspace/skills"; }
};

// Runs the command as a separate program, so decoding the request and printing the answer are
// covered too. Without a display name the slug is shown.
TEST_F(HubInstallTest, ASkillAlreadyThereIsForcedThenUpdated) {
  fake_->answer("skills install s", {.err = "Skill ALREADY INSTALLED\n", .exit = 1});
  fake_->answer("skills install s --force", {.err = "cannot force\n", .exit = 1});
  fake_->answer("skills install s --update", {.out = "updated\n"});
  // An empty list does not contradict the successful update, so the skill still counts as
  // installed.
  fake_->answer("skills list --json", {.out = R"({"skills":[]})"});
  auto run = test::run_program(
      {STUDIO_INVOKE_PATH, "install_morvane_skill_for_instance", R"({"request":{"slug":"s"}})"});
  EXPECT_EQ(run.out,
            R"({"ok":{"slug":"s","displayName":"s","installed":true,"message":")" + std::string(kInstalled) + "\"}}\n");
  auto calls = fake_->calls();
  // Guards the range built in the next statement. Calls after the third are left open, since the
  // list is read again once the attempts are over.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(Calls(calls.begin(), calls.begin() + 3),
            (Calls{{"skills", "install", "s"}, {"skills", "install", "s", "--force"}, {"skills", "install", "s", "--update"}}));
}

// The further attempts are for a skill that is already there. With any other error, such as
// `network down`, `--force` and `--update` are not tried.
TEST_F(HubInstallTest, AnyOtherFirstFailureEndsTheInstall) {
  fake_->answer("skills install t", {.err = "network down\n", .exit = 1});
  // Not even the skill's folder makes up for it.
  fs::create_directories(skills_dir() / "t");
  auto answer = install_morvane_skill_impl({.slug = "t"});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "tarnwick skills install t failed (exit code: 1). network down");
  // A single call: neither a retry nor a look at the list.
  EXPECT_EQ(fake_->calls(), (Calls{{"skills", "install", "t"}}));
}

TEST_F(HubInstallTest, RefusesBlankSlugsAndSlugsThatLookLikeOptions) {
  struct Case {
    std::string slug;
    std::string error;
  };
  // Blanks are trimmed before either rule applies: a tab between blanks counts as empty, and ` -x
  // ` is refused for its dash.
  const Case cases[] = {
      {"", "skill slug is required"},
      {" \t ", "skill slug is required"},
      {" -x ", "skill slug must not begin with '-'"},
      {"--force", "skill slug must not begin with '-'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slug);
    auto answer = install_morvane_skill_impl({.slug = c.slug});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_TRUE(fake_->calls().empty());
}

TEST_F(HubInstallTest, TellsARefusalForASkillAlreadyThereByItsWording) {
  struct Case {
    const char* error;
    bool present;
  };
  // The phrase may stand anywhere in the text and in any case, as `Exists At` shows. Similar words
  // are not enough: `installed already` has the right words in the wrong order.
  const Case cases[] = {
      {"Skill already exists", true},
      {"tarnwick skills install s failed (exit code: 1). ALREADY INSTALLED", true},
      {"target Exists At /home/u/skills/s", true},
      {"", false},
      {"network down", false},
      {"already there", false},
      {"installed already", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(tarnwick_install_skill_error_is_already_present(c.error), c.present);
  }
}

TEST_F(HubInstallTest, WhenEveryAttemptFailsTheWorkspaceFolderDecides) {
  // Each attempt fails with its own text and exit code, so the error checked below can be traced
  // to the first one.
  fake_->answer("skills install s", {.err = "s already exists\n", .exit = 1});
  fake_->answer("skills install s --force", {.err = "force refused\n", .exit = 2});
  fake_->answer("skills install s --update", {.err = "update refused\n", .exit = 3});
  fake_->answer("skills list --json", {.out = R"({"skills":[]})"});

  auto without_folder = install_morvane_skill_impl({.slug = "s"});
  ASSERT_FALSE(without_folder);
  EXPECT_EQ(without_folder.error(), "tarnwick skills install s failed (exit code: 1). s already exists");

  // Same failures as before; the folder is the one thing that changed, so it must be what turns
  // the error into success.
  fs::create_directories(skills_dir() / "s");
  auto with_folder = install_morvane_skill_impl({.slug = "s"});
  ASSERT_TRUE(with_folder) << with_folder.error();
  EXPECT_TRUE(with_folder->installed);
  EXPECT_EQ(with_folder->message, kInstalled);
}

// After a successful install the list is read to find the skill's state. An entry that matches and
// is disabled is what turns the answer to not installed.
TEST_F(HubInstallTest, TheRuntimesListAfterwardsDecidesTheAnswer) {
  struct Case {
    const char* label;
    std::optional<std::string> display_name;
    test::FakeAnswer list;
    bool installed;
    const char* message;
    std::string shown_name;
  };
  // The first row matches by skill key, S against the slug s, so case does not count. The second
  // matches by display name, trimmed and again without regard to case. If the skill is not listed
  // or the list cannot be read, the successful install stands. A display name of blanks falls back
  // to the slug.
  const Case cases[] = {
      {"listed and installed", std::nullopt,
       {.out = R"({"skills":[{"name":"other","skillKey":"S","installed":true}]})"}, true, kInstalled, "s"},
      {"listed by its display name, disabled", " Nice Skill ",
       {.out = R"({"skills":[{"name":"nice skill","skillKey":"k","disabled":true}]})"}, false, kNotListed,
       "Nice Skill"},
      {"not listed", "  ", {.out = R"({"skills":[{"name":"else","installed":false}]})"}, true, kInstalled, "s"},
      {"list unreadable", std::nullopt, {.err = "boom", .exit = 1}, true, kInstalled, "s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new fake for each row, so that the first recorded call checked below belongs to this row.
    auto& fake = fresh_fake();
    fake.answer("skills install s", {.out = "done\n"});
    fake.answer("skills list --json", c.list);
    // Any call other than the two prepared ones fails, so a success cannot come from an unplanned
    // command.
    fake.answer_default({.err = "unexpected", .exit = 1});
    auto answer = install_morvane_skill_impl({.slug = " s ", .display_name = c.display_name});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->slug, "s");
    EXPECT_EQ(answer->display_name, c.shown_name);
    EXPECT_EQ(answer->installed, c.installed);
    EXPECT_EQ(answer->message, c.message);
    EXPECT_EQ(fake.calls().front(), (std::vector<std::string>{"skills", "install", "s"}));
  }
}

}  // namespace
}  // namespace studio
