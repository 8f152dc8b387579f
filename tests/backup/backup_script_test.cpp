// Running backup and restore scripts on this machine: the failure texts, what
// a script receives (arguments, variables, support files), the support folder
// and the archive marker line.

#include "backup/backup_script.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "backup_test_support.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

class ScriptRun : public test::BackupFixture {};

// Each body runs as the backup script. Its exit status decides between output and error, and the
// text of both streams goes into either.
TEST_F(ScriptRun, ExitStatusAndOutputGiveTheAnswer) {
  struct Case {
    const char* body;
    Result<std::string> answer;  // the output, or the error after "... failed (exit code: "
  };
  // Standard output comes first and standard error follows on a new line, whichever was written
  // first: the fifth body writes "oops" before "bad" but gives "bad", then "oops". Each part is
  // trimmed, and a byte that is not UTF-8 (octal 377) becomes U+FFFD. A script ended by a signal
  // has no exit code, hence "unknown".
  const Case cases[] = {
      {"exit 3\n", fail("3)")},
      {"echo boom >&2\nexit 1\n", fail("1). boom")},
      {"echo a\necho b >&2\nexit 2\n", fail("2). a\nb")},
      {"echo ' going '\nkill -KILL $$\n", fail("unknown). going")},
      {"echo oops >&2\nprintf '  bad \\377 \\n'\n", "bad \xEF\xBF\xBD\noops"},
      {":\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const fs::path path = script("backup_tarnwick", c.body);
    auto answer = run_backup_restore_script(*app_, BackupScopeRequest{"box"}, kBackupScriptName, {}, {});
    // Successful rows hold the complete output. Failing rows hold just the tail of the message, as
    // its front contains the script's path, which differs from run to run.
    if (c.answer) {
      EXPECT_EQ(answer, c.answer);
    } else {
      EXPECT_EQ(answer, Result<std::string>(fail("backup/restore script '" + path.string() +
                                                 "' failed (exit code: " + c.answer.error())));
    }
  }
}

TEST_F(ScriptRun, TheBackupFolderComesBeforeTheScriptLookup) {
  // No backup script has been written yet either, so this answer shows that the scope is judged
  // before the script is looked for.
  EXPECT_EQ(run_backup_restore_script(*app_, BackupScopeRequest{"?"}, kBackupScriptName, {}, {}),
            Result<std::string>(fail("backup scope instanceId is invalid")));
  EXPECT_EQ(run_backup_restore_script(*app_, BackupScopeRequest{"box"}, kRestoreScriptName, {}, {}),
            Result<std::string>(fail("missing backup/restore script 'restore_tarnwick' for target 'linux'")));
  // The call above failed for want of a script, yet the folder is there: it is made before the
  // lookup.
  EXPECT_TRUE(fs::is_directory(backups("box")));

  // Only the local target's folder counts.
  write_file(scripts_ / "backup_restore" / "macos" / "backup_tarnwick.sh", "exit 0\n");
  EXPECT_EQ(run_backup_restore_script(*app_, std::nullopt, kBackupScriptName, {}, {}),
            Result<std::string>(fail("missing backup/restore script 'backup_tarnwick' for target 'linux'")));
}

// A script that writes down what it was given.
constexpr const char* kRecorder =
    "out=\"$BACKUP_DIR/../record\"\n"
    "{ printf 'args:'; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; printf '\\n'\n"
    "  printf 'BACKUP_DIR=%s\\n' \"$BACKUP_DIR\"\n"
    "  printf 'COMPONENTS=%s\\n' \"$TARNWICK_BACKUP_COMPONENTS_FILE\"\n"
    "  printf 'ASSETS=%s\\n' \"$TARNWICK_BACKUP_ASSETS_FILE\"\n"
    "  printf -- '--components--\\n'; cat \"$TARNWICK_BACKUP_COMPONENTS_FILE\"\n"
    "  printf -- '--assets--\\n'; cat \"$TARNWICK_BACKUP_ASSETS_FILE\"; } > \"$out\"\n";

TEST_F(ScriptRun, ABackupGetsItsFolderTheSupportFilesAndNoArguments) {
  // The recorder writes to "$BACKUP_DIR/../record", beside the scope's folder, so the record
  // outlives the support files it copies.
  script("backup_tarnwick", kRecorder);
  const auto components =
      normalize_backup_components(std::vector<BackupComponent>{BackupComponent::config, BackupComponent::sessions});
  const auto plan = build_backup_asset_plan(env_.home(), std::nullopt, components);
  auto output =
      run_backup_restore_script_with_support(*app_, BackupScopeRequest{"Box"}, SupportDirKind::backup,
                                             backup_components_lines(components), backup_plan_lines(plan), {});
  ASSERT_TRUE(output) << output.error();

  const std::string record = read_file(backups("box").parent_path() / "record");
  std::smatch found;
  // The number in the support folder's name changes with each run. It is captured here and put
  // into the expected text below, which allows an exact comparison of everything else.
  ASSERT_TRUE(std::regex_search(
      record, found, std::regex("COMPONENTS=(.*)/(tarnwick-studio-backup-backup_tarnwick-[0-9]+)/components.txt\n")))
      << record;
  const std::string support = found[1].str() + "/" + found[2].str();
  EXPECT_EQ(found[1].str(), env_.tmp().string());
  const std::string home = env_.home().string();
  // Nothing follows "args:", so a backup gets no arguments. Both support files are compared in
  // full, including the tabs between fields and the final line feeds.
  EXPECT_EQ(record,
            "args:\n"
            "BACKUP_DIR=" +
                backups("box").string() +
                "\n"
                "COMPONENTS=" +
                support +
                "/components.txt\n"
                "ASSETS=" +
                support +
                "/assets.tsv\n"
                "--components--\nconfig\nsessions\n"
                "--assets--\n"
                "config\tfile\t" +
                home +
                "/.tarnwick/tarnwick.json\n"
                "config\tfile\t" +
                home +
                "/.tarnwick/.env\n"
                "sessions\tglob\t" +
                home + "/.tarnwick/agents/*/sessions\n");
  // The support folder existed while the script ran, as the record shows, and is removed once the
  // run has ended well.
  EXPECT_FALSE(fs::exists(support));
  EXPECT_TRUE(test::files_matching(env_.tmp().string(), "tarnwick-studio-*").empty());
}

TEST_F(ScriptRun, ARestoreGetsTheArchiveAndTheRowsAndLeavesNothingOnFailure) {
  // The recorder runs before "exit 4", so what the script received can still be examined after the
  // failure.
  script("restore_tarnwick", std::string(kRecorder) + "exit 4\n");
  const std::vector<BackupManifestAsset> rows = {
      {BackupComponent::skills, "dir", "assets/2/skills", "~/.tarnwick/skills"},
      {BackupComponent::config, "file", "a b", "~/x y"}};
  auto output = run_backup_restore_script_with_support(
      *app_, std::nullopt, SupportDirKind::restore, backup_components_lines(normalize_backup_components(std::nullopt)),
      restore_assets_lines(rows), {"/some where/a.tar.gz"});
  // The script printed nothing, so the message ends at the bracket, without the ". " that
  // introduces output.
  EXPECT_EQ(output, Result<std::string>(fail("backup/restore script '" +
                                             (scripts_ / "backup_restore/linux/restore_tarnwick.sh").string() +
                                             "' failed (exit code: 4)")));
  const std::string record = read_file(backups("shared").parent_path() / "record");
  EXPECT_TRUE(std::regex_search(record, std::regex("COMPONENTS=.*/tarnwick-studio-restore-[0-9]+/components.txt\n")))
      << record;
  EXPECT_NE(record.find("args: [/some where/a.tar.gz]\n"), std::string::npos) << record;
  // The rows keep the order given and the blanks inside fields. That is unambiguous because tabs
  // alone separate the fields.
  EXPECT_NE(record.find("--components--\nconfig\nskills\nworkspace\nsessions\ncredentials\n--assets--\n"
                        "skills\tdir\tassets/2/skills\t~/.tarnwick/skills\nconfig\tfile\ta b\t~/x y\n"),
            std::string::npos)
      << record;
  // A failing script must not leave its support folder behind either.
  EXPECT_TRUE(test::files_matching(env_.tmp().string(), "tarnwick-studio-*").empty());
}

TEST_F(ScriptRun, SupportFoldersAreExclusiveAndOwnerOnly) {
  // Every name of the next few seconds is taken already.
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // Takes 2000 names, one for each millisecond of the next two seconds, so the call below meets
  // folders that already exist if it starts within that time.
  for (long long ms = now; ms < now + 2000; ++ms)
    fs::create_directory(env_.tmp() / ("tarnwick-studio-restore-" + std::to_string(ms)));
  auto dir = create_backup_support_dir(SupportDirKind::restore);
  ASSERT_TRUE(dir) << dir.error();
  const std::string name = dir->filename().string();
  ASSERT_TRUE(std::regex_match(name, std::regex("tarnwick-studio-restore-[0-9]+")));
  // Any smaller number would be the name of a folder made above, which means a folder of someone
  // else had been accepted as new.
  EXPECT_GE(std::stoll(name.substr(name.rfind('-') + 1)), now + 2000);
  EXPECT_EQ(test::mode_of(*dir), 0700u);
  EXPECT_TRUE(fs::is_empty(*dir));

  auto backup = create_backup_support_dir(SupportDirKind::backup);
  ASSERT_TRUE(backup) << backup.error();
  // A backup's support folder also carries the script's name; a restore's has just the number.
  EXPECT_TRUE(
      std::regex_match(backup->filename().string(), std::regex("tarnwick-studio-backup-backup_tarnwick-[0-9]+")));
  cleanup_backup_support_dir(*backup);
  EXPECT_FALSE(fs::exists(*backup));
  cleanup_backup_support_dir(*backup);  // nothing there: no error either

  // A missing temporary folder is made; one that is a file cannot be.
  env_.set("TMPDIR", (env_.root() / "new" / "tmp").string());
  // TMPDIR was changed after earlier calls, so it has to be read anew each time. Both missing
  // levels, "new" and "tmp", are made.
  auto made = create_backup_support_dir(SupportDirKind::backup);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->parent_path(), env_.root() / "new" / "tmp");
  write_file(env_.root() / "file", "");
  env_.set("TMPDIR", (env_.root() / "file").string());
  auto refused = create_backup_support_dir(SupportDirKind::restore);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(std::regex_match(
      refused.error(), std::regex("failed to create restore support directory '" + (env_.root() / "file").string() +
                                  "/tarnwick-studio-restore-[0-9]+': Not a directory \\(os error 20\\)")))
      << refused.error();
}

