// The five backup commands as the interface calls them, through studio-invoke
// with the shipped scripts and a scratch home: decoding, which operation a
// request reaches, and a user's round of create, list, restore and delete.

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <regex>

#include "backup_test_support.hpp"
#include "harness/invoke_session.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Drives the backup commands from the JSON request to the files on disk and compares the answers
// mostly as raw text, so key order and error wording count too. SetUp points the data folder and
// the scripts folder into place before a driver is started, and backups() gives the folder where a
// scope's archives then lie. call() starts a new driver for one request; tests that send several
// requests to the same driver hold an InvokeSession themselves. What one call leaves for the next
// is found in the scratch folders, so the order of calls within a test matters.
class BackupCommands : public testing::Test {
 protected:
  void SetUp() override {
    env_.set("XDG_DATA_HOME", (env_.root() / "data").string());
    env_.set("STUDIO_SCRIPTS_DIR", STUDIO_SOURCE_DIR "/scripts");
  }

  // The scope is the folder name after clean-up, not the raw instanceId. Requests without a
  // backupScope end up in "shared".
  fs::path backups(const std::string& scope) const {
    return env_.root() / "data" / test::kAppIdentifier / "backups" / scope;
  }

  // One call in a fresh driver of this environment.
  std::string call(const std::string& command, const std::string& args) {
    // The environment is fixed when a driver starts, so a variable set in a test reaches this call
    // but not a session that is already open.
    test::InvokeSession session;
    return session.call(command, args);
  }

  test::ScratchEnvironment env_;
};

// Decoding errors share one prefix that names the command, and they come before any folder is
// made, which is why the missing data folder at the end is proof that no operation began.
TEST_F(BackupCommands, RequestsThatDoNotDecodeAreRefusedBeforeAnyWork) {
  struct Case {
    const char* command;
    const char* args;
    const char* reason;  // after "invalid args `request` for command `<command>`: "
  };
  // A request can be an object or an array of its fields in order. An object may leave out
  // optional fields, but an array needs every one, null where there is no value: delete takes
  // three, so two items are too short and four too long. Inspect takes four and restore five. A
  // nested scope follows the same rule, so [] lacks its one element.
  const Case cases[] = {
      {"delete_tarnwick_backup", R"({})", "command delete_tarnwick_backup missing required key request"},
      {"delete_tarnwick_backup", R"({"request":{"backupScope":null}})", "missing field `fileName`"},
      {"delete_tarnwick_backup", R"({"request":{"fileName":null}})", "invalid type: null, expected a string"},
      {"delete_tarnwick_backup", R"({"request":["x.tar.gz",null]})",
       "invalid length 2, expected struct DeleteTarnwickBackupRequest with 3 elements"},
      {"delete_tarnwick_backup", R"({"request":["x.tar.gz",null,null,null]})",
       "invalid length 4, expected fewer elements in array"},
      {"delete_tarnwick_backup", R"({"request":"x.tar.gz"})",
       "invalid type: string \"x.tar.gz\", expected struct DeleteTarnwickBackupRequest"},
      {"delete_tarnwick_backup", R"({"request":{"fileName":"x.tar.gz","backupScope":{"id":"a"}}})",
       "missing field `instanceId`"},
      {"delete_tarnwick_backup", R"({"request":{"fileName":"x.tar.gz","backupScope":[]}})",
       "invalid length 0, expected struct BackupScopeRequest with 1 element"},
      {"delete_tarnwick_backup", R"({"request":{"fileName":"x.tar.gz","remote":{"username":"u"}}})",
       "missing field `host`"},
      {"inspect_tarnwick_backup", R"({"request":{"fileName":"x.tar.gz","archiveSource":"Remote"}})",
       "unknown variant `Remote`, expected `local` or `remote`"},
      {"inspect_tarnwick_backup", R"({"request":["x.tar.gz",null,null]})",
       "invalid length 3, expected struct InspectTarnwickBackupRequest with 4 elements"},
      {"restore_tarnwick_backup", R"({"request":{"fileName":"x.tar.gz","components":["config","logs"]}})",
       "unknown variant `logs`, expected one of `config`, `skills`, `workspace`, `sessions`, `credentials`"},
      {"restore_tarnwick_backup", R"({"request":["x.tar.gz",null,null,null]})",
       "invalid length 4, expected struct RestoreTarnwickBackupRequest with 5 elements"},
      {"create_tarnwick_backup", R"({"request":{"components":"config"}})",
       "invalid type: string \"config\", expected a sequence"},
      {"create_tarnwick_backup", R"({"request":[null,null,null,null]})",
       "invalid length 4, expected fewer elements in array"},
      {"list_tarnwick_backups", R"({"request":5})",
       "invalid type: integer `5`, expected struct ListTarnwickBackupsRequest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // The reasons are written as plain text, while the answer is JSON, so each quote gets a
    // backslash first: string "config" is expected as string \"config\".
    EXPECT_EQ(call(c.command, c.args), R"({"error":"invalid args `request` for command `)" + std::string(c.command) +
                                           "`: " + std::regex_replace(c.reason, std::regex("\""), "\\\"") + "\"}");
  }
  // Nothing ran: not even a backup folder was made.
  EXPECT_FALSE(fs::exists(env_.root() / "data"));
}

