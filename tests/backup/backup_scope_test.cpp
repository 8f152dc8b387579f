// Where the local archives of a scope live, which file names and components a
// request may use, and what the backup script is told to archive.

#include "backup/backup_scope.hpp"

#include <gtest/gtest.h>

#include "backup_test_support.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::mode_of;

// Each row feeds one scope through backup_scope_name. ASCII letters are lower-cased, any other
// character outside letters, digits, "-" and "_" becomes "-", and dashes at both ends fall away: "
// srv 01 " gives "srv-01". An id of blanks means "shared", but "%%%" has nothing left after
// trimming and is an error, so a mistyped id can't land in the shared folder.
TEST(BackupScopeName, MapsIdsToFolderNames) {
  struct Case {
    std::optional<BackupScopeRequest> scope;
    Result<std::string> name;
  };
  // Literals such as "\xC3\x9C" are split before "berhost" because a hex escape takes in every hex
  // digit that follows, and "be" would count as two more.
  const Case cases[] = {
      {std::nullopt, "shared"},
      {BackupScopeRequest{""}, "shared"},
      {BackupScopeRequest{" \t "}, "shared"},
      {BackupScopeRequest{"ShArEd"}, "shared"},
      {BackupScopeRequest{"Local-Mac"}, "local-mac"},
      {BackupScopeRequest{" srv 01 "}, "srv-01"},
      {BackupScopeRequest{"A B"}, "a-b"},
      {BackupScopeRequest{"a-b"}, "a-b"},
      {BackupScopeRequest{"--a.b--"}, "a-b"},
      {BackupScopeRequest{"\xC3\x9C"
                          "berhost"},
       "berhost"},
      {BackupScopeRequest{"h\xC3\xBC\xE6\x97\xA5x"}, "h--x"},  // one "-" per character, not per byte
      {BackupScopeRequest{"\xFF"
                          "ab"},
       "ab"},
      {BackupScopeRequest{"_"}, "_"},
      {BackupScopeRequest{"__"}, "__"},
      {BackupScopeRequest{"-_x_-"}, "_x_"},
      {BackupScopeRequest{"%%%"}, fail("backup scope instanceId is invalid")},
      {BackupScopeRequest{"@#"}, fail("backup scope instanceId is invalid")},
  };
  for (const auto& c : cases) {
    // The quotes make blank ids visible in a failure, and a missing scope reads differently from
    // an empty id.
    SCOPED_TRACE(c.scope ? "'" + c.scope->instanceId + "'" : "no scope");
    EXPECT_EQ(backup_scope_name(c.scope), c.name);
  }
}

class BackupDir : public test::BackupFixture {};

// The id goes through the same name mapping as above, so " Srv 01 " ends in "srv-01". Every level
// from the data folder down is checked, since one level open to others would show the names below
// it.
TEST_F(BackupDir, IsCreatedOwnerOnlyUnderTheLocalDataFolder) {
  auto dir = resolve_backup_dir(*app_, BackupScopeRequest{" Srv 01 "});
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, data_ / "backups" / "srv-01");
  for (const fs::path& made : {data_, data_ / "backups", *dir}) {
    SCOPED_TRACE(made.string());
    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_EQ(mode_of(made), 0700u);
  }
  // The checkout of a developer is not used in this build.
  EXPECT_FALSE(fs::exists(fs::path(STUDIO_SOURCE_DIR) / "backups" / "srv-01"));
}

// Mode 0700 is for folders the call makes itself. Folders found in place keep what their owner
// chose, here 0755 and 0750.
TEST_F(BackupDir, ExistingFoldersKeepTheirModeAndScopesShareFolders) {
  fs::create_directories(data_ / "backups" / "shared");
  // The modes are set explicitly because those given by create_directories depend on the umask of
  // the test run.
  fs::permissions(data_ / "backups", fs::perms(0755));
  fs::permissions(data_ / "backups" / "shared", fs::perms(0750));
  // No scope, a blank id and "SHARED" are three spellings of one scope and must end in one folder.
  for (const auto& scope : {std::optional<BackupScopeRequest>(), std::optional(BackupScopeRequest{"  "}),
                            std::optional(BackupScopeRequest{"SHARED"})}) {
    auto dir = resolve_backup_dir(*app_, scope);
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, data_ / "backups" / "shared");
  }
  EXPECT_EQ(mode_of(data_ / "backups"), 0755u);
  EXPECT_EQ(mode_of(data_ / "backups" / "shared"), 0750u);
}

