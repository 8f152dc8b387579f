// Applying a skill on a remote host (the test sshd's account): the runtime's
// tool, the hub tool, npm and brew are recording fakes in ~/bin, and the
// host's configuration is the account's own ~/.tarnwick/tarnwick.json.

#include <gtest/gtest.h>

#include "config/config_test_support.hpp"
#include "harness/account_lock.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/process.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"
#include "skills/apply_skill.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::test_sshd;
using Calls = std::vector<std::vector<std::string>>;

// Answer of `skills check --json` in which gh lacks its program and the runtime offers an
// installer. Tests that use it without an install id of their own expect the id brew-gh to reach
// the hub tool.
const char* const kOffersInstaller =
    R"({"missingRequirements":[{"name":"gh","missing":{"bins":["gh"]},"install":[{"id":"brew-gh"}]}]})";

// Fixture for the tests on the sshd account. The account's home outlives a test, so what one test
// leaves there would change the next one's result. It is therefore cleared on both sides of a
// test, and TearDown still runs under the lock because members are destroyed after it.
class RemoteApply : public testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  // Paths are relative to the account's home. The list leaves out the fake `tarnwick`: that member
  // is constructed before SetUp runs, so clearing it here would take away the tool the test is
  // about to use.
  void clear() {
    for (const char* path : {".tarnwick", "bin/morvane", "bin/.fake-morvane", "bin/brew", "bin/uv", "brew.log",
                             "skill-installed"})
      test::remove_account_path(path);
  }
  // `skills check --json` on the host answers `before` until ~/skill-installed exists, then `after`.
  void check_answers(const std::string& before, const std::string& after) {
    // The choice is made on the host each time the tool runs, so a marker created halfway through
    // a test changes the next answer. The JSON sits between single quotes in the script and so
    // must not contain one.
    tarnwick_.answer("skills check --json",
                     {.run = "if [ -e \"$HOME/skill-installed\" ]; then echo '" + after + "'; else echo '" + before +
                             "'; fi\n"});
  }
  fs::path config_dir() const { return fs::path(test_sshd().home) / ".tarnwick"; }
  std::string config() const { return test::read_file(config_dir() / "tarnwick.json"); }
  // Logs in with a key. The password login is covered by the first test, which builds its own
  // `remote` object.
  ApplyTarnwickSkillRequest request(const std::string& name, const std::string& action) {
    return {.id = "row-1", .name = name, .action = action, .remote = test::key_connection()};
  }

  test::AccountLock account_;  // ~/bin and ~/.tarnwick are the account's only copies
  // Declared before app_, which is built from this environment's home.
  test::ScratchEnvironment env_;
  test::HomeApp app_{env_.home()};
  test::RemoteFakeTool tarnwick_{"tarnwick"};
};

// Follows the whole chain: the first check offers brew-gh, npm supplies the absent hub tool, the
// hub tool creates the marker, and the second check then reports gh as eligible.
TEST_F(RemoteApply, TheHubToolIsInstalledFirstAndThenInstallsTheSkill) {
  check_answers(kOffersInstaller, R"({"eligible":["gh"]})");
  test::RemoteFakeTool npm("npm");
  test::give_fake_npm_packages(npm, test_sshd().home + "/bin", {"morvane"});
  // The hub tool's answers wait beside where npm will put it; the tool itself is not there yet.
  test::RemoteFakeTool morvane("morvane");
  // Creating the marker is what makes the next check answer `eligible`. Without it the final
  // answer would still list gh among the missing requirements.
  morvane.answer("install brew-gh", {.run = "touch \"$HOME/skill-installed\"\necho 'installed gh'\n"});
  // Takes away the program but keeps the prepared answer and the record of calls, which is read at
  // the end of the test.
  morvane.remove_program();
  // Precondition: if the tool were already there, npm would have no reason to run.
  ASSERT_FALSE(fs::exists(fs::path(test_sshd().home) / "bin/morvane"));

  const auto& sshd = test_sshd();
  ordered_json remote = {{"host", sshd.host},         {"port", sshd.port},     {"username", sshd.user},
                         {"authMethod", "password"},  {"password", sshd.password}, {"sshPrivateKey", nullptr}};
  // Goes through the command's JSON rather than the C++ request, so decoding of the nested
  // connection, with its null key, is exercised too.
  ordered_json args = {{"request", {{"id", "g"}, {"name", "gh"}, {"action", "install"}, {"remote", remote}}}};
  auto answer = test::invoke("apply_tarnwick_skill", args.dump());
  EXPECT_EQ(answer.out,
            R"({"ok":{"id":"g","name":"gh","skillKey":"gh","action":"install","status":"success","installed":true,)"
            R"("eligible":true,"disabled":false,"installExecuted":true,"recommendedInstallId":null,)"
            R"("message":"Skill installed and enabled on remote host."}})"
            "\n");
  // Exact lists: a second npm run or a repeated hub install would fail here, not just an absent
  // one.
  EXPECT_EQ(npm.calls(), (Calls{{"install", "-g", "morvane"}}));
  EXPECT_EQ(morvane.calls(), (Calls{{"install", "brew-gh"}}));
  EXPECT_EQ(json::parse(config())["skills"]["entries"]["gh"]["enabled"], true);
}

