// The runtime's skill lists as this machine reads them: the two documents of
// the runtime's tool, the lookup every consumer uses, the workspace's skill
// folders, and the local loaders with the fake tool.

#include "skills/runtime_skills.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/text.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::FakeAnswer;

// Checks the way from the tool's output to a usable skill list: one parser for each of the two
// documents, the lookup by key or name, the merge with workspace folders, and the loaders that
// combine these with a run of the tool. The parser and lookup tests need no files or processes,
// while the LocalSkills tests work in a scratch home with a fake tool. Expected entries are built
// by entry(), whose defaults mean nothing missing and no flag set, or compared as text through
// describe().
RuntimeSkillEntry entry(std::string name, std::string key, std::vector<std::string> missing = {},
                        std::optional<std::string> install = std::nullopt, bool eligible = false,
                        bool disabled = false, bool installed = false) {
  return {std::move(name), std::move(key), std::move(missing), std::move(install), eligible, disabled, installed};
}

// Prints one line per skill, where a capital letter marks a flag that is set:
// "gh|github|brew-gh|EdI|" is eligible, not disabled and installed. Each missing string has its
// own brackets, so one string naming two tools differs from two strings.
std::string describe(const RuntimeSkillList& skills) {
  std::string text;
  for (const auto& s : skills) {
    text += s.name + "|" + s.skill_key + "|" + s.recommended_install_id.value_or("-") + "|" +
            (s.eligible ? "E" : "e") + (s.disabled ? "D" : "d") + (s.installed ? "I" : "i") + "|";
    for (const auto& m : s.missing) text += "[" + m + "]";
    text += "\n";
  }
  return text;
}

// Lets a test compare contents without depending on the parser's order. The comparison is by
// bytes, so "TWIN" sorts before "creds". The list is taken by value and the caller's stays as it
// was.
RuntimeSkillList sorted_by_name(RuntimeSkillList skills) {
  std::ranges::sort(skills, {}, &RuntimeSkillEntry::name);
  return skills;
}

TEST(ParseRuntimeSkills, ReadsTheListInItsOrderSkippingWhatHasNoName) {
  const json document = json::parse(R"({"skills": [
    {"name": " gh ", "skillKey": " github ", "eligible": true, "installed": true,
     "install": [{"id": " brew-gh "}, {"id": "other"}]},
    {"skillKey": "nameless"},
    {"name": "   ", "eligible": true},
    {"name": "blank-key", "skillKey": "  ", "eligible": "true", "disabled": 1},
    {"name": "twice", "disabled": true},
    {"name": "twice"},
    "not an object",
    {"name": "first-id-blank", "install": [{"id": "  "}, {"id": "second"}]},
    {"name": "id-not-text", "install": [{"id": 7}]},
    {"name": "needs", "missing": {"env": ["TOKEN", " ", 3], "os": [], "bins": ["jq", " rg "], "other": ["x"]}},
    {"name": "missing-not-object", "missing": ["bins"], "install": "brew-x"}
  ]})");
  // Names, keys and ids are trimmed, and a blank key falls back to the name. Flags count only as
  // real booleans, so "true" and 1 are both false. Only the first install item is looked at: a
  // blank id there does not lead on to "second". Under "missing", blank or non-text items, empty
  // groups and the unknown group "other" vanish, and bins come before env although the document
  // has env first. Both entries named "twice" are kept.
  EXPECT_EQ(describe(parse_runtime_skills(document)),
            "gh|github|brew-gh|EdI|\n"
            "blank-key|blank-key|-|edi|\n"
            "twice|twice|-|eDi|\n"
            "twice|twice|-|edi|\n"
            "first-id-blank|first-id-blank|-|edi|\n"
            "id-not-text|id-not-text|-|edi|\n"
            "needs|needs|-|edi|[bins: jq, rg][env: TOKEN]\n"
            "missing-not-object|missing-not-object|-|edi|\n");
}