// Each operation is recognised by an answer that only its own path can give: a listing of a
// folder, the blank host's error, or a local error with the full archive path. No host is needed
// to tell local from remote.
TEST_F(BackupCommands, EachRequestReachesItsOperation) {
  // An archive without a manifest: the local inspection and restore stop at it.
  write_file(env_.root() / "tree" / "data.txt", "x");
  test::make_archive(backups("box") / "x.tar.gz", env_.root() / "tree", {"data.txt"});
  // A host that fails before anything is sent: the remote operations answer with that text.
  const std::string remote = R"("remote":{"host":"  ","port":1,"username":"u"})";
  const std::string on_host = R"({"error":"remote host is required"})";
  // The path lies in "shared" because the deletes that expect this text carry no scope. The
  // unknown key "extra" in one of them is ignored rather than refused.
  const std::string local_missing =
      R"({"error":"backup file ')" + (backups("shared") / "y.tar.gz").string() + R"(' was not found."})";
  const std::string box_inspected =
      R"({"error":"failed to locate backup manifest in ')" + (backups("box") / "x.tar.gz").string() + "'\"}";
  struct Case {
    const char* command;
    std::string args;
    std::string answer;
  };
  // Scope names are normalised: " Srv 01 " loses its outer blanks, is lowercased and gets a
  // hyphen, giving srv-01, while "@#" leaves nothing usable and is an error instead of falling
  // back to "shared". Inspect goes to the host only when the request has both a remote and
  // archiveSource "remote"; with either one absent it reads the local archive. Restore goes to the
  // host whenever a remote is given, even with archiveSource "local", and stays local without one.
  const Case cases[] = {
      {"list_tarnwick_backups", "{}", R"({"ok":{"backupDir":")" + backups("shared").string() + R"(","backups":[]}})"},
      {"list_tarnwick_backups", R"({"request":null})",
       R"({"ok":{"backupDir":")" + backups("shared").string() + R"(","backups":[]}})"},
      {"list_tarnwick_backups", R"({"request":{}})",
       R"({"ok":{"backupDir":")" + backups("shared").string() + R"(","backups":[]}})"},
      {"list_tarnwick_backups", R"({"request":{"backupScope":{"instanceId":" Srv 01 "}}})",
       R"({"ok":{"backupDir":")" + backups("srv-01").string() + R"(","backups":[]}})"},
      {"list_tarnwick_backups", R"({"request":{"backupScope":{"instanceId":"@#"}}})",
       R"({"error":"backup scope instanceId is invalid"})"},
      {"list_tarnwick_backups", "{\"request\":{" + remote + ",\"backupScope\":{\"instanceId\":\"box\"}}}", on_host},
      {"create_tarnwick_backup", "{\"request\":{" + remote + "}}", on_host},
      {"delete_tarnwick_backup", "{\"request\":{\"fileName\":\"x.tar.gz\"," + remote + "}}", on_host},
      {"delete_tarnwick_backup", R"({"request":["y.tar.gz",null,null]})", local_missing},
      {"delete_tarnwick_backup", R"({"request":{"fileName":"y.tar.gz","extra":true}})", local_missing},
      {"inspect_tarnwick_backup",
       "{\"request\":{\"fileName\":\"x.tar.gz\"," + remote + ",\"backupScope\":{\"instanceId\":\"box\"}}}",
       box_inspected},
      {"inspect_tarnwick_backup",
       "{\"request\":{\"fileName\":\"x.tar.gz\"," + remote +
           ",\"backupScope\":{\"instanceId\":\"box\"},\"archiveSource\":\"local\"}}",
       box_inspected},
      {"inspect_tarnwick_backup",
       "{\"request\":{\"fileName\":\"x.tar.gz\"," + remote +
           ",\"backupScope\":{\"instanceId\":\"box\"},\"archiveSource\":\"remote\"}}",
       on_host},
      {"inspect_tarnwick_backup",
       R"({"request":{"fileName":"x.tar.gz","backupScope":{"instanceId":"box"},"archiveSource":"remote"}})",
       box_inspected},
      {"restore_tarnwick_backup", "{\"request\":{\"fileName\":\"x.tar.gz\"," + remote + "}}", on_host},
      {"restore_tarnwick_backup",
       "{\"request\":{\"fileName\":\"x.tar.gz\"," + remote + ",\"archiveSource\":\"local\"}}", on_host},
      {"restore_tarnwick_backup",
       R"({"request":{"fileName":"x.tar.gz","backupScope":{"instanceId":"box"},"archiveSource":"remote"}})",
       box_inspected},
  };
  // One driver answers all the cases, so an error answer must leave it able to take the next
  // request.
  test::InvokeSession session;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    EXPECT_EQ(session.call(c.command, c.args), c.answer);
  }
  // Nothing but the listing for " Srv 01 " could have made this folder, so listing creates a
  // scope's folder when it is absent, open to its owner only.
  EXPECT_EQ(test::mode_of(backups("srv-01")), 0700u);
}

