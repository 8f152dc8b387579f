// The local backup operations on a scratch home: the listing and its order,
// what create and restore hand to their scripts, and the failure texts.

#include "backup/local_backup.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "backup_test_support.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// A script that writes down what it was given, beside the backup folder.
constexpr const char* kRecorder =
    "out=\"$BACKUP_DIR/../record\"\n"
    "{ for a in \"$@\"; do printf 'arg [%s]\\n' \"$a\"; done\n"
    "  printf -- '--components--\\n'; cat \"$TARNWICK_BACKUP_COMPONENTS_FILE\"\n"
    "  printf -- '--assets--\\n'; cat \"$TARNWICK_BACKUP_ASSETS_FILE\"; } > \"$out\"\n";

class LocalBackup : public test::BackupFixture {
 protected:
  // An archive of the real tar whose manifest holds these rows.
  fs::path archive_with_manifest(const fs::path& path, const std::string& manifest) {
    // The counter is raised first, so each call gets a tree of its own ("tree-1", "tree-2") and an
    // earlier manifest cannot end up in a later archive.
    const fs::path tree = env_.root() / ("tree-" + std::to_string(++trees_));
    write_file(tree / "b" / "manifest.tsv", manifest);
    test::make_archive(path, tree, {"b/", "b/manifest.tsv"});
    return path;
  }

  // AT_SYMLINK_NOFOLLOW makes this act on a link itself, so a test that wants a linked archive's
  // time changed must pass the target. A failed assertion ends this helper alone, not the test
  // that called it.
  static void set_mtime(const fs::path& path, std::int64_t seconds, long nanos = 0) {
    // utimensat takes the access time first and the modification time second; both get the same
    // value.
    const timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }

  // kRecorder writes to "$BACKUP_DIR/../record", which is the parent of the scope's backup folder.
  // The tests rely on a record that does not exist reading as empty text.
  std::string record(const std::string& scope) const { return read_file(backups(scope).parent_path() / "record"); }

  // Numbers the trees and, in the home folder test, the archives. GoogleTest builds a new fixture
  // object per test, so it restarts at 0.
  int trees_ = 0;
};