TEST_F(RemoteApply, MissingToolsGoToThePackageManagerAndTheWriteLeavesOneBackup) {
  // The entry has no `install` list, so there is no installer id to run and the missing program uv
  // is handed to brew.
  check_answers(R"({"missingRequirements":[{"name":"uv-skill","missing":{"bins":["uv"]}}]})",
                R"({"eligible":["uv-skill"]})");
  test::write_account_file("bin/brew",
                           "#!/bin/sh\necho \"$* auto-update-off=${HOMEBREW_NO_AUTO_UPDATE:-}\" >> \"$HOME/brew.log\"\n"
                           "printf '#!/bin/sh\\n' > \"$HOME/bin/$2\"; chmod 755 \"$HOME/bin/$2\"; "
                           "touch \"$HOME/skill-installed\"\n",
                           0755);
  test::write_account_file(".tarnwick/tarnwick.json", "{\n  \"models\": {}\n}\n", 0600);

  auto answer = apply_tarnwick_skill_impl(app_, request("uv-skill", "install"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->install_executed);
  EXPECT_EQ(answer->message, "Skill installed and enabled on remote host.");
  EXPECT_EQ(test::read_file(test_sshd().home + "/brew.log"), "install uv auto-update-off=1\n");
  // Compared as parsed JSON, so layout does not matter, but the existing `models` member must
  // survive the write.
  EXPECT_EQ(json::parse(config()),
            json::parse(R"({"models":{},"skills":{"entries":{"uv-skill":{"enabled":true}}}})"));
  auto backups = test::files_matching(config_dir().string(), "tarnwick.backup-*.json");
  ASSERT_EQ(backups.size(), 1u);
  // The backup holds the text from before the change, byte for byte.
  EXPECT_EQ(test::read_file(backups[0]), "{\n  \"models\": {}\n}\n");
}

// Here `env` is all that is missing. On this machine the same situation enables the skill and asks
// for the credentials; on a remote host it is refused, with no write and no backup.
TEST_F(RemoteApply, ASkillWaitingForCredentialsCannotBeInstalledRemotely) {
  check_answers(R"({"missingRequirements":[{"name":"k","missing":{"env":["K_TOKEN"]}}]})",
                R"({"eligible":["k"]})");
  test::write_account_file(".tarnwick/tarnwick.json", "{\"a\": 1}\n", 0600);
  auto answer = apply_tarnwick_skill_impl(app_, request("k", "install"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Skill 'k' cannot be auto-installed remotely.");
  // Compares raw text, so even a rewrite with the same content in another layout would be noticed.
  EXPECT_EQ(config(), "{\"a\": 1}\n");
  EXPECT_TRUE(test::files_matching(config_dir().string(), "tarnwick.backup-*").empty());
}

TEST_F(RemoteApply, ADisabledSkillThatLacksNothingIsSwitchedBackOn) {
  test::write_account_file(".tarnwick/tarnwick.json", R"({"skills":{"entries":{"summarize":{"enabled":false}}}})",
                           0600);
  // The runtime's answer follows the configuration itself. The starting file has
  // `"enabled":false`, so grep finds nothing and the skill is reported as disabled. The written
  // file must contain `"enabled": true`, with the blank after the colon, for the second check to
  // say eligible.
  tarnwick_.answer("skills check --json",
                   {.run = "if grep -q '\"enabled\": true' \"$HOME/.tarnwick/tarnwick.json\"; "
                           "then echo '{\"eligible\":[\"summarize\"]}'; else echo '{\"disabled\":[\"summarize\"]}'; fi\n"});
  // Put in place so that an unwanted hub call would be recorded; the test expects none.
  test::RemoteFakeTool morvane("morvane");

  auto answer = apply_tarnwick_skill_impl(app_, request("summarize", "install"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_FALSE(answer->install_executed);
  EXPECT_TRUE(answer->installed);
  EXPECT_FALSE(answer->disabled);
  EXPECT_EQ(answer->message, "Skill enabled on remote host.");
  EXPECT_TRUE(morvane.calls().empty());
  EXPECT_EQ(json::parse(config())["skills"]["entries"]["summarize"]["enabled"], true);
}

TEST_F(RemoteApply, RemoveAndTheOtherAnswers) {
  test::RemoteFakeTool morvane("morvane");
  morvane.answer("install brew-gh", {.out = "nothing to do\n"});
  // The id contains a single quote. If it were not quoted properly for the host's shell, it would
  // not arrive as the one argument this answer is registered for.
  morvane.answer("install 'quoted", {.err = "no such skill\n", .exit = 2});
  struct Case {
    const char* label;
    std::string check;
    std::string action;
    // With nullopt the id comes from the runtime's `install` list, if the answer has one.
    std::optional<std::string> install_id;
    std::string outcome;  // the message, or the error
    bool ok;
  };
  // The id ` --version` starts with a blank, yet it is refused like `--version`: the blank does
  // not hide the dash. The last row shows that an id offered by the runtime is held to the same
  // rule as one from the request.
  const Case cases[] = {
      {"remove", R"({"eligible":["gh"]})", "remove", std::nullopt, "Skill disabled on remote host.", true},
      {"eligible", R"({"eligible":["gh"]})", "install", std::nullopt, "Skill enabled on remote host.", true},
      {"an installer that changed nothing", kOffersInstaller, "install", std::nullopt,
       "Missing requirements: bins: gh", true},
      {"a failing hub install", kOffersInstaller, "install", "'quoted",
       "remote skill install failed (exit code: 2). no such skill", false},
      {"not on the host", R"({"eligible":["other"]})", "install", std::nullopt,
       "Skill 'gh' not found in remote Tarnwick runtime.", false},
      {"the request's install id read as an option", kOffersInstaller, "install", " --version",
       "skill install id must not begin with '-'", false},
      {"the runtime's install id read as an option",
       R"({"missingRequirements":[{"name":"gh","missing":{"bins":["gh"]},"install":[{"id":"--version"}]}]})",
       "install", std::nullopt, "skill install id must not begin with '-'", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Drops the previous row's answers. The recorded hub calls are kept, since the check after the
    // loop covers all rows together.
    tarnwick_.clear_cases();
    check_answers(c.check, c.check);
    auto req = request("gh", c.action);
    req.install_id = c.install_id;
    auto answer = apply_tarnwick_skill_impl(app_, req);
    if (c.ok) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(answer->message, c.outcome);
      // Expected flag follows the action: false after `remove`, true after `install`, even when
      // the installer left requirements missing.
      EXPECT_EQ(json::parse(config())["skills"]["entries"]["gh"]["enabled"], c.action == "install");
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), c.outcome);
    }
  }
  // Two rows get as far as the hub tool: brew-gh, which changes nothing, and the quoted id, which
  // fails. Neither option-like id arrives here.
  EXPECT_EQ(morvane.calls(), (Calls{{"install", "brew-gh"}, {"install", "'quoted"}}));
}

}  // namespace
}  // namespace studio