TEST_F(BackupCommands, AUsersRoundOfCreateListRestoreAndDelete) {
  const fs::path state = env_.home() / ".tarnwick";
  write_file(state / "tarnwick.json", "{\"gateway\": {\"port\": 18789}}\n");
  write_file(state / "skills" / "demo" / "SKILL.md", "# demo\n");
  const fs::path box = backups("box");
  // This file has the right suffix but no readable manifest, so a listing must still show it, with
  // an empty component list.
  write_file(box / "old.tar.gz", "not an archive");
  const auto day_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
  // A day's difference fixes the order: the archive made below is the newest, both for the listing
  // and for the create call whose script writes nothing.
  fs::last_write_time(box / "old.tar.gz", day_ago);

  test::InvokeSession session;
  const std::string created = session.call(
      "create_tarnwick_backup", R"({"request":{"backupScope":{"instanceId":"box"},"components":["skills","config"]}})");
  std::smatch found;
  // The whole answer has to match, with groups for folder, name, path, time and size. The raw
  // strings need the "re" delimiter because the pattern itself contains a parenthesis followed by
  // a quote. The match is an ASSERT since the lines below read its groups, and `found` points into
  // `created`, which therefore has to stay alive and unchanged.
  ASSERT_TRUE(std::regex_match(
      created, found,
      std::regex(R"re(\{"ok":\{"backupDir":"([^"]*)","backup":\{"fileName":"([^"]*\.tar\.gz)","filePath":"([^"]*)",)re"
                 R"re("createdAtMs":([0-9]+),"sizeBytes":([0-9]+),"availableComponents":\["skills","config"\]\},)re"
                 R"re("message":"Backup completed successfully\.","localMirrorPath":null\}\})re")))
      << created;
  const std::string name = found[2];
  EXPECT_EQ(found[1].str(), box.string());
  EXPECT_NE(name, "old.tar.gz");
  EXPECT_EQ(found[3].str(), (box / name).string());
  // The reported size and path are held against the file on disk, so the answer can't describe
  // some other archive, such as the older one.
  EXPECT_EQ(std::stoull(found[5].str()), fs::file_size(box / name));
  // A backup can hold credentials, so the archive is readable and writable by its owner alone.
  EXPECT_EQ(test::mode_of(box / name), 0600u);
  EXPECT_TRUE(test::files_matching(env_.tmp().string(), "tarnwick-studio-*").empty());

  const std::string listed =
      session.call("list_tarnwick_backups", R"({"request":{"backupScope":{"instanceId":"box"}}})");
  // The component part can't run past a closing bracket, so each list belongs to the archive named
  // just before it. The new archive comes first and old.tar.gz second, and the end of the pattern
  // leaves no room for a third.
  EXPECT_TRUE(std::regex_match(
      listed, std::regex(R"re(\{"ok":\{"backupDir":"[^"]*","backups":\[\{"fileName":")re" + name +
                         R"re(",[^\]]*\["skills","config"\]\},\{"fileName":"old\.tar\.gz",[^\]]*\[\]\}\]\}\})re")))
      << listed;

  // A script that exits 0 and writes nothing: the newest archive of the folder is reported.
  const fs::path fixtures = env_.root() / "fixtures";
  write_file(fixtures / "backup_restore" / "linux" / "backup_tarnwick.sh", "exit 0\n");
  // The session opened earlier keeps the shipped scripts, and the restores below rely on that.
  // Only a driver started from here on sees the fixture script.
  env_.set("STUDIO_SCRIPTS_DIR", fixtures.string());
  {
    test::InvokeSession idle;
    // Equality with the first answer covers name, time and size, so the existing archive is
    // reported as it stands. Without the older date on old.tar.gz, the newest file would not be
    // certain.
    EXPECT_EQ(idle.call("create_tarnwick_backup", R"({"request":{"backupScope":{"instanceId":"box"}}})"), created);
    // A script that exits 0 is not enough for success: in a scope without archives there is
    // nothing to report, and the call fails.
    EXPECT_EQ(idle.call("create_tarnwick_backup", R"({"request":{"backupScope":{"instanceId":"empty"}}})"),
              R"({"error":"backup script completed but no backup file was found"})");
  }

  // Three changes tell the restores apart: a backed-up skill is gone, a skill unknown to the
  // archive is added, and the configuration is edited.
  fs::remove_all(state / "skills" / "demo");
  write_file(state / "skills" / "extra" / "SKILL.md", "# extra\n");
  write_file(state / "tarnwick.json", "{\"edited\": true}\n");
  const std::string restored =
      R"({"ok":{"success":true,"restoredFileName":")" + name + R"(","message":"Backup restored successfully."}})";
  // Limited to skills, the restore brings demo back, keeps extra because it merges into the folder
  // instead of replacing it, and leaves the edited configuration alone.
  EXPECT_EQ(
      session.call("restore_tarnwick_backup", R"({"request":{"fileName":")" + name +
                                                  R"(","backupScope":{"instanceId":"box"},"components":["skills"]}})"),
      restored);
  EXPECT_EQ(read_file(state / "skills" / "demo" / "SKILL.md"), "# demo\n");
  EXPECT_EQ(read_file(state / "skills" / "extra" / "SKILL.md"), "# extra\n");
  EXPECT_EQ(read_file(state / "tarnwick.json"), "{\"edited\": true}\n");
  // Without a component list everything in the archive is restored, so now the configuration
  // returns to its first text as well.
  EXPECT_EQ(session.call("restore_tarnwick_backup",
                         R"({"request":{"fileName":")" + name + R"(","backupScope":{"instanceId":"box"}}})"),
            restored);
  EXPECT_EQ(read_file(state / "tarnwick.json"), "{\"gateway\": {\"port\": 18789}}\n");

  // The name is trimmed before use: " gone.tar.gz " appears in the error as gone.tar.gz.
  EXPECT_EQ(session.call("delete_tarnwick_backup", R"({"request":{"fileName":" gone.tar.gz "}})"),
            R"({"error":"backup file ')" + (backups("shared") / "gone.tar.gz").string() + R"(' was not found."})");
  // The suffix is checked before the file is looked for. x.tgz does not exist either, yet the
  // answer speaks of its ending.
  EXPECT_EQ(session.call("delete_tarnwick_backup", R"({"request":["x.tgz",null,null]})"),
            R"({"error":"backup file must end with .tar.gz"})");
  EXPECT_EQ(session.call("delete_tarnwick_backup",
                         R"({"request":{"fileName":"old.tar.gz","backupScope":{"instanceId":"box"}}})"),
            R"({"ok":{"success":true,"deletedFileName":"old.tar.gz","message":"Backup deleted successfully."}})");
  EXPECT_FALSE(fs::exists(box / "old.tar.gz"));
  EXPECT_TRUE(fs::exists(box / name));
  EXPECT_TRUE(test::files_matching(env_.tmp().string(), "tarnwick-studio-*").empty());
}

