// Applying a skill on this machine, as the interface calls it: the rules of
// the install action in their order (eligible, the request's installer, the
// runtime's installer, credentials only, missing tools), the configuration
// write, and the answer read back from the runtime. The runtime's installer
// runs in the real node against a package tree made by the test; missing
// tools go to a recording fake brew first on the search path.

#include "skills/apply_skill.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "config/config_test_support.hpp"
#include "harness/process.hpp"
#include "skills/skills_test_support.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::FakeAnswer;

// Fixture for applying skills on this machine. Each test has its own scratch home, so nothing
// needs clearing between tests; tests that loop over a table reset what one row would pass on to
// the next.
class LocalApply : public testing::Test {
 protected:
  // Does not exist until a test or the code under test writes it. Several tests rely on that and
  // take its absence as proof that no change was made.
  fs::path config() const { return env_.home() / ".tarnwick/tarnwick.json"; }
  // `skills check --json` answers `before` until `marker` exists, then `after`.
  void check_answers(const std::string& before, const std::string& after, const fs::path& marker) {
    // The JSON goes into files that the script prints, which spares it any shell quoting. Before
    // and after are told apart when the tool runs, so whatever creates `marker` during the test
    // switches the answer.
    test::write_file(env_.root() / "check-before.json", before);
    test::write_file(env_.root() / "check-after.json", after);
    package_.tool().answer("skills check --json",
                           {.run = "if [ -e '" + marker.string() + "' ]; then cat '" +
                                   (env_.root() / "check-after.json").string() + "'; else cat '" +
                                   (env_.root() / "check-before.json").string() + "'; fi\n"});
  }
  // For tests in which the runtime's view must stay the same however often it is asked.
  void check_answers(const std::string& both) { package_.tool().answer("skills check --json", {.out = both}); }
  // Leaves `remote` unset, which makes the skill apply to this machine. Tests fill in the install
  // id or skill key where they need one.
  ApplyTarnwickSkillRequest request(const std::string& name, const std::string& action) {
    return {.id = "row-1", .name = name, .action = action};
  }
  // Logs the call before running `body`, so even a body that just exits leaves a trace. The tests
  // can then tell a brew that was never called from one that did nothing.
  void install_brew(const std::string& body) {
    test::write_file(package_.prefix() / "bin/brew",
                     "#!/bin/sh\necho \"$* auto-update-off=${HOMEBREW_NO_AUTO_UPDATE:-}\" >> '" +
                         (env_.root() / "brew.log").string() + "'\n" + body,
                     fs::perms(0755));
  }
  // Gives an empty string if brew was never called, because the log does not exist then.
  std::string brew_log() const { return test::read_file(env_.root() / "brew.log"); }

  // Order matters: package_ and app_ are both built from env_, so it must be constructed first and
  // destroyed last.
  test::ScratchEnvironment env_;
  test::FakeRuntimePackage package_{env_};
  test::HomeApp app_{env_.home()};
};