TEST_F(BackupDir, FailsWithThePathAndTheSystemsReason) {
  fs::create_directories(data_.parent_path());
  // A regular file where the data folder belongs makes every folder below it impossible, which the
  // system reports as error 20.
  test::write_file(data_, "not a folder");
  // The message names the whole folder that was wanted, not the level that stood in the way.
  EXPECT_EQ(resolve_backup_dir(*app_, BackupScopeRequest{"box"}),
            Result<fs::path>(fail("failed to create backup directory '" + (data_ / "backups" / "box").string() +
                                  "': Not a directory (os error 20)")));
  // The data folder is still a file here, yet the bad id is what gets reported: the name is
  // checked before the file system is touched.
  EXPECT_EQ(resolve_backup_dir(*app_, BackupScopeRequest{"%"}),
            Result<fs::path>(fail("backup scope instanceId is invalid")));
}

TEST_F(BackupDir, ADevelopersCheckoutIsTheBaseWhileItExists) {
  const fs::path checkout = env_.root() / "checkout";
  // The checkout is configured but not yet on disk, so the first call below must fall back to the
  // data folder.
  override_build_settings({.development_scripts_dir = scripts_, .development_backup_base = checkout});
  auto dir = resolve_backup_dir(*app_, std::nullopt);
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, data_ / "backups" / "shared");

  fs::create_directories(checkout);
  // The settings are unchanged since the first call; only the folder has appeared. Its existence
  // therefore has to be looked up on each call and not remembered.
  dir = resolve_backup_dir(*app_, BackupScopeRequest{"box"});
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, checkout / "backups" / "box");
  EXPECT_TRUE(fs::is_directory(*dir));
}

TEST(BackupFileName, AcceptsOneArchiveNameInsideTheFolder) {
  struct Case {
    std::string name;
    Result<std::string> accepted;
  };
  // The rows also fix the order of the checks: "dir/x.txt" has both a separator and a wrong ending
  // and must report the separator. Outer blanks are trimmed, inner ones stay. Two leading dots are
  // no reason to refuse, as "..tar.gz" shows, and the ending is compared with case.
  const Case cases[] = {
      {"  x.tar.gz \t", "x.tar.gz"},
      {"..tar.gz", "..tar.gz"},
      {".tar.gz", ".tar.gz"},
      {"my backup.tar.gz", "my backup.tar.gz"},
      {"", fail("backup file name is required")},
      {"   ", fail("backup file name is required")},
      {"../x.tar.gz", fail("invalid backup file name")},
      {"a\\b.tar.gz", fail("invalid backup file name")},
      {"dir/x.txt", fail("invalid backup file name")},
      {"x.TAR.GZ", fail("backup file must end with .tar.gz")},
      {"x.tgz", fail("backup file must end with .tar.gz")},
      {"x.tar", fail("backup file must end with .tar.gz")},
      {"x.tar.gz.", fail("backup file must end with .tar.gz")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.name + "'");
    EXPECT_EQ(validate_backup_file_name(c.name), c.accepted);
  }
}

TEST(BackupComponents, DefaultToAllFiveAndDropRepeats) {
  using C = BackupComponent;
  // This order is the default one, and the script tests expect the components file to list it the
  // same way.
  const std::vector<C> all = {C::config, C::skills, C::workspace, C::sessions, C::credentials};
  EXPECT_EQ(normalize_backup_components(std::nullopt), all);
  // An empty list counts as no choice and selects everything, not nothing.
  EXPECT_EQ(normalize_backup_components(std::vector<C>{}), all);
  EXPECT_EQ(normalize_backup_components(std::vector<C>{C::credentials, C::credentials}),
            std::vector<C>{C::credentials});
  // The first occurrence keeps its place: sessions, config, sessions becomes sessions, config, and
  // is not sorted into the default order.
  EXPECT_EQ(normalize_backup_components(std::vector<C>{C::sessions, C::config, C::sessions}),
            (std::vector<C>{C::sessions, C::config}));
}

TEST(BackupComponents, DecodeFromExactWireNamesOnly) {
  auto decoded = decode<std::vector<BackupComponent>>(json{"skills", "config"});
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(*decoded, (std::vector<BackupComponent>{BackupComponent::skills, BackupComponent::config}));
  EXPECT_EQ(encode(*decoded).dump(), R"(["skills","config"])");
  const std::string expected = ", expected one of `config`, `skills`, `workspace`, `sessions`, `credentials`";
  // Wrong case, a leading blank and the empty word are all unknown. Unlike scope ids, component
  // names are neither trimmed nor case-folded.
  for (const char* word : {"logs", "Config", " config", ""}) {
    SCOPED_TRACE(word);
    // A valid name stands before the bad one, so a single bad element has to fail the whole list.
    EXPECT_EQ(decode<std::vector<BackupComponent>>(json{"config", word}).error(),
              "unknown variant `" + std::string(word) + "`" + expected);
  }
}