// A restore works row by row and is not undone on failure. What was put back before the failing
// row stays, and the error has to list it so the user knows the state of the home folder.
TEST_F(BackupCommands, ACraftedRestoreWritesNothingOutsideTheHomeAndNamesWhatItRestored) {
  const fs::path outside = env_.folder("outside");
  const std::string script = STUDIO_SOURCE_DIR "/scripts/backup_restore/linux/restore_tarnwick.sh";
  const std::string failed = "backup/restore script '" + script + "' failed (exit code: 1). ";
  struct Case {
    // Only the start and end of an error are fixed, since a tool's own message, whose wording
    // varies, may stand between them.
    const char* what;
    std::vector<std::string> rows;
    std::string error_start, error_end;
  };
  // In the first case the link itself is restored, and the next row, which would write through it,
  // is refused. In the second the configuration is written before the absent member stops the run.
  const Case cases[] = {
      {"a link, then a folder at it",
       {test::crafted::link, test::crafted::below},
       failed + "restore failed: target '~/.tarnwick/skills/evil' leads outside the home folder through a link",
       " (already restored: ~/.tarnwick/skills/evil)"},
      {"a missing member after one that was restored",
       {test::crafted::config, test::crafted::missing},
       failed, "\nrestore failed: cannot restore '~/.tarnwick/.env' from '" + (backups("box") / "c2.tar.gz").string() +
                   "' (already restored: ~/.tarnwick/tarnwick.json)"},
  };
  // The counter names the archives c1.tar.gz and c2.tar.gz in case order. The second case expects
  // c2.tar.gz in its error text, so moving or inserting cases means changing that name.
  int made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "c" + std::to_string(++made) + ".tar.gz";
    test::make_crafted_archive(backups("box") / name, env_.folder("crafted-" + name), outside, c.rows);
    const std::string answer = call("restore_tarnwick_backup",
                                    R"({"request":{"fileName":")" + name + R"(","backupScope":{"instanceId":"box"}}})");
    // Parsing turns the escaped newline back into a real one for the comparison. An answer without
    // an error gives an empty string, which fails the check below.
    const std::string error = json::parse(answer).value("error", "");
    EXPECT_TRUE(error.starts_with(c.error_start) && error.ends_with(c.error_end)) << answer;
    EXPECT_TRUE(fs::is_empty(outside));
  }
  // This is the second case's configuration row, still in place although that restore failed.
  EXPECT_EQ(read_file(env_.home() / ".tarnwick" / "tarnwick.json"), "{\"restored\": true}\n");
  EXPECT_TRUE(test::files_matching(env_.tmp().string(), "tarnwick-*").empty());
}