TEST_F(LocalApply, TheRuntimesInstallerRunsThroughTheModuleAndTheSkillIsEnabled) {
  // The marker is the file in which the installer's call is recorded, so the runtime reports gh as
  // eligible as soon as the installer has run.
  check_answers(R"({"missingRequirements":[{"name":"gh","missing":{"bins":["gh"]},"install":[{"id":"brew-gh"}]}]})",
                R"({"eligible":["gh"]})", env_.root() / "installer-call.json");
  package_.write_installer("return {ok: true};");
  // The key is there to be traced: it must reach the installer with the configuration, but must
  // not show up on a command line.
  test::write_file(config(), R"({"models":{"providers":{"acme":{"apiKey":"sk-test-4711"}}}})");

  // The action has blanks and a capital letter; the answer shows it as `install`, so it is
  // normalised before it is compared and returned.
  auto answer = test::invoke("apply_tarnwick_skill", R"({"request":{"id":"g","name":"gh","action":" Install "}})");
  EXPECT_EQ(answer.out,
            R"({"ok":{"id":"g","name":"gh","skillKey":"gh","action":"install","status":"success","installed":true,)"
            R"("eligible":true,"disabled":false,"installExecuted":true,"recommendedInstallId":null,)"
            R"("message":"Skill installed and enabled."}})"
            "\n");

  const json call = json::parse(package_.installer_log());
  EXPECT_EQ(call["request"]["skillName"], "gh");
  EXPECT_EQ(call["request"]["installId"], "brew-gh");
  // In milliseconds: 480000 is eight minutes.
  EXPECT_EQ(call["request"]["timeoutMs"], 480000);
  EXPECT_EQ(call["request"]["workspaceDir"], (env_.home() / ".tarnwick/workspace").string());
  EXPECT_EQ(call["request"]["config"]["models"]["providers"]["acme"]["apiKey"], "sk-test-4711");
  // Other processes on the machine can read a command line, so the configuration with its key has
  // to travel to the installer some other way than as an argument.
  for (const auto& word : call["cmdline"].get<std::vector<std::string>>())
    EXPECT_EQ(word.find("sk-test-4711"), std::string::npos) << word;

  // Pins the whole text: two-space indentation, a final newline, and the provider settings kept
  // beside the new entry.
  EXPECT_EQ(test::read_file(config()),
            "{\n  \"models\": {\n    \"providers\": {\n      \"acme\": {\n        \"apiKey\": \"sk-test-4711\"\n"
            "      }\n    }\n  },\n  \"skills\": {\n    \"entries\": {\n      \"gh\": {\n        \"enabled\": true\n"
            "      }\n    }\n  }\n}\n");
  // A local write leaves no backup, whereas the remote one leaves one when it replaces a file.
  EXPECT_TRUE(test::files_matching(config().parent_path().string(), "tarnwick.backup-*").empty());
}

// Each row sets up a situation in which more than one rule might seem to apply, and states which
// one wins.
TEST_F(LocalApply, TheInstallRulesApplyInTheirOrder) {
  const std::string offers_installer =
      R"({"missingRequirements":[{"name":"gh","missing":{"bins":["gh"]},"install":[{"id":"brew-gh"}]}]})";
  struct Case {
    const char* label;
    std::string before, after;  // `skills check` before and after the installer ran
    std::optional<std::string> install_id;
    // Doubles as a switch: with a value the installer must have been given this id, without one
    // its log must be empty.
    std::optional<std::string> installer_got;  // absent: the installer must not run
    std::string message;
    bool executed;
  };
  // An eligible skill wins over the request's install id, so nothing runs. ` apt-gh ` is trimmed
  // and beats the runtime's brew-gh, while an install id of blanks counts as none and falls back
  // to brew-gh. An installer that ran without effect still counts as executed, and the message
  // names what is missing. Missing credentials alone do not stop the skill from being enabled.
  const Case cases[] = {
      {"eligible: nothing runs, even with an install id", R"({"eligible":["gh"]})", R"({"eligible":["gh"]})",
       "brew-gh", std::nullopt, "Skill enabled.", false},
      {"the request's install id before the runtime's", offers_installer, R"({"eligible":["gh"]})", " apt-gh ",
       "apt-gh", "Skill installed and enabled.", true},
      {"the runtime's install id", offers_installer, R"({"eligible":["gh"]})", "  ", "brew-gh",
       "Skill installed and enabled.", true},
      {"an installer that changed nothing", offers_installer, offers_installer, std::nullopt, "brew-gh",
       "Missing requirements: bins: gh", true},
      {"credentials only: enabled as it is", R"({"missingRequirements":[{"name":"gh","missing":{"env":["GH_TOKEN"]}}]})",
       R"({"missingRequirements":[{"name":"gh","missing":{"env":["GH_TOKEN"]}}]})", std::nullopt, std::nullopt,
       "Skill enabled. Please provide credentials/configuration: env: GH_TOKEN", false},
  };
  const fs::path installer_log = env_.root() / "installer-call.json";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The log is also the marker for check_answers. Left over from an earlier row, it would make
    // the first check give the `after` answer at once.
    fs::remove(installer_log);
    // Removes the answers registered for the row before, so that this row's check is the one in
    // force.
    fs::remove_all(package_.tool().state() / "cases");
    check_answers(c.before, c.after, installer_log);
    package_.write_installer("return {ok: true};");
    auto req = request("gh", "install");
    req.install_id = c.install_id;
    auto answer = apply_tarnwick_skill_impl(app_, req);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->message, c.message);
    EXPECT_EQ(answer->install_executed, c.executed);
    if (c.installer_got) {
      // Stops here when the installer did not run, because parsing the empty log in the next
      // statement would throw.
      ASSERT_FALSE(package_.installer_log().empty());
      EXPECT_EQ(json::parse(package_.installer_log())["request"]["installId"], *c.installer_got);
    } else {
      EXPECT_EQ(package_.installer_log(), "");
    }
    EXPECT_EQ(json::parse(test::read_file(config()))["skills"]["entries"]["gh"]["enabled"], true);
  }
}