TEST(ParseRuntimeSkills, DocumentsOfAnotherShapeGiveNoSkills) {
  // A wrong shape is not an error for either parser; even a bare array of skills gives an empty
  // list.
  for (const char* text : {R"({})", R"({"skills": {"name": "gh"}})", R"([{"name": "gh"}])", R"("skills")"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(parse_runtime_skills(json::parse(text)).empty());
    EXPECT_TRUE(parse_runtime_skills_from_check(json::parse(text)).empty());
  }
}

TEST(ParseRuntimeSkillsFromCheck, OneEntryPerNameTheLastGroupDeciding) {
  const json document = json::parse(R"({
    "eligible": ["GH", " ready ", "  ", 5, "Twin"],
    "disabled": ["off"],
    "blocked": ["walled", "TWIN"],
    "missingRequirements": [
      {"name": "gh", "missing": {"bins": ["gh"], "env": ["GH_TOKEN"]}, "install": [{"id": "brew-gh"}]},
      {"name": "  ", "missing": {"bins": ["x"]}},
      {"missing": {"bins": ["y"]}},
      "loose",
      {"name": "creds", "missing": {"config": ["api.key"]}, "install": []}
    ]})");
  // Names are matched without regard to case, and a later group replaces the whole earlier entry,
  // spelling included. "GH" starts as eligible and ends as "gh" with missing requirements; "Twin"
  // is eligible until "TWIN" in the blocked group makes it disabled. Unlike the list parser, this
  // one leaves no duplicates.
  auto skills = parse_runtime_skills_from_check(document);
  EXPECT_EQ(describe(sorted_by_name(skills)),
            "TWIN|TWIN|-|eDi|[blocked: allowlist]\n"
            "creds|creds|-|edi|[config: api.key]\n"
            "gh|gh|brew-gh|edi|[bins: gh][env: GH_TOKEN]\n"
            "off|off|-|eDi|\n"
            "ready|ready|-|Edi|\n"
            "walled|walled|-|eDi|[blocked: allowlist]\n");
}

TEST(FindRuntimeSkill, MatchesKeyOrNameIgnoringAsciiCaseOnly) {
  const RuntimeSkillList skills = {entry("GitHub", "gh"), entry("weather", "Wetter"), entry("Été", "ete"),
                                   entry("second-gh", "GH")};
  struct Case {
    const char* key;
    const char* name;
    int found;  // index, or -1
  };
  // Blank arguments match nothing, and others are trimmed first. "GH" fits the entries at 0 and 3
  // and "weather" the one at 1; the earliest entry wins, which gives 0. "été" misses "Été" because
  // only ASCII letters are folded.
  const Case cases[] = {
      {"  ", "", -1},          {" Gh ", "", 0},         {"", " github ", 0},   {"nothing", "WEATHER", 1},
      {"wetter", "nothing", 1}, {"", "été", -1},         {"", "Été", 2},       {"GH", "weather", 0},
      {"nothing", "nothing", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " / " + c.name);
    const auto* found = find_runtime_skill(skills, c.key, c.name);
    // The result points into the list that was passed in, so subtracting its start gives the
    // index; the pointer is good only as long as that list is.
    EXPECT_EQ(found ? static_cast<int>(found - skills.data()) : -1, c.found);
  }
}

class LocalSkills : public test::FakeTarnwickTest {
 protected:
  // Only builds the path. The folder is missing until a test creates it, which the test without a
  // skills folder relies on.
  fs::path workspace_skills() { return env_.home() / ".tarnwick/workspace/skills"; }
};

TEST_F(LocalSkills, WorkspaceFoldersTheRuntimeDoesNotReportComeLast) {
  const fs::path skills = workspace_skills();
  // Expected to be left out are the hidden folder, the blank name, and "GH", which equals the key
  // of the reported entry apart from case.
  for (const char* folder : {"fresh", ".hidden", "GH", "Fresh", "   "}) fs::create_directories(skills / folder);
  test::write_file(skills / "plain-file", "x");
  fs::create_directories(env_.root() / "elsewhere");
  fs::create_directory_symlink(env_.root() / "elsewhere", skills / "linked");

  auto merged = merge_local_workspace_skill_dirs_into_runtime_skills({entry("GitHub", "gh")});
  // Stops the test before merged[0] and begin() + 1 are used on an empty list.
  ASSERT_GE(merged.size(), 1u);
  EXPECT_EQ(merged[0], entry("GitHub", "gh"));
  // Listing order is the file system's: of "fresh" and "Fresh" only the one
  // listed first is added; the link to a folder counts as a folder.
  RuntimeSkillList added(merged.begin() + 1, merged.end());
  std::vector<std::string> names;
  for (const auto& s : added) {
    // An added folder serves as both name and key, and counts as eligible and installed.
    EXPECT_EQ(s, entry(s.name, s.name, {}, std::nullopt, true, false, true));
    names.push_back(ascii_lowercase(s.name));
  }
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"fresh", "linked"}));
}