TEST_F(BackupCommands, AnOversizedManifestIsNeverReadWhole) {
  // 64 MiB of manifest rows in a small archive (repeats compress well), newer
  // than an ordinary one.
  const fs::path tree = env_.root() / "tree";
  // A row is 17 bytes, so the loop stops after 3947581 rows, just past 67108864 bytes.
  std::string rows;
  while (rows.size() < (64u << 20)) rows += "COMPONENT\tconfig\n";
  write_file(tree / "huge" / "manifest.tsv", rows);
  test::make_archive(backups("box") / "huge.tar.gz", tree, {"huge/", "huge/manifest.tsv"});
  write_file(tree / "small" / "manifest.tsv", "COMPONENT\tskills\n");
  test::make_archive(backups("box") / "small.tar.gz", tree, {"small/", "small/manifest.tsv"});
  // Listings put the newest first; an hour's difference makes huge.tar.gz entry 0 and small.tar.gz
  // entry 1.
  fs::last_write_time(backups("box") / "small.tar.gz", fs::file_time_type::clock::now() - std::chrono::hours(1));

  // Run as a program of its own instead of through a session, because the result then carries the
  // peak memory checked below.
  auto listed = test::run_program({STUDIO_INVOKE_PATH, "list_tarnwick_backups",
                                   R"({"request":{"backupScope":{"instanceId":"box"}}})"});
  ASSERT_EQ(listed.status, 0) << listed.out << listed.err;
  const json backups_listed = json::parse(listed.out)["ok"]["backups"];
  ASSERT_EQ(backups_listed.size(), 2u) << listed.out;
  EXPECT_EQ(backups_listed[0]["fileName"], "huge.tar.gz");
  // The rows do name config, but a manifest over the limit counts as unreadable. The listing shows
  // the archive without components and still goes on to the next one.
  EXPECT_EQ(backups_listed[0]["availableComponents"], json::array());
  EXPECT_EQ(backups_listed[1]["fileName"], "small.tar.gz");
  EXPECT_EQ(backups_listed[1]["availableComponents"], json::array({"skills"}));
  // 150,000,000 bytes are 146484 KiB after the integer division, the unit in which the peak is
  // measured.
  EXPECT_LT(listed.peak_rss_kib, 150'000'000 / 1024);

  // Asked about this one archive, inspect reports the limit as an error, where the listing merely
  // left the components empty.
  EXPECT_EQ(
      call("inspect_tarnwick_backup", R"({"request":{"fileName":"huge.tar.gz","backupScope":{"instanceId":"box"}}})"),
      R"({"error":"failed to extract backup manifest from ')" + (backups("box") / "huge.tar.gz").string() +
          R"(': manifest is larger than 1 MiB"})");
}