TEST_F(LocalApply, ADisabledSkillThatLacksNothingIsSwitchedBackOn) {
  // Written without a blank after the colon. The fake runtime looks for `"enabled": true`, which
  // appears once the configuration has been rewritten with the flag on.
  test::write_file(config(), R"({"skills":{"entries":{"summarize":{"enabled":false}}}})");
  // As the runtime does: disabled while the configuration switches it off, eligible once it is on.
  package_.tool().answer("skills check --json",
                         {.run = "if grep -q '\"enabled\": true' '" + config().string() +
                                 "'; then echo '{\"eligible\":[\"summarize\"]}'; "
                                 "else echo '{\"disabled\":[\"summarize\"]}'; fi\n"});
  // A working installer is provided on purpose: if it were run, it would leave a log, and the test
  // checks that there is none.
  package_.write_installer("return {ok: true};");

  // Names an installer although the skill lacks nothing. Being disabled is cured by the flag
  // alone, so brew-x must not be used.
  auto answer = test::invoke("apply_tarnwick_skill",
                             R"({"request":{"id":"s","name":"summarize","action":"install","installId":"brew-x"}})");
  EXPECT_EQ(answer.out,
            R"({"ok":{"id":"s","name":"summarize","skillKey":"summarize","action":"install","status":"success",)"
            R"("installed":true,"eligible":true,"disabled":false,"installExecuted":false,"recommendedInstallId":null,)"
            R"("message":"Skill enabled."}})"
            "\n");
  EXPECT_EQ(package_.installer_log(), "");
  EXPECT_EQ(test::read_file(config()),
            "{\n  \"skills\": {\n    \"entries\": {\n      \"summarize\": {\n        \"enabled\": true\n"
            "      }\n    }\n  }\n}\n");
}

