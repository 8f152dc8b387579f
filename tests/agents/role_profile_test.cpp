// The role profile read from the workspace's markdown files: the key-line and
// section rules, the AGENTS.md fallback, the local command as the interface
// receives it, and the pieces of the remote read (the workspace as a shell
// word, the files cut out of the script's output).

#include "agents/role_profile.hpp"

#include <gtest/gtest.h>

#include "config/config_test_support.hpp"
#include "harness/process.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::invoke;
using test::write_file;
using Text = std::optional<std::string>;

// A key line is a known key followed directly by a colon, in either width, with a value after it;
// the keys include Chinese ones.
TEST(RoleProfileIdentity, KeyLinesGiveNameAndTitle) {
  struct Case {
    const char* label;
    const char* identity;
    Text name;
    Text title;
  };
  // An empty value doesn't end the search: "Name:" is passed over and the Identity line below it
  // gives Pilot. Only the first colon splits, so "Lead: operations" stays whole. A dash before the
  // key, a longer word such as Names, or a blank before the colon means the line isn't a key line.
  const Case cases[] = {
      {"plain and full-width colons", "# Identity\nName: Pilot\nRole\uFF1ANavigator\n", "Pilot", "Navigator"},
      {"Chinese keys", "\u540D\u5B57\uFF1A\u52A9\u624B\n\u89D2\u8272: \u8FD0\u7EF4\n", "\u52A9\u624B", "\u8FD0\u7EF4"},
      {"a list item is no key line", "- Name: Pilot\n", std::nullopt, std::nullopt},
      {"an empty value passes the line over", "Name:\nIdentity:   Pilot  \r\n", "Pilot", std::nullopt},
      {"split at the first colon", "Title: Lead: operations\n", std::nullopt, "Lead: operations"},
      {"keys in any case, lines padded", "  NAME: Pilot\n\tESSENCE:  a helper \n", "Pilot", "a helper"},
      {"the first line that gives a value wins", "Role: second mate\nTitle: captain\n", std::nullopt, "second mate"},
      {"the key must end at the colon", "Names: a\nName : b\nRoles: c\n", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Only the identity text is handed in, so what is found can't come from the other two files.
    auto profile = build_role_profile_from_markdown("/ws", c.identity, std::nullopt, std::nullopt);
    EXPECT_EQ(profile.name, c.name);
    EXPECT_EQ(profile.title, c.title);
    // With no other file, found is true exactly when one of the two values is.
    EXPECT_EQ(profile.found, c.name || c.title);
  }
}

// A section runs from a matching heading to the next heading of whatever level, and its body is
// trimmed at both ends.
TEST(RoleProfileSoul, SectionsGiveTraitsAndResponsibilities) {
  struct Case {
    const char* label;
    const char* soul;
    Text traits;
    Text responsibilities;
  };
  // Boundaries go before core truths in the result, joined by an empty line, although the file has
  // them the other way round. Matching is by containment and without regard to case: "Milestones"
  // contains "tone", so its body becomes the traits and the real Tone section is never used. A
  // matching heading with an empty body also ends the search, so the Style section after the empty
  // Vibe isn't tried.
  const Case cases[] = {
      {"boundaries first, whatever the file's order",
       "# Soul\n## Core Truths\nBe honest.\n\n## Boundaries\nNo prod deploys.\n", std::nullopt,
       "No prod deploys.\n\nBe honest."},
      {"only one group", "## \u539F\u5219\nKeep it small.\n", std::nullopt, "Keep it small."},
      {"a heading that merely contains a key", "## Milestones\nship v2\n## Tone\nwarm\n", "ship v2", std::nullopt},
      {"an empty body ends the search", "## Vibe\n\n   \n## Style\nterse\n", std::nullopt, std::nullopt},
      {"marks around the heading text", "### **`Vibe`** ###\n  Calm\n  and dry  \n#### Notes\nx\n", "Calm\n  and dry",
       std::nullopt},
      {"a heading without a blank, in capitals", "#BOUNDARY\nread-only\n", std::nullopt, "read-only"},
      {"blank lines inside a body stay", "## \u8FB9\u754C\n- a\n\n- b\n## \u8BED\u6C14\n\u6E29\u548C\n",
       "\u6E29\u548C", "- a\n\n- b"},
      {"no matching heading", "## Notes\nx\nVibe: calm\n", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto profile = build_role_profile_from_markdown("/ws", std::nullopt, c.soul, std::nullopt);
    EXPECT_EQ(profile.traits, c.traits);
    // Both fields are checked in every case, so a section that lands in the wrong group is
    // noticed.
    EXPECT_EQ(profile.responsibilities, c.responsibilities);
    EXPECT_EQ(profile.name, std::nullopt);
  }
}

// AGENTS.md is consulted only when SOUL.md gives no responsibilities. Traits alone don't hold it
// back.
TEST(RoleProfileAgents, AgentsFileStandsInForMissingResponsibilities) {
  std::string twelve = "# Agents\n\n## Duties\n";
  // The padding and the empty lines are there to be dropped: of the twelve numbered lines the
  // first eight remain, trimmed and joined by single line breaks. The two headings don't use up
  // any of the eight.
  for (int i = 1; i <= 12; ++i) twelve += "  line " + std::to_string(i) + "  \n\n";
  const std::string eight = "line 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\nline 8";
  struct Case {
    const char* label;
    Text soul;
    Text agents;
    Text responsibilities;
  };
  // In the last case the empty Boundaries section ends the search in SOUL.md, so the x under
  // Boundary isn't taken. The result still counts as missing, and AGENTS.md fills it.
  const Case cases[] = {
      {"the first eight lines of text", "## Vibe\nCalm\n", twelve, eight},
      {"without a SOUL.md", std::nullopt, twelve, eight},
      {"the soul's own responsibilities win", "## Boundaries\nNone.\n", twelve, "None."},
      {"headings only", std::nullopt, "# Agents\n## More\n\n", std::nullopt},
      {"an empty boundaries section still leaves it open", "## Boundaries\n\n## Boundary\nx\n", "keep logs\n",
       "keep logs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto profile = build_role_profile_from_markdown("/ws", std::nullopt, c.soul, c.agents);
    EXPECT_EQ(profile.responsibilities, c.responsibilities);
    // No identity is given, so found depends on the other two fields alone; with nothing but
    // headings it is false.
    EXPECT_EQ(profile.found, profile.responsibilities || profile.traits);
  }
}

// The word is put into a script for the remote shell, so only the home folder may be expanded
// there and the rest has to reach it as plain text.
TEST(RoleProfileRemote, TheWorkspaceBecomesOneShellWord) {
  struct Case {
    const char* workspace;
    const char* word;
  };
  // A tilde alone or before a slash becomes "$HOME" in double quotes, and what follows goes into
  // single quotes. An apostrophe can't stand inside those, so for ~/it's they are closed after
  // /it, the apostrophe is added in double quotes, and they are opened again for the s. ~other is
  // left as literal text, so no other user's home is looked up.
  const Case cases[] = {
      {"~", R"("$HOME")"},
      {"~/.tarnwick/workspace", R"("$HOME"'/.tarnwick/workspace')"},
      {"~/my ws", R"("$HOME"'/my ws')"},
      {"~/it's", R"("$HOME"'/it'"'"'s')"},
      {"/srv/$(id) ws", R"('/srv/$(id) ws')"},
      {"~other/ws", R"('~other/ws')"},
      {"ws", R"('ws')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.workspace);
    EXPECT_EQ(remote_workspace_shell_word(c.workspace), c.word);
  }
}

TEST(RoleProfileRemote, FilesAreCutFromTheScriptsOutput) {
  // Three shapes in one output: a file with nothing between its marks, one that ends in a line
  // break, and one whose closing mark follows directly on its last character. The greeting line
  // before them must be ignored.
  const std::string output =
      "motd line\n__BEGIN__IDENTITY.md\n__END__IDENTITY.md\n"
      "__BEGIN__SOUL.md\n## Vibe\nCalm\n__END__SOUL.md\n"
      "__BEGIN__AGENTS.md\n  keep logs  no newline__END__AGENTS.md\n";
  struct Case {
    std::string output;
    const char* file;
    Text text;
  };
  // Text counts only between a file's own opening mark and the first closing mark after it. A
  // closing mark that comes earlier is passed over, and an opening mark without a closing one
  // gives nothing. The empty identity file gives nothing as well, not an empty text, and the
  // blanks around the agents text are trimmed.
  const Case cases[] = {
      {output, "IDENTITY.md", std::nullopt},
      {output, "SOUL.md", "## Vibe\nCalm"},
      {output, "AGENTS.md", "keep logs  no newline"},
      {"__BEGIN__SOUL.md\nx\n", "SOUL.md", std::nullopt},
      {"__END__SOUL.md\n__BEGIN__SOUL.md\ny\n__END__SOUL.md\n__END__SOUL.md", "SOUL.md", "y"},
      {"", "SOUL.md", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output + " / " + c.file);
    EXPECT_EQ(cut_remote_profile_file(c.output, c.file), c.text);
  }
}

// Each test gets a scratch home of its own, so the default workspace starts out missing and a test
// writes only the files it needs.
class LocalRoleProfile : public testing::Test {
 protected:
  fs::path workspace() const { return env_.home() / ".tarnwick" / "workspace"; }
  std::string home() const { return env_.home().string(); }
  test::ScratchEnvironment env_;
};

TEST_F(LocalRoleProfile, TheDefaultWorkspacesFilesAnswer) {
  // The first key line has a Chinese key and a full-width colon, and the second has a colon in its
  // value, so both rules are also tried through the whole command.
  write_file(workspace() / "IDENTITY.md", "\u540D\u5B57\uFF1A\u52A9\u624B\nTitle: Lead: ops\n");
  write_file(workspace() / "SOUL.md", "## Vibe\nCalm\n## Notes\nx\n");
  // The Vibe section gives traits only, so the responsibilities have to come from this file.
  write_file(workspace() / "AGENTS.md", "# Agents\n\nkeep logs\n");
  auto answer = invoke("load_tarnwick_local_role_profile", "{}");
  // The Chinese name is written as plain UTF-8 in the answer, not as escapes, and sourcePath is
  // the full path of the default folder.
  EXPECT_EQ(answer.out, R"({"ok":{"sourcePath":")" + home() +
                            R"(/.tarnwick/workspace","found":true,"name":"助手","title":"Lead: ops",)"
                            R"("responsibilities":"keep logs","traits":"Calm"}})"
                            "\n");
  EXPECT_EQ(answer.status, 0);
}

TEST_F(LocalRoleProfile, NothingToReadIsNoError) {
  // This runs before the workspace folder exists, so a missing folder is answered with found false
  // and null fields.
  auto answer = invoke("load_tarnwick_local_role_profile", "{}");
  EXPECT_EQ(answer.out, R"({"ok":{"sourcePath":")" + home() +
                            R"(/.tarnwick/workspace","found":false,"name":null,"title":null,)"
                            R"("responsibilities":null,"traits":null}})"
                            "\n");
  // Files that cannot be read as text are skipped like missing ones.
  write_file(workspace() / "IDENTITY.md", "Name: \xff\xfe\n");
  // The link points to itself, so opening it fails although the name is there. With the bytes that
  // aren't UTF-8 and the folder below, the three files each fail in a different way.
  fs::create_symlink("SOUL.md", workspace() / "SOUL.md");
  fs::create_directories(workspace() / "AGENTS.md");
  test::HomeApp app(env_.home());
  // Called directly, since the answer has to be a value: three unreadable files together still
  // aren't an error.
  auto profile = load_tarnwick_local_role_profile(app);
  ASSERT_TRUE(profile) << profile.error();
  EXPECT_EQ(encode(*profile).dump(), R"({"sourcePath":")" + home() +
                                         R"(/.tarnwick/workspace","found":false,"name":null,"title":null,)"
                                         R"("responsibilities":null,"traits":null})");
}