// GNU tar exits with 1 when a file changed during reading and with 2 for fatal errors. Status 1
// still leaves an archive, so a home folder in use must not make the backup fail.
TEST_F(BackupCommands, ABackupSucceedsWhenTarOnlySaysAFileChangedWhileItWasRead) {
  write_file(env_.home() / ".tarnwick" / "tarnwick.json", "{}\n");
  const fs::path bin = env_.folder("bin");
  test::write_tar_stand_in(bin, "tar: ./tarnwick.json: file changed as we read it", 1);
  // The new folder goes first so its tar is found before the system's; the old PATH follows
  // because the scripts need their other programs.
  env_.set("PATH", bin.string() + ":" + std::getenv("PATH"));

  const std::string created =
      call("create_tarnwick_backup", R"({"request":{"backupScope":{"instanceId":"box"},"components":["config"]}})");
  EXPECT_TRUE(std::regex_match(created, std::regex(R"re(\{"ok":\{"backupDir":"[^"]*","backup":\{[^}]*)re"
                                                   R"re("availableComponents":\["config"\]\},)re"
                                                   R"re("message":"Backup completed successfully\.",)re"
                                                   R"re("localMirrorPath":null\}\})re")))
      << created;
}

TEST_F(BackupCommands, InspectNeverRunsAProgramNamedByAnArchive) {
  const fs::path bin = env_.folder("bin");
  const fs::path mark = env_.root() / "ran";
  // The script copies its input to its output after leaving the mark, so it could pass for a
  // compression program and tar would carry on.
  write_file(bin / "leave-mark", "#!/bin/sh\ntouch '" + mark.string() + "'\ncat\n", fs::perms(0755));
  env_.set("PATH", bin.string() + ":" + std::getenv("PATH"));
  // The blank at the end matters: joined with "/manifest.tsv", the member name reads as an option
  // whose program is leave-mark with one argument. Without it the program name would run on into
  // the path.
  const std::string folder = "--use-compress-program=leave-mark ";
  write_file(env_.root() / "tree" / folder / "manifest.tsv", "COMPONENT\tconfig\n");
  test::make_archive(backups("box") / "odd.tar.gz", env_.root() / "tree", {folder + "/manifest.tsv"});

  // A successful answer shows that the member was really read under its odd name, not just skipped
  // to keep the mark from appearing.
  EXPECT_EQ(
      call("inspect_tarnwick_backup", R"({"request":{"fileName":"odd.tar.gz","backupScope":{"instanceId":"box"}}})"),
      R"({"ok":{"fileName":"odd.tar.gz","availableComponents":["config"]}})");
  EXPECT_FALSE(fs::exists(mark));
}