// Covers three rules of the listing: which entries count as archives, newest first, and names in
// descending byte order where the times are equal.
TEST_F(LocalBackup, ListsOnlyArchivesNewestFirstThenByName) {
  const fs::path dir = backups("box");
  archive_with_manifest(dir / "a.tar.gz", "COMPONENT\tskills\nCOMPONENT\tconfig\n");
  write_file(dir / "b.tar.gz", "not an archive");
  write_file(dir / "B.tar.gz", "not an archive either");
  write_file(dir / "c.tar.gz", "older");
  // None of these ends in exactly ".tar.gz"; the capitals in "x.TAR.GZ" are enough to leave it
  // out.
  for (const char* other : {"x.tgz", "x.TAR.GZ", "notes.txt"}) write_file(dir / other, "x");
  // A folder with the right ending is still not an archive and must be missing from the result.
  fs::create_directories(dir / "y.tar.gz");
  const fs::path target = archive_with_manifest(env_.root() / "elsewhere.tar.gz", "ASSET\tsessions\tdir\tm\tt\n");
  // A link to a regular file is listed under the link's own name, while the dangling one below is
  // dropped without failing the listing.
  fs::create_symlink(target, dir / "link.tar.gz");
  fs::create_symlink(env_.root() / "absent.tar.gz", dir / "dangling.tar.gz");
  // One shared time for three archives leaves their order to the names alone.
  for (const char* name : {"a.tar.gz", "b.tar.gz", "B.tar.gz"}) set_mtime(dir / name, 1'700'000'000, 250'000'000);
  // One nanosecond short of the next second: the expected 1699999999999 ms shows that the fraction
  // is cut off, as rounding would give 1700000000000.
  set_mtime(dir / "c.tar.gz", 1'699'999'999, 999'999'999);
  set_mtime(target, 1'800'000'000, 7'000'000);

  // The scope is asked for in capitals, yet the answer must name the folder of "box".
  auto listed = list_tarnwick_backups_impl(*app_, BackupScopeRequest{"BOX"});
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->backupDir, dir.string());
  // The path is built from the listed name, but the size comes from `sized`, because for a link
  // the two are different files.
  auto item = [&](const std::string& name, std::uint64_t ms, std::vector<BackupComponent> components,
                  const fs::path& sized) {
    return TarnwickBackupItem{name, (dir / name).string(), ms, fs::file_size(sized), std::move(components)};
  };
  // The three equal times sort as b, a, B, since their byte values are 98, 97 and 66. Unreadable
  // archives stay in the list with no components.
  EXPECT_EQ(
      listed->backups,
      (std::vector<TarnwickBackupItem>{
          item("link.tar.gz", 1'800'000'000'007, {BackupComponent::sessions}, target),
          item("b.tar.gz", 1'700'000'000'250, {}, dir / "b.tar.gz"),
          item("a.tar.gz", 1'700'000'000'250, {BackupComponent::skills, BackupComponent::config}, dir / "a.tar.gz"),
          item("B.tar.gz", 1'700'000'000'250, {}, dir / "B.tar.gz"),
          item("c.tar.gz", 1'699'999'999'999, {}, dir / "c.tar.gz"),
      }));
}

// Without a scope the folder is that of "shared", and listing it creates it. The lower-level
// list_backup_folder_items creates nothing, so a missing folder is an error there.
TEST_F(LocalBackup, ListingANewScopeCreatesItsFolder) {
  auto listed = list_tarnwick_backups_impl(*app_, std::nullopt);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(encode(*listed).dump(), R"({"backupDir":")" + backups("shared").string() + R"(","backups":[]})");
  EXPECT_EQ(test::mode_of(backups("shared")), 0700u);
  EXPECT_EQ(list_backup_folder_items(env_.root() / "absent"),
            Result<std::vector<TarnwickBackupItem>>(fail("failed to read backup directory '" +
                                                         (env_.root() / "absent").string() +
                                                         "': No such file or directory (os error 2)")));
}

TEST_F(LocalBackup, CreateHandsTheScriptThePlanOfTheComponents) {
  // The archive must appear after the recording, because create reports a file it finds in the
  // folder and fails when there is none.
  script("backup_tarnwick", std::string(kRecorder) + "echo archive > \"$BACKUP_DIR/new.tar.gz\"\n");
  const std::string state = (env_.home() / ".tarnwick").string();
  struct Case {
    std::optional<std::string> config;  // the configuration file's text, if there is one
    std::vector<BackupComponent> components;
    std::string assets;
  };
  // The cases run from no configuration through strict JSON and JSON5 to text that does not parse.
  // The fourth opens three braces and closes one, so like the empty file it falls back to the
  // default workspace instead of failing.
  const Case cases[] = {
      {std::nullopt, {BackupComponent::skills}, "skills\tdir\t" + state + "/skills\n"},
      {"{\"agents\": {\"defaults\": {\"workspace\": \"~/ws\"}}}",
       {BackupComponent::workspace},
       "workspace\tdir\t" + env_.home().string() + "/ws\n"},
      {"{agents: {defaults: {workspace: '~/five'}}, // json5\n}",
       {BackupComponent::workspace},
       "workspace\tdir\t" + env_.home().string() + "/five\n"},
      {"{\"agents\": {\"defaults\": {\"workspace\": \"~/ws\"}",
       {BackupComponent::workspace},
       "workspace\tdir\t" + state + "/workspace\n"},
      {"", {BackupComponent::workspace}, "workspace\tdir\t" + state + "/workspace\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config.value_or("no file"));
    // Clears the previous case's configuration; without this a case with no file of its own would
    // read the one before.
    fs::remove_all(env_.home() / ".tarnwick");
    if (c.config) write_file(env_.home() / ".tarnwick" / "tarnwick.json", *c.config);
    auto created = create_tarnwick_backup_impl(*app_, BackupScopeRequest{"box"}, c.components);
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(created->backup.fileName, "new.tar.gz");
    std::string components;
    for (auto component : c.components) components += std::string(backup_component_name(component)) + "\n";
    // The record starts at "--components--" with no "arg" line before it, which shows that create
    // passes the script no arguments and hands over its plan through the two files.
    EXPECT_EQ(record("box"), "--components--\n" + components + "--assets--\n" + c.assets);
  }
  // The files that carried the plan must be gone from the temporary folder once create returns.
  EXPECT_TRUE(test::files_matching(env_.tmp().string(), "tarnwick-studio-*").empty());
}

// Create does not check that the script made something new: it reports the newest archive in the
// folder, even one that was there before the run.
TEST_F(LocalBackup, CreateReportsTheNewestArchiveOfTheFolder) {
  script("backup_tarnwick", "exit 0\n");
  EXPECT_EQ(create_tarnwick_backup_impl(*app_, BackupScopeRequest{"empty"}, std::nullopt),
            Result<CreateTarnwickBackupResponse>(fail("backup script completed but no backup file was found")));

  const fs::path dir = backups("box");
  archive_with_manifest(dir / "older.tar.gz", "COMPONENT\tconfig\n");
  write_file(dir / "oldest.tar.gz", "x");
  set_mtime(dir / "older.tar.gz", 1'700'000'100);
  set_mtime(dir / "oldest.tar.gz", 1'700'000'000);
  auto created = create_tarnwick_backup_impl(*app_, BackupScopeRequest{"box"}, std::nullopt);
  ASSERT_TRUE(created) << created.error();
  // The older.tar.gz time of 1700000100 s becomes 1700000100000 ms. A local backup has no mirror,
  // and its key is still written, as null.
  EXPECT_EQ(
      encode(*created).dump(),
      R"({"backupDir":")" + dir.string() + R"(","backup":{"fileName":"older.tar.gz","filePath":")" +
          (dir / "older.tar.gz").string() + R"(","createdAtMs":1700000100000,"sizeBytes":)" +
          std::to_string(fs::file_size(dir / "older.tar.gz")) +
          R"(,"availableComponents":["config"]},"message":"Backup completed successfully.","localMirrorPath":null})");
}

TEST_F(LocalBackup, CreateFailsBeforeTheScriptOrWithItsText) {
  // The record is written before the failure, so its presence tells whether the script was
  // started.
  script("backup_tarnwick", std::string(kRecorder) + "echo 'disk full' >&2\nexit 3\n");
  const fs::path config = env_.home() / ".tarnwick" / "tarnwick.json";
  // A folder where the configuration file belongs makes the read fail with error 21, which create
  // must report instead of planning defaults.
  fs::create_directories(config);
  EXPECT_EQ(create_tarnwick_backup_impl(*app_, std::nullopt, std::nullopt),
            Result<CreateTarnwickBackupResponse>(
                fail("failed to read Tarnwick config '" + config.string() + "': Is a directory (os error 21)")));
  // Still empty, so the unreadable configuration stopped create before the script.
  EXPECT_EQ(record("shared"), "");

  fs::remove(config);
  // The byte 0xFF cannot occur in UTF-8. Such a file is an error, unlike valid text that merely
  // does not parse, which falls back to the defaults.
  write_file(config, "{\"bad\": \"\xFF\"}");
  EXPECT_EQ(create_tarnwick_backup_impl(*app_, std::nullopt, std::nullopt),
            Result<CreateTarnwickBackupResponse>(
                fail("failed to read Tarnwick config '" + config.string() + "': stream did not contain valid UTF-8")));

  fs::remove(config);
  // With no configuration the script runs, and its exit code and error output, without the final
  // newline, make up the message.
  EXPECT_EQ(create_tarnwick_backup_impl(*app_, std::nullopt, std::nullopt),
            Result<CreateTarnwickBackupResponse>(fail("backup/restore script '" +
                                                      (scripts_ / "backup_restore/linux/backup_tarnwick.sh").string() +
                                                      "' failed (exit code: 3). disk full")));
  EXPECT_NE(record("shared"), "");
  EXPECT_TRUE(test::files_matching(env_.tmp().string(), "tarnwick-studio-*").empty());
}

TEST_F(LocalBackup, DeleteRemovesOneNamedArchive) {
  const fs::path dir = backups("shared");
  write_file(dir / "a.tar.gz", "x");
  write_file(dir / "b.tar.gz", "x");
  fs::create_directories(dir / "folder.tar.gz");

  // The blanks around the name are trimmed, and the missing scope means "shared".
  auto deleted = delete_tarnwick_backup_impl(*app_, {.fileName = "  a.tar.gz "});
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(encode(*deleted).dump(),
            R"({"success":true,"deletedFileName":"a.tar.gz","message":"Backup deleted successfully."})");
  EXPECT_FALSE(fs::exists(dir / "a.tar.gz"));
  EXPECT_TRUE(fs::exists(dir / "b.tar.gz"));

  struct Case {
    DeleteTarnwickBackupRequest request;
    std::string error;
  };
  // The first case repeats the deletion that just succeeded. The second asks another scope for a
  // file that exists only in "shared". The folder passes the existence check and then fails in the
  // removal itself, so its text differs.
  const Case cases[] = {
      {{.fileName = "a.tar.gz"}, "backup file '" + (dir / "a.tar.gz").string() + "' was not found."},
      {{.fileName = "b.tar.gz", .backupScope = BackupScopeRequest{"other"}},
       "backup file '" + (backups("other") / "b.tar.gz").string() + "' was not found."},
      {{.fileName = "folder.tar.gz"},
       "failed to delete backup file '" + (dir / "folder.tar.gz").string() + "': Is a directory (os error 21)"},
      {{.fileName = "../b.tar.gz"}, "invalid backup file name"},
      {{.fileName = " "}, "backup file name is required"},
      {{.fileName = "b.tar.gz", .backupScope = BackupScopeRequest{"%"}}, "backup scope instanceId is invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.fileName);
    EXPECT_EQ(delete_tarnwick_backup_impl(*app_, c.request), Result<DeleteTarnwickBackupResponse>(fail(c.error)));
  }
  // The refused requests must have left both the folder and the remaining archive in place.
  EXPECT_TRUE(fs::is_directory(dir / "folder.tar.gz"));
  EXPECT_TRUE(fs::exists(dir / "b.tar.gz"));
}

TEST_F(LocalBackup, InspectReadsTheManifest) {
  const fs::path dir = backups("box");
  // The SCHEMA row adds no component, and the two ASSET rows give workspace and config in the
  // manifest's order, not in a fixed one.
  archive_with_manifest(dir / "a.tar.gz", "SCHEMA\tx\nASSET\tworkspace\tdir\tm\tt\nASSET\tconfig\tfile\tm\tt\n");
  write_file(env_.root() / "bare" / "data.txt", "x");
  test::make_archive(dir / "bare.tar.gz", env_.root() / "bare", {"data.txt"});

  EXPECT_EQ(inspect_tarnwick_backup_impl(*app_, {.fileName = " a.tar.gz", .backupScope = BackupScopeRequest{"box"}}),
            Result<InspectTarnwickBackupResponse>(
                InspectTarnwickBackupResponse{"a.tar.gz", {BackupComponent::workspace, BackupComponent::config}}));
  EXPECT_EQ(inspect_tarnwick_backup_impl(*app_, {.fileName = "bare.tar.gz", .backupScope = BackupScopeRequest{"box"}}),
            Result<InspectTarnwickBackupResponse>(
                fail("failed to locate backup manifest in '" + (dir / "bare.tar.gz").string() + "'")));
  // The archive exists in "box", but a request without a scope looks in "shared".
  EXPECT_EQ(inspect_tarnwick_backup_impl(*app_, {.fileName = "a.tar.gz"}),
            Result<InspectTarnwickBackupResponse>(
                fail("backup file '" + (backups("shared") / "a.tar.gz").string() + "' was not found.")));
}

TEST_F(LocalBackup, RestorePassesTheSelectedRowsAndTheAskedComponents) {
  script("restore_tarnwick", kRecorder);
  // "skills" is declared by a COMPONENT row without an ASSET row, so it has nothing that could be
  // restored.
  const fs::path archive =
      archive_with_manifest(backups("box") / "a.tar.gz",
                            "COMPONENT\tskills\n"
                            "ASSET\tconfig\tfile\tassets/1/tarnwick.json\t~/.tarnwick/tarnwick.json\n"
                            "ASSET\tworkspace\tdir\tassets/2/ws\t/srv/ws\n");

  auto restored =
      restore_tarnwick_backup_impl(*app_, {.fileName = "a.tar.gz", .backupScope = BackupScopeRequest{"box"}});
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(encode(*restored).dump(),
            R"({"success":true,"restoredFileName":"a.tar.gz","message":"Backup restored successfully."})");
  // Without a selection five components are asked for, while the rows handed over are just the two
  // ASSET rows, copied unchanged.
  EXPECT_EQ(record("box"), "arg [" + archive.string() +
                               "]\n"
                               "--components--\nconfig\nskills\nworkspace\nsessions\ncredentials\n"
                               "--assets--\n"
                               "config\tfile\tassets/1/tarnwick.json\t~/.tarnwick/tarnwick.json\n"
                               "workspace\tdir\tassets/2/ws\t/srv/ws\n");

  // Removed so that the next record can come only from the second run.
  fs::remove(backups("box").parent_path() / "record");
  restored = restore_tarnwick_backup_impl(
      *app_, {.fileName = "a.tar.gz",
              .backupScope = BackupScopeRequest{"box"},
              .components = std::vector{BackupComponent::workspace, BackupComponent::sessions}});
  ASSERT_TRUE(restored) << restored.error();
  // "sessions" is still passed on although the archive has no row for it; the selection filters
  // the rows, not the list of components.
  EXPECT_EQ(record("box"), "arg [" + archive.string() +
                               "]\n--components--\nworkspace\nsessions\n"
                               "--assets--\nworkspace\tdir\tassets/2/ws\t/srv/ws\n");

  // The COMPONENT row alone restores nothing, and no script runs.
  fs::remove(backups("box").parent_path() / "record");
  EXPECT_EQ(restore_tarnwick_backup_impl(*app_, {.fileName = "a.tar.gz",
                                                 .backupScope = BackupScopeRequest{"box"},
                                                 .components = std::vector{BackupComponent::skills}}),
            Result<RestoreTarnwickBackupResponse>(fail("the selected backup content was not found in this archive")));
  EXPECT_FALSE(fs::exists(backups("box").parent_path() / "record"));
  EXPECT_TRUE(test::files_matching(env_.tmp().string(), "tarnwick-studio-*").empty());
}

TEST_F(LocalBackup, ARestoreLeavesTheHomeFolderItsOwnModeHoweverARowReachesIt) {
  use_shipped_scripts();
  for (const auto& form : test::home_forms::forms) {
    SCOPED_TRACE(form.what);
    const std::string name = "home-" + std::to_string(++trees_) + ".tar.gz";
    test::make_home_forms_archive(backups("box") / name, env_.folder("home-forms-" + name), form.rows);
    // Empties the home but keeps the folder itself, whose mode is what this test measures.
    for (const auto& entry : fs::directory_iterator(env_.home())) fs::remove_all(entry.path());
    // Sets the starting mode again, so a change made by one form cannot hide or cause a failure in
    // the next.
    fs::permissions(env_.home(), fs::perms(0700));
    auto restored = restore_tarnwick_backup_impl(*app_, {.fileName = name, .backupScope = BackupScopeRequest{"box"}});
    ASSERT_TRUE(restored) << restored.error();
    test::expect_home_folder_kept(env_.home(), 0700);
  }
}

}  // namespace
}  // namespace studio