// Only "~" alone or before a "/" stands for the home folder. "~other/ws" is not looked up as
// another user's home, and a relative path stays relative. Outer blanks are dropped in each case.
TEST(ExpandTildePath, ExpandsOnlyTheHomeFolderItself) {
  const fs::path home = "/Users/u";
  EXPECT_EQ(expand_tilde_path(" ~ ", home), home);
  EXPECT_EQ(expand_tilde_path("~/ws/a", home), fs::path("/Users/u/ws/a"));
  EXPECT_EQ(expand_tilde_path("~other/ws", home), fs::path("~other/ws"));
  EXPECT_EQ(expand_tilde_path("ws", home), fs::path("ws"));
  EXPECT_EQ(expand_tilde_path("\t/srv/ws ", home), fs::path("/srv/ws"));
}

TEST(PathToUnixString, ReplacesInvalidBytesAndBackslashes) {
  EXPECT_EQ(path_to_unix_string("/a\\b/c"), "/a/b/c");
  // The byte 0xFF can't occur in UTF-8 and becomes U+FFFD, the three bytes EF BF BD. The literals
  // are split so that "b" is not read as part of the escape.
  EXPECT_EQ(path_to_unix_string("/a\xFF"
                                "b"),
            "/a\xEF\xBF\xBD"
            "b");
}

// Turns each plan item into one "component kind path" string, so one comparison covers content,
// order and length, and a failure prints readable rows.
std::vector<std::string> plan_texts(const std::vector<BackupAssetPlanItem>& plan) {
  std::vector<std::string> texts;
  for (const auto& item : plan)
    texts.push_back(std::string(backup_component_name(item.component)) + " " + item.kind + " " + item.path);
  return texts;
}

TEST(BackupAssetPlan, DefaultComponentsWithoutConfiguration) {
  // Five components give seven rows, as config and credentials bring two each. The "*" stays in
  // the path: the plan does not expand globs, the script does.
  EXPECT_EQ(plan_texts(build_backup_asset_plan("/Users/u", std::nullopt, normalize_backup_components(std::nullopt))),
            (std::vector<std::string>{
                "config file /Users/u/.tarnwick/tarnwick.json",
                "config file /Users/u/.tarnwick/.env",
                "skills dir /Users/u/.tarnwick/skills",
                "workspace dir /Users/u/.tarnwick/workspace",
                "sessions glob /Users/u/.tarnwick/agents/*/sessions",
                "credentials dir /Users/u/.tarnwick/credentials",
                "credentials glob /Users/u/.tarnwick/agents/*/agent",
            }));
}

TEST(BackupAssetPlan, KeepsTheComponentOrderGiven) {
  using C = BackupComponent;
  // Credentials come first because the caller put them first; the plan does not sort by the
  // default order.
  EXPECT_EQ(plan_texts(build_backup_asset_plan("/h", std::nullopt, {C::credentials, C::config})),
            (std::vector<std::string>{"credentials dir /h/.tarnwick/credentials",
                                      "credentials glob /h/.tarnwick/agents/*/agent",
                                      "config file /h/.tarnwick/tarnwick.json", "config file /h/.tarnwick/.env"}));
  // Repeated components add nothing twice.
  EXPECT_EQ(plan_texts(build_backup_asset_plan("/h", std::nullopt, {C::skills, C::skills})),
            (std::vector<std::string>{"skills dir /h/.tarnwick/skills"}));
}

TEST(BackupAssetPlan, WorkspacesComeFromTheConfiguration) {
  struct Case {
    const char* config;
    std::vector<std::string> workspaces;
  };
  // The default workspace comes first, then those of the list, with repeats dropped after
  // expansion: two "~/ws" give one "/h/ws". Blank values, non-strings and parts of the wrong shape
  // are passed over, and if nothing is left the standard folder is used. In the last row "
  // /srv/main " is trimmed, "~" becomes "/h", and the final "/srv/main" is a repeat, which leaves
  // four.
  const Case cases[] = {
      {R"({"agents":{"defaults":{"workspace":"~/ws"},"list":[{"workspace":"~/ws"}]}})", {"/h/ws"}},
      {R"({"agents":{"defaults":{"workspace":"  "}}})", {"/h/.tarnwick/workspace"}},
      {R"({"agents":{"list":{"workspace":"/srv/x"}}})", {"/h/.tarnwick/workspace"}},
      {R"({"agents":{"list":[{"workspace":5},"text",7,{"id":"a"}]}})", {"/h/.tarnwick/workspace"}},
      {R"({"agents":"none"})", {"/h/.tarnwick/workspace"}},
      {R"([1,2])", {"/h/.tarnwick/workspace"}},
      {R"({"agents":{"defaults":{"workspace":" /srv/main "},"list":[{"workspace":"rel/ws"},{"workspace":"~"},)"
       R"({"workspace":"~bob/ws"},{"workspace":"/srv/main"}]}})",
       {"/srv/main", "rel/ws", "/h", "~bob/ws"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    std::vector<std::string> expected;
    for (const auto& w : c.workspaces) expected.push_back("workspace dir " + w);
    EXPECT_EQ(plan_texts(build_backup_asset_plan("/h", json::parse(c.config), {BackupComponent::workspace})), expected);
  }
}

}  // namespace
}  // namespace studio