TEST_F(ScriptRun, SupportFilesAreLinesWithAFinalLineFeed) {
  const fs::path file = env_.root() / "lines.txt";
  // The old content is longer than the new one. Without truncation its tail would remain after the
  // last line.
  write_file(file, "old content that is longer\n");
  ASSERT_TRUE(write_lines_file(file, {"config", "a\tb c"}));
  EXPECT_EQ(read_file(file), "config\na\tb c\n");
  ASSERT_TRUE(write_lines_file(file, {}));
  // An empty list still gets the final line feed, so the file holds one empty line and is not
  // empty.
  EXPECT_EQ(read_file(file), "\n");
  const fs::path missing = env_.root() / "absent" / "assets.tsv";
  // The parent folder is not made on the way; a missing one is an error that names the file.
  EXPECT_EQ(write_lines_file(missing, {"x"}), Result<void>(fail("failed to write support file '" + missing.string() +
                                                                "': No such file or directory (os error 2)")));
  EXPECT_EQ(build_backup_script_envs("/t/s"), (ScriptEnv{{"TARNWICK_BACKUP_COMPONENTS_FILE", "/t/s/components.txt"},
                                                         {"TARNWICK_BACKUP_ASSETS_FILE", "/t/s/assets.tsv"}}));
}

TEST(BackupMarkerLine, NamesTheArchiveOfTheFirstMarker) {
  struct Case {
    const char* output;
    std::optional<std::string> path;
  };
  // The marker must start its line, so a blank or "done: " before it rules the line out. The first
  // marker line decides even when it is empty: "BACKUP_FILE=" gives no path although a later line
  // has one. Blanks, a carriage return and any number of outer quotes are stripped, while a blank
  // inside the path stays.
  const Case cases[] = {
      {"packing\n__BACKUP_FILE__/b/x.tar.gz\n", "/b/x.tar.gz"},
      {"__BACKUP_FILE__  /b/x.tar.gz  \r\nmore\n", "/b/x.tar.gz"},
      {"BACKUP_FILE=\"/b/my backup.tar.gz\"\n", "/b/my backup.tar.gz"},
      {"BACKUP_FILE= \"\"/b/q.tar.gz\"\" ", "/b/q.tar.gz"},
      {" __BACKUP_FILE__/b/x.tar.gz\n", std::nullopt},
      {"done: __BACKUP_FILE__/b/x.tar.gz\n", std::nullopt},
      {"BACKUP_FILE=\n__BACKUP_FILE__/b/later.tar.gz\n", std::nullopt},
      {"BACKUP_FILE=\"\"\n", std::nullopt},
      {"BACKUP_FILE=/b/a.tar.gz\n__BACKUP_FILE__/b/b.tar.gz\n", "/b/a.tar.gz"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(parse_remote_backup_file_path(c.output), c.path);
  }
}

}  // namespace
}  // namespace studio