TEST_F(LocalSkills, NoSkillsFolderOrNoHomeLeavesTheListAsItWas) {
  const RuntimeSkillList skills = {entry("gh", "gh")};
  EXPECT_EQ(merge_local_workspace_skill_dirs_into_runtime_skills(skills), skills);
  // With a folder now in place, the unchanged list below can only be due to the missing HOME.
  fs::create_directories(workspace_skills() / "other");
  env_.set("HOME", std::nullopt);
  EXPECT_EQ(merge_local_workspace_skill_dirs_into_runtime_skills(skills), skills);
}

TEST_F(LocalSkills, AWorkspaceSetInTheConfigurationIsTheOneRead) {
  const fs::path custom = env_.root() / "custom-workspace";
  fs::create_directories(custom / "skills/from-config");
  // A decoy in the default place: if it were read too, the size check below would fail.
  fs::create_directories(workspace_skills() / "from-default");
  // The file uses unquoted keys and single quotes, so a strict JSON reader would reject it, and
  // the blanks around the path have to be trimmed.
  test::write_file(env_.home() / ".tarnwick/tarnwick.json",
                   "{agents: {defaults: {workspace: ' " + custom.string() + " '}}}\n");
  auto merged = merge_local_workspace_skill_dirs_into_runtime_skills({});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].name, "from-config");
}

TEST_F(LocalSkills, LoadersRunTheirSubcommandAndPassErrorsOnUnchanged) {
  fake_->answer("skills check --json", {.out = "warming up\n{\"eligible\": [\"gh\"]}\n"});
  fake_->answer("skills list --json", {.out = "no json here\n"});
  auto check = load_runtime_skills_status(false);
  ASSERT_TRUE(check) << check.error();
  EXPECT_EQ(*check, (RuntimeSkillList{entry("gh", "gh", {}, std::nullopt, true)}));
  auto list = load_runtime_skills_status_from_list(false);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), "failed to parse JSON from Tarnwick output");

  // A fresh fake starts a new call log, so the last check proves that this loader does not go on
  // to the list after a failed check.
  fresh_fake().answer("skills check --json", {.err = "boom\n", .exit = 2});
  check = load_runtime_skills_status(false);
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error(), "tarnwick skills check --json failed (exit code: 2). boom");
  EXPECT_EQ(fake_->calls(), (std::vector<std::vector<std::string>>{{"skills", "check", "--json"}}));
}

TEST_F(LocalSkills, InstalledSkillsTryListThenCheckAndAddTheWorkspaceFolders) {
  // The order is list, then check, the reverse of the remote status loader. The list fails here
  // without output, which is what brings the check into play.
  fake_->answer("skills list --json", {.exit = 1});
  fake_->answer("skills check --json", {.out = R"({"disabled": ["gh"]})"});
  fs::create_directories(workspace_skills() / "mine");
  auto skills = load_local_installed_runtime_skills();
  ASSERT_TRUE(skills) << skills.error();
  // The runtime's own entries come first, then the folder it did not report.
  EXPECT_EQ(*skills, (RuntimeSkillList{entry("gh", "gh", {}, std::nullopt, false, true),
                                       entry("mine", "mine", {}, std::nullopt, true, false, true)}));
  EXPECT_EQ(fake_->calls(),
            (std::vector<std::vector<std::string>>{{"skills", "list", "--json"}, {"skills", "check", "--json"}}));
}

}  // namespace
}  // namespace studio