// Enabling comes after a successful install. When the installer reports a failure, the command
// stops before the write, so the configuration file is not even created.
TEST_F(LocalApply, AFailingInstallerLeavesTheSkillAsItWas) {
  check_answers(R"({"missingRequirements":[{"name":"gh","install":[{"id":"brew-gh"}]}]})");
  // The installer's own message becomes the tail of the error, after `Install failed: `.
  package_.write_installer("return {ok: false, message: 'brew exited 1'};");
  auto answer = apply_tarnwick_skill_impl(app_, request("gh", "install"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Install failed: brew exited 1");
  EXPECT_FALSE(fs::exists(config()));
}

TEST_F(LocalApply, MissingToolsAreInstalledWhenThereIsNoInstaller) {
  // The fake puts the new program beside itself: for `install uv`, `$2` is uv and the result is
  // bin/uv under the package prefix, which is the marker passed to check_answers below.
  install_brew("printf '#!/bin/sh\\n' > \"$(dirname \"$0\")/$2\"; chmod 755 \"$(dirname \"$0\")/$2\"\n");
  // Lacks a program as well as a credential. The missing program decides, so brew runs instead of
  // the skill being enabled as it is.
  check_answers(R"({"missingRequirements":[{"name":"uv-skill","missing":{"bins":["uv"],"env":["K"]}}]})",
                R"({"eligible":["uv-skill"]})", package_.prefix() / "bin/uv");
  // The name is matched without regard to case. The answer's `name` takes the runtime's spelling,
  // uv-skill, while the skill key and the configuration entry keep the request's UV-SKILL.
  auto answer = apply_tarnwick_skill_impl(app_, request("UV-SKILL", "install"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->install_executed, true);
  EXPECT_EQ(answer->name, "uv-skill");
  EXPECT_EQ(answer->skill_key, "UV-SKILL");
  EXPECT_EQ(answer->message, "Skill installed and enabled.");
  EXPECT_EQ(brew_log(), "install uv auto-update-off=1\n");
  EXPECT_EQ(json::parse(test::read_file(config()))["skills"]["entries"]["UV-SKILL"]["enabled"], true);
}

// Each row ends in an error before the configuration is touched, and the wording tells the reasons
// apart.
TEST_F(LocalApply, ASkillThatCannotBeInstalledSaysWhyAndIsNotEnabled) {
  // This brew would succeed without doing anything. It is there to log a call, and the log must
  // still be empty at the end.
  install_brew("exit 0\n");
  struct Case {
    std::string check;
    std::string error;
  };
  // Requirements are listed in a fixed order: the second row has `os` first in its JSON, but the
  // message puts `env` first. The third row names a program that is not passed on to brew, and in
  // the last the runtime lists a different skill.
  const Case cases[] = {
      {R"({"missingRequirements":[{"name":"x","missing":{}}]})",
       "Skill 'x' cannot be auto-installed: this skill does not expose an automatic installer."},
      {R"({"missingRequirements":[{"name":"x","missing":{"os":["darwin"],"env":["K"]}}]})",
       "Skill 'x' cannot be auto-installed: missing requirements: env: K; os: darwin."},
      {R"({"missingRequirements":[{"name":"x","missing":{"bins":["zz-none"]}}]})",
       "missing requirements: bins: zz-none"},
      {R"({"eligible":["y"]})", "Skill 'x' not found in Tarnwick runtime."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.check);
    fs::remove_all(package_.tool().state() / "cases");
    check_answers(c.check);
    // The blanks around the name are dropped; the errors quote it as 'x'.
    auto answer = apply_tarnwick_skill_impl(app_, request(" x ", "install"));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_FALSE(fs::exists(config()));
  }
  EXPECT_EQ(brew_log(), "");
}

// Removing a skill switches its flag off and leaves its other settings alone. Both the resulting
// text and the permissions are checked.
TEST_F(LocalApply, RemoveWritesOnlyTheFlagAndKeepsTheRest) {
  check_answers(R"({"disabled":["gh"]})");
  struct Case {
    const char* label;
    std::string before;
    // Permissions of the existing file; 0 means that there is no file and the command has to
    // create it.
    unsigned mode;
    std::string after;
  };
  // The second input is JSON5, with bare keys, single quotes and a comment. It is read, but
  // written back as plain JSON without the comment, and its `skills` list gives way to an object
  // because entries cannot be stored in a list. In the third, the skill's `apiKey`, the other
  // skill and the member `x` survive.
  const Case cases[] = {
      {"no file", "", 0, "{\n  \"skills\": {\n    \"entries\": {\n      \"gh\": {\n        \"enabled\": false\n"
                          "      }\n    }\n  }\n}\n"},
      {"skills as a list, JSON5, other members", "{a: 1, skills: ['old'], // note\n}", 0640,
       "{\n  \"a\": 1,\n  \"skills\": {\n    \"entries\": {\n      \"gh\": {\n        \"enabled\": false\n"
       "      }\n    }\n  }\n}\n"},
      {"an entry with other settings",
       R"({"skills":{"entries":{"gh":{"enabled":true,"apiKey":"k"},"other":{"enabled":true}},"x":2}})", 0600,
       "{\n  \"skills\": {\n    \"entries\": {\n      \"gh\": {\n        \"apiKey\": \"k\",\n        \"enabled\": false\n"
       "      },\n      \"other\": {\n        \"enabled\": true\n      }\n    },\n    \"x\": 2\n  }\n}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Removes the folder as well as the file, since the folder's permissions are part of what each
    // row checks.
    fs::remove_all(env_.home() / ".tarnwick");
    if (c.mode) {
      test::write_file(config(), c.before, fs::perms(c.mode));
    }
    auto req = request("GitHub", "remove");
    // The key, once trimmed, finds the runtime's entry gh although the request's name is GitHub.
    // The answer then carries gh as both name and key.
    req.skill_key = " gh ";
    auto answer = apply_tarnwick_skill_impl(app_, req);
    ASSERT_TRUE(answer) << answer.error();
    // After the status the values are installed, eligible, disabled and installExecuted. The
    // runtime lists gh as disabled, so the third is the one that is true.
    EXPECT_EQ(*answer, (ApplyTarnwickSkillResponse{"row-1", "gh", "gh", "remove", "pending", false, false, true, false,
                                                   std::nullopt, "Skill disabled."}));
    EXPECT_EQ(test::read_file(config()), c.after);
    // An existing file keeps its permissions, for example 0640. A new one can be read and written
    // by its owner alone.
    EXPECT_EQ(test::mode_of(config()), c.mode ? c.mode : 0600u);
    // A folder that was already there keeps 0755; one that the command makes itself is closed to
    // everyone but the owner.
    EXPECT_EQ(test::mode_of(config().parent_path()) & 0777, c.mode ? 0755u : 0700u);
    EXPECT_TRUE(test::files_matching(config().parent_path().string(), "tarnwick.backup-*").empty());
  }
}

// `[1]` is valid JSON but has no place for a `skills` member. The command reports that instead of
// replacing the user's content.
TEST_F(LocalApply, AConfigurationWhoseRootIsNoObjectIsLeftAsItIs) {
  check_answers(R"({"eligible":["gh"]})");
  test::write_file(config(), "[1]", fs::perms(0600));
  auto answer = test::invoke("apply_tarnwick_skill", R"({"request":{"id":"g","name":"gh","action":"remove"}})");
  EXPECT_EQ(answer.out, R"({"error":"Tarnwick config root must be an object"})" "\n");
  EXPECT_EQ(test::read_file(config()), "[1]");
}

TEST_F(LocalApply, AConfigurationFolderThatCannotBeMadeIsNamed) {
  check_answers(R"({"eligible":["gh"]})");
  // A plain file takes the folder's name, so creating the folder fails with EEXIST, which is error
  // 17 on Linux.
  test::write_file(env_.home() / ".tarnwick", "a file where the folder belongs");
  auto written = update_tarnwick_skill_enabled(app_, "gh", true);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(),
            "failed to create config directory '" + (env_.home() / ".tarnwick").string() + "': File exists (os error 17)");
  // The folder still cannot be made at this point, yet the error is about the key: the key is
  // checked before the file system is touched.
  auto blank = update_tarnwick_skill_enabled(app_, "  ", true);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "skill key is required");
}

TEST_F(LocalApply, ASkillGoneAfterTheChangeStillSucceeds) {
  // The script keeps its state in a file of its own: the first check finds gh eligible, and later
  // ones get an empty object.
  package_.tool().answer("skills check --json",
                         {.run = "if [ -e \"$FAKE_TOOL_DIR/seen\" ]; then echo '{}'; else touch \"$FAKE_TOOL_DIR/seen\"; "
                                 "echo '{\"eligible\":[\"gh\"]}'; fi\n"});
  auto answer = apply_tarnwick_skill_impl(app_, request("gh", "install"));
  ASSERT_TRUE(answer) << answer.error();
  // With no entry to read back, the answer reports the skill as pending, neither installed nor
  // eligible, and disabled. The request still succeeds because the flag has been written.
  EXPECT_EQ(*answer, (ApplyTarnwickSkillResponse{"row-1", "gh", "gh", "install", "pending", false, false, true, false,
                                                 std::nullopt,
                                                 "Skill state updated, but latest status could not be found."}));
}

// Covers both kinds of refusal: values that break a rule, and JSON that does not decode into a
// request.
TEST_F(LocalApply, RequestsAreCheckedBeforeAnythingRuns) {
  struct Case {
    const char* args;
    const char* error;
  };
  // The second row has a blank name and an unknown action and gets the error for the name, so the
  // name is checked first. An install id is checked even for `remove`, which has no installer to
  // run. The last row gives the request as a list, which must have all 6 elements; it has 5.
  const Case cases[] = {
      {R"({"id":" ","name":"gh","action":"install"})", "id is required"},
      {R"({"id":"g","name":"  ","action":"bogus"})", "name is required"},
      {R"({"id":"g","name":"gh","action":"enable"})", "action must be install or remove"},
      {R"({"id":"g","name":"gh","action":"install","installId":" --version"})",
       "skill install id must not begin with '-'"},
      {R"({"id":"g","name":"gh","action":"remove","installId":"-x"})", "skill install id must not begin with '-'"},
      {R"({"id":"g","name":"gh"})", "invalid args `request` for command `apply_tarnwick_skill`: missing field `action`"},
      {R"(["g","gh",null,"remove",null])",
       "invalid args `request` for command `apply_tarnwick_skill`: invalid length 5, expected struct "
       "ApplyTarnwickSkillRequest with 6 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto answer = test::invoke("apply_tarnwick_skill", std::string(R"({"request":)") + c.args + "}");
    EXPECT_EQ(json::parse(answer.out), (json{{"error", c.error}}));
  }
  // Three separate proofs that nothing happened: no call to the runtime's tool, no installer run
  // and no configuration file.
  EXPECT_TRUE(package_.tool().calls().empty());
  EXPECT_EQ(package_.installer_log(), "");
  EXPECT_FALSE(fs::exists(config()));
}

// The id comes from the runtime rather than the request, and the same rule applies: a leading dash
// could be read as an option by whichever tool receives it.
TEST_F(LocalApply, AnInstallIdTheRuntimeOffersAsAnOptionIsNeverRun) {
  check_answers(R"({"missingRequirements":[{"name":"gh","missing":{"bins":["gh"]},"install":[{"id":"--version"}]}]})");
  package_.write_installer("return {ok: true};");
  auto answer = apply_tarnwick_skill_impl(app_, request("gh", "install"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "skill install id must not begin with '-'");
  EXPECT_EQ(package_.installer_log(), "");
  // One check and no second: the refusal comes before any change whose result would have to be
  // read back.
  EXPECT_EQ(package_.tool().calls(), (std::vector<std::vector<std::string>>{{"skills", "check", "--json"}}));
  EXPECT_FALSE(fs::exists(config()));
}

// Each switch reads the file, changes one entry and writes the whole file. If two of them
// overlapped, the later write would drop the earlier one's entry, so all 30 entries are looked for
// afterwards.
TEST_F(LocalApply, SwitchesStartedTogetherKeepEveryChange) {
  test::write_file(config(), R"({"skills":{"entries":{"kept":{"enabled":false}}}})");
  constexpr int kSwitches = 30;
  // Sized before the threads start, so each one writes to its own element and the vector never
  // moves while they run.
  std::vector<Result<void>> answers(kSwitches);
  std::vector<std::thread> switches;
  for (int i = 0; i < kSwitches; ++i)
    switches.emplace_back([&, i] { answers[i] = update_tarnwick_skill_enabled(app_, "s" + std::to_string(i), true); });
  // Waits for all threads first; reading `answers` or the file earlier would race with them.
  for (auto& running : switches) running.join();
  for (const auto& answer : answers) EXPECT_TRUE(answer) << answer.error();
  json entries = json::parse(test::read_file(config()))["skills"]["entries"];
  // The entry that no thread touched must still be there, and still be off.
  EXPECT_EQ(entries["kept"], json({{"enabled", false}}));
  for (int i = 0; i < kSwitches; ++i) {
    SCOPED_TRACE(i);
    // A lost entry comes back as null, which fails the comparison under the number of its switch.
    EXPECT_EQ(entries.value("s" + std::to_string(i), json()), json({{"enabled", true}}));
  }
}

}  // namespace
}  // namespace studio