TEST_F(LocalRoleProfile, TheConfiguredWorkspaceIsTakenAsWritten) {
  const fs::path custom = env_.folder("team ws");
  write_file(custom / "SOUL.md", "## Boundaries\nNo prod deploys.\n");
  // A comment, bare keys, single quotes and trailing commas are valid only in JSON5, so a strict
  // parser would refuse this file. The blanks around the path are trimmed, but the one inside its
  // name stays.
  write_file(env_.home() / ".tarnwick" / "tarnwick.json",
             "// hand-edited\n{agents: {defaults: {workspace: ' " + custom.string() + " ',},},}\n");
  test::HomeApp app(env_.home());
  auto profile = load_tarnwick_local_role_profile(app);
  ASSERT_TRUE(profile) << profile.error();
  EXPECT_EQ(profile->source_path, custom.string());
  EXPECT_EQ(profile->responsibilities, "No prod deploys.");
  EXPECT_TRUE(profile->found);

  // The same app object is used again, so the changed configuration has to be read anew on this
  // call. The tilde comes back unexpanded in source_path, and nothing was written to a folder ws,
  // so found is false.
  write_file(env_.home() / ".tarnwick" / "tarnwick.json", R"({"agents":{"defaults":{"workspace":"~/ws"}}})");
  profile = load_tarnwick_local_role_profile(app);
  ASSERT_TRUE(profile) << profile.error();
  EXPECT_EQ(profile->source_path, "~/ws");
  EXPECT_FALSE(profile->found);
}

TEST_F(LocalRoleProfile, AConfigurationThatCannotBeReadFailsTheCommand) {
  const fs::path config = env_.home() / ".tarnwick" / "tarnwick.json";
  // There is a readable file in the default workspace, so an answer that quietly fell back to it
  // would succeed and be noticed.
  write_file(workspace() / "SOUL.md", "## Vibe\nCalm\n");
  // The object is never closed, so it is neither JSON nor JSON5. The error names the file, and no
  // profile is returned.
  write_file(config, "{ agents: ");
  auto answer = invoke("load_tarnwick_local_role_profile", "{}");
  EXPECT_EQ(answer.out, R"({"error":"failed to parse existing config ')" + config.string() +
                            R"(': unsupported JSON/JSON5 format"})"
                            "\n");
  EXPECT_EQ(answer.status, 1);

  // An empty path stands for a home that isn't known. The command then fails with its own text,
  // even though the files written above still exist.
  test::HomeApp homeless{std::filesystem::path()};
  auto profile = load_tarnwick_local_role_profile(homeless);
  ASSERT_FALSE(profile);
  EXPECT_EQ(profile.error(), "failed to resolve home directory: no home folder is known");
}

}  // namespace
}  // namespace studio