TEST_F(BackupCommands, ABackupWhoseProgramIsKilledLeavesNothingInTheTemporaryFolder) {
  // 48 MiB of random bytes hardly compress, which keeps tar busy long enough to be caught while it
  // runs.
  write_file(env_.home() / ".tarnwick" / "workspace" / "blob.bin", test::random_bytes(48 << 20));
  test::InvokeSession session;
  // The call blocks until it is answered, so it needs its own thread. Without std::launch::async
  // it could be deferred until get(), and the wait for tar would time out. `pending` is declared
  // after `session` and so is destroyed first, waiting for the call that still uses it.
  auto pending = std::async(std::launch::async, [&] {
    return session.call("create_tarnwick_backup",
                        R"({"request":{"backupScope":{"instanceId":"box"},"components":["workspace"]}})");
  });
  // The run's processes: those with its support files, in this TMPDIR.
  auto run = [&] { return test::script_processes(::getuid(), env_.tmp().string()); };
  ASSERT_TRUE(test::wait_until(
      [&] {
        for (const auto& process : run())
          if (process.name == "tar") return true;
        return false;
      },
      std::chrono::seconds(60)))
      << "the script's tar never ran";
  // SIGKILL can't be caught, so the driver has no chance to tidy up. The temporary files must
  // disappear without its help.
  ASSERT_EQ(::kill(session.pid(), SIGKILL), 0);
  EXPECT_EQ(pending.get(), "");

  // The script's processes may outlive the driver for a moment. Looking into the folder before
  // they have gone could find files that are about to be removed.
  EXPECT_TRUE(test::wait_until([&] { return run().empty(); }, std::chrono::seconds(60)));
  std::vector<std::string> left;
  // The whole folder is read, not just names with a known prefix, and comparing lists makes a
  // failure print whatever was left.
  for (const auto& entry : fs::directory_iterator(env_.tmp())) left.push_back(entry.path().string());
  EXPECT_EQ(left, std::vector<std::string>{});
}

}  // namespace
}  // namespace studio
