// Backups on a remote host (the throwaway sshd and its test account): the
// listing, delete and inspect of the host's folder, a backup with its local
// mirror and a restore from either side, what the host's scripts receive,
// the failure texts, and the host's /tmp after every operation.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "backup/backup_commands.hpp"
#include "backup/backup_manifest.hpp"
#include "backup/remote_backup.hpp"
#include "backup/remote_backup_run.hpp"
#include "backup_test_support.hpp"
#include "harness/account_lock.hpp"
#include "harness/sshd.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::key_connection;
using test::random_bytes;
using test::read_file;
using test::test_sshd;
using test::write_account_file;
using test::write_file;

// Start of the name of the folder in the host's /tmp that holds a staged script and its support
// files; a number and six random characters follow.
constexpr const char* kStaging = "tarnwick-studio-backup-";
// Start of the name of the folder that receives a local archive sent to the host for a restore.
constexpr const char* kUpload = "tarnwick-studio-restore-upload-";

// studio-invoke NAME ARGS in this process's environment.
test::ProcessResult invoke(const std::string& name, const ordered_json& args) {
  // The command runs in a process of its own and takes its arguments as one JSON text. It sees
  // what a test sets through env_, but not the state of app_.
  return test::run_program({STUDIO_INVOKE_PATH, name, args.dump()});
}

// These tests share one real account and the machine's real /tmp, so they clean up on both sides
// of each test. The host is this same machine, which lets them read and change its files directly
// and compare them with what came over SSH.
class RemoteBackups : public test::BackupFixture {
 protected:
  void SetUp() override {
    BackupFixture::SetUp();
    // Cleaning at the start as well covers what a test run that was killed could not remove in
    // TearDown.
    clear_host();
  }
  void TearDown() override {
    // The account is still locked here: account_ is a member and is released when the fixture
    // object goes, after TearDown.
    clear_host();
    BackupFixture::TearDown();
  }
  void clear_host() {
    for (const char* path : {".tarnwick", "seen", "fixture.tar.gz", "bin/evilprog", "evil-ran", "pwned", "notes.txt",
                             "support", "bin-without-ps", ".tarnwick-restore.lock"})
      test::remove_account_path(path);
    // The working folders of a restore end in varying characters, so they are found by pattern and
    // not by name.
    for (const auto& left : test::files_matching(test_sshd().home, ".tarnwick-restore.*")) fs::remove_all(left);
    for (const auto& left : host_tmp_leftovers()) fs::remove_all(left);
  }

  // Turns a path relative to the account's home into one this process can open.
  static fs::path host(const std::string& relative) { return fs::path(test_sshd().home) / relative; }
  static std::string host_backups() { return test_sshd().home + "/.tarnwick/backups"; }

  // What the account left in the host's /tmp under the names of the staging
  // and upload folders.
  static std::vector<fs::path> host_tmp_leftovers() {
    // The owner is looked up by name; if the account does not exist the pointer is null and
    // nothing is reported.
    const passwd* owner = getpwnam(test_sshd().user.c_str());
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator("/tmp")) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with(kStaging) && !name.starts_with(kUpload)) continue;
      struct stat info;
      // lstat judges a link by its own owner and does not follow it. Checking the owner keeps
      // another user's folders with the same name start out of the result, and so out of what
      // clear_host deletes.
      if (owner && ::lstat(entry.path().c_str(), &info) == 0 && info.st_uid == owner->pw_uid)
        found.push_back(entry.path());
    }
    return found;
  }

  // A local archive made by the real tar whose manifest holds these rows.
  fs::path archive_with_manifest(const std::string& manifest) {
    // The number is raised here and used again for the archive's name, so tree and archive of one
    // call belong together.
    const fs::path tree = env_.root() / ("tree-" + std::to_string(++made_));
    write_file(tree / "b" / "manifest.tsv", manifest);
    const fs::path archive = env_.root() / ("made-" + std::to_string(made_) + ".tar.gz");
    test::make_archive(archive, tree, {"b/", "b/manifest.tsv"});
    return archive;
  }

  // Puts a local file into the host's backup folder under `name`.
  static void put_on_host(const fs::path& local, const std::string& name, time_t mtime = 0) {
    // Reads the whole file and writes it as the account's own, readable by the owner alone.
    write_account_file(".tarnwick/backups/" + name, read_file(local), 0600);
    // A time of 0 leaves the file with the time of its writing. Tests that check the order pass
    // explicit times, since files written quickly one after another could share a second.
    if (mtime != 0) {
      utimbuf times{mtime, mtime};
      ASSERT_EQ(::utime((host_backups() + "/" + name).c_str(), &times), 0);
    }
  }

  static std::uint64_t size_of(const fs::path& path) { return fs::file_size(path); }
  // Declared here and defined further down, after restore_as_account, which it calls.
  static void restore_succeeds(const std::string& how, const std::string& name, const std::string& components,
                               const std::string& rows);

  test::AccountLock account_;  // ~/.tarnwick and ~/bin are the account's only copies
  // Shared by the trees and by the tests that number their own archives, so names do not repeat
  // within a test.
  int made_ = 0;
};

// The local listing's rules on the host: newest first, equal times by descending name, and
// unreadable archives kept without components.
TEST_F(RemoteBackups, TheListingMakesTheFolderAndReadsEachArchivesManifestOnTheHost) {
  // The folder does not exist yet, and the first listing must create it. backupDir is answered in
  // its "~" form, whereas the entries below carry absolute paths.
  auto empty = list_remote_backups_impl(key_connection());
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(encode(*empty).dump(), R"({"backupDir":"~/.tarnwick/backups","backups":[]})");
  EXPECT_EQ(test::mode_of(host(".tarnwick/backups")), 0700u);

  const fs::path components = archive_with_manifest("SCHEMA\tx\nCOMPONENT\tskills\nCOMPONENT\tconfig\n");
  // Has no COMPONENT rows, so its components must come from the ASSET rows, in their order:
  // sessions, then config.
  const fs::path assets_only = archive_with_manifest("ASSET\tsessions\tdir\tm\t~/s\nASSET\tconfig\tfile\tc\t~/c\n");
  write_file(env_.root() / "plain" / "data.txt", "x");
  test::make_archive(env_.root() / "plain.tar.gz", env_.root() / "plain", {"data.txt"});
  write_file(env_.root() / "broken.tar.gz", "not gzip");
  put_on_host(components, "a.tar.gz", 1700000000);
  // Shares its time with a.tar.gz, so the names decide: 'i' is above 'a' and comes first. The
  // quote, the blanks and "$HOME" must come back unchanged.
  put_on_host(assets_only, "it's $HOME b.tar.gz", 1700000000);
  // 100 seconds newer than the two above, which puts an archive without a manifest at the head of
  // the list.
  put_on_host(env_.root() / "plain.tar.gz", "no-manifest.tar.gz", 1700000100);
  put_on_host(env_.root() / "broken.tar.gz", "broken.tar.gz", 1600000000);
  // The newest file of the folder, so it would come first if it were listed; the expected answer
  // leaves out the name with a tab in it.
  put_on_host(components, "tab\tname.tar.gz", 1800000000);
  // A folder that ends in ".tar.gz" with an archive inside: neither of the two may be listed.
  write_account_file(".tarnwick/backups/x.tar.gz/inside.tar.gz", "");

  auto listed = list_remote_backups_impl(key_connection());
  ASSERT_TRUE(listed) << listed.error();
  const std::string dir = host_backups();
  using C = BackupComponent;
  // Comparing the whole answer also proves what is absent: the tab name, the folder and its
  // content. The last size is 8, the length of "not gzip".
  EXPECT_EQ(*listed,
            (ListTarnwickBackupsResponse{
                "~/.tarnwick/backups",
                {
                    {"no-manifest.tar.gz", dir + "/no-manifest.tar.gz", 1700000100000,
                     size_of(env_.root() / "plain.tar.gz"), {}},
                    {"it's $HOME b.tar.gz", dir + "/it's $HOME b.tar.gz", 1700000000000, size_of(assets_only),
                     {C::sessions, C::config}},
                    {"a.tar.gz", dir + "/a.tar.gz", 1700000000000, size_of(components), {C::skills, C::config}},
                    {"broken.tar.gz", dir + "/broken.tar.gz", 1600000000000, 8, {}},
                }}));
}

// Uses names that a shell would expand, split or run if they were put into a command without
// quoting.
TEST_F(RemoteBackups, DeleteAndInspectTakeTheNameAsItIs) {
  const fs::path archive = archive_with_manifest("COMPONENT\tworkspace\n");
  // A neighbour that has to survive the deletions, which would show a name matching more than its
  // own file.
  put_on_host(archive, "keep.tar.gz");
  // Between them these hold a quote, a variable, a tab, both forms of command substitution and a
  // double quote. The tab is accepted here although the listing leaves such names out.
  const char* names[] = {"it's $HOME.tar.gz", "tab\there $(touch pwned).tar.gz", "`touch pwned` \".tar.gz"};
  for (std::string name : names) {
    SCOPED_TRACE(name);
    put_on_host(archive, name);
    auto inspected = inspect_remote_backup_impl(key_connection(), name);
    ASSERT_TRUE(inspected) << inspected.error();
    EXPECT_EQ(*inspected, (InspectTarnwickBackupResponse{name, {BackupComponent::workspace}}));

    auto deleted = delete_remote_backup_impl(key_connection(), name);
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_EQ(*deleted, (DeleteTarnwickBackupResponse{true, name, "Remote backup deleted successfully."}));
    EXPECT_FALSE(fs::exists(host_backups() + "/" + name));
    EXPECT_TRUE(fs::exists(host_backups() + "/keep.tar.gz"));

    // Deleting the same name a second time must fail and not count as success; the message repeats
    // the full path with the name unaltered.
    auto again = delete_remote_backup_impl(key_connection(), name);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(),
              "failed to delete remote Tarnwick backup (exit code: 1): backup file not found: " + host_backups() +
                  "/" + name);
  }
  // The file "pwned" would be in the home if one of the names had been run as a command.
  EXPECT_FALSE(fs::exists(host("pwned")));

  // The name is trimmed like a local one.
  put_on_host(archive, "padded.tar.gz");
  // Blanks and tabs are removed from the ends alone; the tab inside a name above was kept.
  auto padded = delete_remote_backup_impl(key_connection(), "  padded.tar.gz\t");
  ASSERT_TRUE(padded) << padded.error();
  EXPECT_EQ(padded->deletedFileName, "padded.tar.gz");
  EXPECT_FALSE(fs::exists(host_backups() + "/padded.tar.gz"));
}

TEST_F(RemoteBackups, InspectFailuresNameTheStepThatFailed) {
  // This manifest lies at the top of the archive, not inside a folder such as "b/", and that is
  // enough for it not to be found.
  write_file(env_.root() / "plain" / "manifest.tsv", "COMPONENT\tconfig\n");
  test::make_archive(env_.root() / "top.tar.gz", env_.root() / "plain", {"manifest.tsv"});
  put_on_host(env_.root() / "top.tar.gz", "top.tar.gz");
  write_file(env_.root() / "broken.tar.gz", "not gzip");
  put_on_host(env_.root() / "broken.tar.gz", "broken.tar.gz");

  struct Case {
    const char* name;
    const char* error;  // exact, or the start of the error when `prefix`
    bool prefix;
  };
  // The first case is readable but has no manifest in the expected place. The next two fail in the
  // host's tar, with exit code 2 and wording that may go on, so only their start is compared. The
  // last three are refused because of the name and carry no exit code.
  const Case cases[] = {
      {"top.tar.gz", "failed to locate backup manifest in remote archive", false},
      {"broken.tar.gz", "failed to inspect remote backup archive (exit code: 2): gzip: stdin: not in gzip format", true},
      {"gone.tar.gz", "failed to inspect remote backup archive (exit code: 2): tar (child): ", true},
      {"../x.tar.gz", "invalid backup file name", false},
      {"x.tgz", "backup file must end with .tar.gz", false},
      {"  ", "backup file name is required", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto inspected = inspect_remote_backup_impl(key_connection(), c.name);
    ASSERT_FALSE(inspected);
    if (c.prefix)
      EXPECT_TRUE(inspected.error().starts_with(c.error)) << inspected.error();
    else
      EXPECT_EQ(inspected.error(), c.error);
  }
}

TEST_F(RemoteBackups, AManifestEntryNamedLikeAnOptionNeverRunsAProgramOnTheHost) {
  // This program leaves a mark and then passes its input through, so a run of it would still yield
  // a correct manifest. The mark is therefore what gives it away.
  write_account_file("bin/evilprog", "#!/bin/sh\ntouch \"$HOME/evil-ran\"\ncat\n", 0755);
  // As a path this is a folder whose name starts with dashes and ends in a blank, with
  // manifest.tsv inside. Given to tar as a bare argument, the same text would be taken for an
  // option that names a program.
  const std::string entry = "--use-compress-program=evilprog /manifest.tsv";
  write_file(env_.root() / "tree" / entry, "COMPONENT\tconfig\n");
  test::make_archive(env_.root() / "evil.tar.gz", env_.root() / "tree", {entry});
  put_on_host(env_.root() / "evil.tar.gz", "evil.tar.gz");

  // Reads the manifest through the command, and the listing below reads it a second way; both have
  // to treat the entry as a name.
  auto answer = invoke("inspect_tarnwick_backup",
                             ordered_json{{"request",
                                           {{"fileName", "evil.tar.gz"},
                                            {"remote", encode(key_connection())},
                                            {"archiveSource", "remote"}}}});
  EXPECT_EQ(answer.out, R"({"ok":{"fileName":"evil.tar.gz","availableComponents":["config"]}})" "\n");
  auto listed = list_remote_backups_impl(key_connection());
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->backups.size(), 1u);
  EXPECT_EQ(listed->backups[0].availableComponents, std::vector<BackupComponent>{BackupComponent::config});
  // Checked after both reads, so it covers the inspection and the listing.
  EXPECT_FALSE(fs::exists(host("evil-ran")));
}

TEST_F(RemoteBackups, AManifestOverOneMebibyteIsNotReadAndTheListingGoesOn) {
  // This valid row opens the large manifests too, so a reader that cut them off at the limit would
  // report "config" where the test expects nothing.
  const std::string config = "COMPONENT\tconfig\n";
  struct Archive {
    const char* name;
    std::string manifest;
    std::vector<BackupComponent> listed;
  };
  // Padding brings "over" to one byte above the limit and "full" to exactly the limit, which is
  // still accepted. The 64 MiB of blanks in "huge" compress well, so a small archive unpacks to
  // far more than may be read. "small" comes last to show that the listing continues after them.
  const Archive archives[] = {
      {"over.tar.gz", config + std::string(kBackupManifestLimit + 1 - config.size(), ' '), {}},
      {"full.tar.gz", config + std::string(kBackupManifestLimit - config.size(), ' '), {BackupComponent::config}},
      {"huge.tar.gz", config + std::string(64 << 20, ' '), {}},
      {"small.tar.gz", "COMPONENT\tskills\n", {BackupComponent::skills}},
  };
  time_t mtime = 5000;  // newest first; 0 would mean now
  // The times become 4000, 3000, 2000 and 1000, so the listing has the order of the array and the
  // two can be compared by index. None of them reaches 0.
  for (const auto& a : archives) put_on_host(archive_with_manifest(a.manifest), a.name, mtime -= 1000);

  auto listed = list_remote_backups_impl(key_connection());
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->backups.size(), std::size(archives));
  for (std::size_t i = 0; i < std::size(archives); ++i) {
    SCOPED_TRACE(archives[i].name);
    EXPECT_EQ(listed->backups[i].fileName, archives[i].name);
    EXPECT_EQ(listed->backups[i].availableComponents, archives[i].listed);
  }
  // The listing passes silently over a manifest that is too large, while an inspection of the same
  // archive must fail and say why.
  for (const char* name : {"over.tar.gz", "huge.tar.gz"}) {
    SCOPED_TRACE(name);
    auto inspected = inspect_remote_backup_impl(key_connection(), name);
    ASSERT_FALSE(inspected);
    EXPECT_EQ(inspected.error(), "failed to extract remote backup manifest: manifest is larger than 1 MiB");
  }
}

// The request of a command for the test account signed in with its password,
// as the interface sends it.
ordered_json password_remote() {
  // Tests hand this to the separate command process, while calls made inside this process sign in
  // with key_connection().
  const auto& sshd = test_sshd();
  return {{"host", sshd.host}, {"port", sshd.port},         {"username", sshd.user},
          {"authMethod", "password"}, {"password", sshd.password}, {"sshPrivateKey", nullptr}};
}

// Incompressible bytes, so that the archive outgrows any copy buffer.
TEST_F(RemoteBackups, ACreateAnswersTheHostsNewArchiveAndMirrorsItByteForByte) {
  // The command process finds its scripts through this variable. Nothing here creates a backup
  // through app_, so the fixture's own script folder needs no change.
  env_.set("STUDIO_SCRIPTS_DIR", STUDIO_SOURCE_DIR "/scripts");
  write_account_file(".tarnwick/tarnwick.json", "{\"gateway\":{\"port\":18789}}\n", 0600);
  // Half a mebibyte of random bytes hardly shrinks, which the size check below confirms.
  write_account_file(".tarnwick/skills/big/blob.bin", random_bytes(512 * 1024), 0600);

  auto answer = invoke("create_tarnwick_backup",
                             ordered_json{{"request",
                                           {{"remote", password_remote()},
                                            {"backupScope", {{"instanceId", "edge"}}},
                                            {"components", {"config", "skills"}}}}});
  ASSERT_EQ(answer.status, 0) << answer.out << answer.err;
  const json created = json::parse(answer.out)["ok"];
  // The host's script chooses the name, so it is taken from the answer, checked against its
  // pattern and then used to find both copies.
  const std::string name = created["backup"]["fileName"];
  // The pattern is eight digits, six digits and a last number of varying length, joined by dashes.
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(tarnwick-backup-[0-9]{8}-[0-9]{6}-[0-9]+\.tar\.gz)"))) << name;
  const fs::path archive = host_backups() + "/" + name;
  const fs::path mirror = backups("edge") / name;
  struct stat info;
  // Time and size are read from the host's file itself, so the answer is compared with the disk
  // and not with another answer.
  ASSERT_EQ(::stat(archive.c_str(), &info), 0);
  // ordered_json keeps the keys as written here, so the text comparison below also pins their
  // order in the answer.
  const ordered_json expected{
      {"backupDir", "~/.tarnwick/backups"},
      {"backup",
       {{"fileName", name},
        {"filePath", archive.string()},
        {"createdAtMs", static_cast<std::uint64_t>(info.st_mtime) * 1000},
        {"sizeBytes", static_cast<std::uint64_t>(info.st_size)},
        {"availableComponents", {"config", "skills"}}}},
      {"message", "Remote backup completed successfully. Local mirror saved to: " + mirror.string()},
      {"localMirrorPath", mirror.string()}};
  EXPECT_EQ(answer.out, R"({"ok":)" + expected.dump() + "}\n");
  // Guards the test itself: a small archive would pass without the download needing more than one
  // read.
  EXPECT_GT(info.st_size, 256 * 1024);
  EXPECT_EQ(read_file(mirror), read_file(archive));
  // The download must leave the mirror readable by its owner alone, like the original.
  EXPECT_EQ(test::mode_of(mirror), 0600u);
  EXPECT_EQ(test::mode_of(archive), 0600u);
  EXPECT_TRUE(host_tmp_leftovers().empty());
}

TEST_F(RemoteBackups, ARestoreBringsFilesBackFromEitherSide) {
  // The backup is made in this process through app_, the restores by the command process. The
  // first takes its scripts from the fixture and the second from the variable below, so both have
  // to be set.
  use_shipped_scripts();
  env_.set("STUDIO_SCRIPTS_DIR", STUDIO_SOURCE_DIR "/scripts");
  const std::string config = "{\"gateway\":{\"port\":18789}}\n";
  const std::string blob = random_bytes(512 * 1024);
  write_account_file(".tarnwick/tarnwick.json", config, 0600);
  write_account_file(".tarnwick/skills/big/blob.bin", blob, 0600);
  auto created = create_remote_backup_impl(*app_, key_connection(), BackupScopeRequest{"edge"},
                                           std::vector<BackupComponent>{BackupComponent::config,
                                                                        BackupComponent::skills});
  ASSERT_TRUE(created) << created.error();
  const std::string name = created->backup.fileName;
  // The second case and the last comparison read the mirror, so there is no point in going on
  // without it.
  ASSERT_TRUE(created->localMirrorPath);
  ASSERT_GT(created->backup.sizeBytes, 256u * 1024);

  struct Case {
    const char* how;
    ordered_json extra;  // request keys besides fileName and remote
  };
  // The first request names no source and has to use the host's folder. The second needs the scope
  // as well, since the mirror was saved under "edge".
  const Case cases[] = {
      {"from the host's folder", ordered_json::object()},
      {"from the local mirror", {{"backupScope", {{"instanceId", "edge"}}}, {"archiveSource", "local"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // The configuration is altered and the skills are removed, so each case shows a file being
    // replaced and a folder being made again.
    write_account_file(".tarnwick/tarnwick.json", "{\"edited\":true}\n", 0600);
    test::remove_account_path(".tarnwick/skills");
    ordered_json request{{"fileName", name}, {"remote", password_remote()}};
    // Merges the case's keys into the common request; an empty object leaves it as it is.
    request.update(c.extra);
    auto answer = invoke("restore_tarnwick_backup", ordered_json{{"request", request}});
    EXPECT_EQ(answer.out, R"({"ok":{"success":true,"restoredFileName":")" + name +
                              R"(","message":"Remote backup restored successfully."}})" "\n");
    EXPECT_EQ(read_file(host(".tarnwick/tarnwick.json")), config);
    EXPECT_EQ(read_file(host(".tarnwick/skills/big/blob.bin")), blob);
    EXPECT_TRUE(host_tmp_leftovers().empty());
  }

  // Content the archive lacks: the uploaded copy stays on the host, owner-only
  // and whole.
  auto lacking = invoke("restore_tarnwick_backup",
                              ordered_json{{"request",
                                            {{"fileName", name},
                                             {"remote", password_remote()},
                                             {"backupScope", {{"instanceId", "edge"}}},
                                             {"archiveSource", "local"},
                                             {"components", {"workspace"}}}}});
  EXPECT_EQ(lacking.out, R"({"error":"the selected backup content was not found in this archive"})" "\n");
  // The folder is looked at before TearDown removes it. A single entry with the upload's name
  // start also means that no staging folder was left beside it.
  auto left = host_tmp_leftovers();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].filename().string().starts_with(kUpload));
  EXPECT_EQ(test::mode_of(left[0]), 0700u);
  EXPECT_EQ(test::mode_of(left[0] / name), 0600u);
  // The copy is compared with the mirror it was sent from, byte for byte.
  EXPECT_EQ(read_file(left[0] / name), read_file(*created->localMirrorPath));
}

// The account's hidden partial archives and unpacking folders.
std::vector<std::string> host_partial_leftovers() {
  // The two kinds lie in different places: partial archives in the backup folder, unpacking
  // folders in the home. The second pattern also matches the restore lock, so an empty result
  // means that the lock is gone too.
  auto found = test::files_matching(test_sshd().home + "/.tarnwick/backups", ".tarnwick-backup.*");
  for (auto& left : test::files_matching(test_sshd().home, ".tarnwick-restore.*")) found.push_back(left);
  return found;
}

// A folder outside the account's home that the account may write to, gone
// with the object.
struct AccountOutsideFolder {
  // Handing the folder to the account matters: if it could not write there, the folder would stay
  // empty whatever a restore tried. EXPECT is used because GoogleTest's fatal assertions cannot
  // stand in a constructor.
  AccountOutsideFolder() {
    const passwd* owner = getpwnam(test_sshd().user.c_str());
    fs::create_directory(path);
    EXPECT_TRUE(owner && ::chown(path.c_str(), owner->pw_uid, owner->pw_gid) == 0);
  }
  ~AccountOutsideFolder() { fs::remove_all(path); }
  // Initialised before the constructor's body uses it. The process number keeps test programs that
  // run side by side apart.
  const fs::path path = "/tmp/tarnwick-outside-" + std::to_string(::getpid());
};

// Both archives fail at their second row. What the first row restored stays in place, and the
// error must name it.
TEST_F(RemoteBackups, ACraftedRestoreWritesNothingOutsideTheHomeAndNamesWhatItRestored) {
  env_.set("STUDIO_SCRIPTS_DIR", STUDIO_SOURCE_DIR "/scripts");
  const AccountOutsideFolder outside;
  const std::string failed = "failed to restore remote Tarnwick backup (exit code: 1): ";
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    std::string error_end;  // what the error ends with, after `failed` and what tar said
  };
  // In the first case the first row restores a link that leads outside, and the second would write
  // through it. In the second case the configuration is restored before a row whose member the
  // archive does not hold.
  const Case cases[] = {
      {"a link, then a folder at it", {test::crafted::link, test::crafted::below},
       "restore failed: target '~/.tarnwick/skills/evil' leads outside the home folder through a link "
       "(already restored: ~/.tarnwick/skills/evil)"},
      {"a missing member after one that was restored", {test::crafted::config, test::crafted::missing},
       "' (already restored: ~/.tarnwick/tarnwick.json)"},
  };
  for (const auto& c : cases) {
    const std::string name = "crafted-" + std::to_string(++made_) + ".tar.gz";
    const fs::path archive = backups("box") / name;
    test::make_crafted_archive(archive, env_.folder("crafted-" + std::to_string(made_)), outside.path, c.rows);
    // The same archive now lies in the local "box" folder and on the host, so both sources restore
    // identical bytes.
    put_on_host(archive, name);
    for (const char* source : {"remote", "local"}) {
      SCOPED_TRACE(std::string(c.what) + ", from the " + source + " folder");
      // Without this the link from the previous run would still be there, and the first row would
      // no longer start from an empty place.
      test::remove_account_path(".tarnwick/skills");
      auto answer = invoke("restore_tarnwick_backup",
                           ordered_json{{"request",
                                         {{"fileName", name},
                                          {"remote", password_remote()},
                                          {"backupScope", {{"instanceId", "box"}}},
                                          {"archiveSource", source}}}});
      EXPECT_EQ(answer.status, 1);
      const std::string error = json::parse(answer.out).value("error", "");
      // What tar said stands between the two parts and is not fixed, so the start and the end are
      // compared separately.
      EXPECT_TRUE(error.starts_with(failed) && error.ends_with(c.error_end)) << error;
      // For the missing member tar's words come first, so the script's own message has to begin on
      // a new line after them.
      if (c.rows.back() == test::crafted::missing) {
        EXPECT_NE(error.find("\nrestore failed: cannot restore '~/.tarnwick/.env' from '"), std::string::npos) << error;
      }
      EXPECT_TRUE(fs::is_empty(outside.path));
      EXPECT_TRUE(test::files_matching(test_sshd().home, ".tarnwick-restore.*").empty());
      // Holds for the local source too: once the restore script has run, the uploaded copy is
      // removed even though the script failed.
      EXPECT_TRUE(host_tmp_leftovers().empty());
    }
  }
  // The second case runs last, and its configuration row succeeded before the failure; it is not
  // rolled back.
  EXPECT_EQ(read_file(host(".tarnwick/tarnwick.json")), "{\"restored\": true}\n");
}

TEST_F(RemoteBackups, ModesComeBackForThePlainAccount) {
  env_.set("STUDIO_SCRIPTS_DIR", STUDIO_SOURCE_DIR "/scripts");
  // The pointer to a member chooses which of an entry's modes is applied, so one loop serves both
  // the archived and the changed state.
  auto set_modes = [&](unsigned test::ModeEntry::*mode) {
    for (const auto& e : test::kModeEntries)
      fs::permissions(host(".tarnwick/" + std::string(e.path)), fs::perms(e.*mode));
  };
  // Paths that end in "/" are folders and come into being as parents of the files. Each file's
  // content is its own path, which is what the check after the restore compares.
  for (const auto& e : test::kModeEntries)
    if (!std::string(e.path).ends_with("/")) write_account_file(".tarnwick/" + std::string(e.path), e.path);
  // Applied once the files exist and before the backup, so these are the modes the archive
  // records.
  set_modes(&test::ModeEntry::archived);
  use_shipped_scripts();
  auto created = create_remote_backup_impl(*app_, key_connection(), BackupScopeRequest{"box"},
                                           std::vector{BackupComponent::config, BackupComponent::skills});
  ASSERT_TRUE(created) << created.error();

  // The order matters: first the skills are missing and are made anew, then they exist with other
  // modes and must get the archived ones back in place.
  for (const bool recreated : {true, false}) {
    SCOPED_TRACE(recreated ? "skills recreated" : "skills changed in place");
    set_modes(&test::ModeEntry::changed);
    if (recreated) test::remove_account_path(".tarnwick/skills");
    auto answer = invoke("restore_tarnwick_backup", ordered_json{{"request",
                                                                  {{"fileName", created->backup.fileName},
                                                                   {"remote", password_remote()}}}});
    EXPECT_EQ(answer.status, 0) << answer.out;
    for (const auto& e : test::kModeEntries)
      EXPECT_EQ(test::mode_of(host(".tarnwick/" + std::string(e.path))), e.archived) << e.path;
    EXPECT_EQ(read_file(host(".tarnwick/skills/demo/SKILL.md")), "skills/demo/SKILL.md");
  }
  // What holds the archives stays the account's alone.
  EXPECT_EQ(test::mode_of(host(".tarnwick/backups")), 0700u);
  // The archive and its folder were not part of the restore, so they must have kept their
  // owner-only modes through both rounds.
  EXPECT_EQ(test::mode_of(host(".tarnwick/backups/" + created->backup.fileName)), 0600u);
}

// The shipped restore script run by `shell` as the test account on its home
// (this machine is the host), with support files in ~/support and the PATH
// given: the account's run under another shell than the host's bash.
test::ProcessResult restore_as_account(const std::string& shell, const std::string& archive,
                                       const std::string& components, const std::string& rows,
                                       const std::string& path = "/usr/bin:/bin") {
  const auto& sshd = test_sshd();
  const passwd* owner = getpwnam(sshd.user.c_str());
  // Gives up with an empty result when the account is unknown; its user and group numbers are
  // needed below.
  if (!owner) return {};
  // Stands in for the staging step: over SSH the program writes these two files, here the test
  // supplies them.
  write_account_file("support/components.txt", components, 0600);
  write_account_file("support/assets.tsv", rows, 0600);
  // setpriv takes on the account's user, group and supplementary groups. "env -i" then drops the
  // test's own environment, so the script sees the four variables listed here and nothing that
  // could hide a dependency.
  return test::run_program({"setpriv", "--reuid=" + std::to_string(owner->pw_uid),
                            "--regid=" + std::to_string(owner->pw_gid), "--init-groups", "env", "-i",
                            "HOME=" + sshd.home, "PATH=" + path,
                            "TARNWICK_BACKUP_COMPONENTS_FILE=" + sshd.home + "/support/components.txt",
                            "TARNWICK_BACKUP_ASSETS_FILE=" + sshd.home + "/support/assets.tsv", shell,
                            STUDIO_SOURCE_DIR "/scripts/backup_restore/linux/restore_tarnwick.sh", archive},
                           "", {}, sshd.home);
}

// Restores the archive `name` of the host's backup folder and expects it to
// succeed: under dash as the account with the rows given, or ("bash")
// through the program over SSH with the archive's own rows.
void RemoteBackups::restore_succeeds(const std::string& how, const std::string& name,
                                     const std::string& components, const std::string& rows) {
  // `components` and `rows` matter under dash alone. In the other branch the program reads the
  // rows from the archive's manifest, which is why a caller may pass empty texts.
  if (how == "dash") {
    auto run = restore_as_account("dash", host_backups() + "/" + name, components, rows);
    EXPECT_EQ(run.status, 0) << run.err;
    return;
  }
  auto answer =
      invoke("restore_tarnwick_backup", ordered_json{{"request", {{"fileName", name}, {"remote", password_remote()}}}});
  // The whole answer is compared, so an error shows up in the test's output with its text.
  EXPECT_EQ(answer.out, R"({"ok":{"success":true,"restoredFileName":")" + name +
                            R"(","message":"Remote backup restored successfully."}})" "\n");
}

// The account's home folder at a mode of the test's while the object lives,
// and at its own again afterwards (sshd refuses key sign-in into a home that
// others may write).
struct HomeFolderMode {
  // The old mode is read in the initialiser, before the body changes it. Destroying the object
  // restores it even when an assertion leaves the test early.
  explicit HomeFolderMode(unsigned mode) : saved(test::mode_of(test_sshd().home)) { set(mode); }
  ~HomeFolderMode() { set(saved); }
  // Static, so that a test can set the mode again between cases without touching the saved one.
  static void set(unsigned mode) { fs::permissions(test_sshd().home, fs::perms(mode)); }
  const unsigned saved;
};

TEST_F(RemoteBackups, ACraftedArchiveBringsBackOnlyFilesFoldersAndLinksForThePlainAccount) {
  env_.set("STUDIO_SCRIPTS_DIR", STUDIO_SOURCE_DIR "/scripts");
  const fs::path archive = backups("box") / "special.tar.gz";
  test::make_special_archive(archive, env_.folder("special"));
  // Read before the first restore, since a restore that changed the home's mode would otherwise
  // supply its own expected value.
  const unsigned home_mode = test::mode_of(test_sshd().home);
  const std::string restored = R"({"ok":{"success":true,"restoredFileName":"special.tar.gz",)"
                               R"("message":"Remote backup restored successfully."}})" "\n";
  // The host's bash from the host's folder and from an upload, and dash.
  for (const char* how : {"remote", "local", "dash"}) {
    SCOPED_TRACE(how);
    // Each round starts from an empty account, so what one way restored cannot be taken for the
    // work of the next.
    clear_host();
    put_on_host(archive, "special.tar.gz");
    // The test put the archive there itself, so it also gives the folder the owner-only mode that
    // the program uses.
    fs::permissions(host_backups(), fs::perms(0700));
    if (std::string(how) == "dash") {
      // The rows are handed over directly here; in the other branch the program finds them in the
      // manifest.
      auto run = restore_as_account("dash", host_backups() + "/special.tar.gz", "config\nskills\nworkspace\n",
                                    test::special::all);
      EXPECT_EQ(run.status, 0) << run.err;
    } else {
      // The values "remote" and "local" serve as the archive source as they are.
      auto answer = invoke("restore_tarnwick_backup",
                           ordered_json{{"request",
                                         {{"fileName", "special.tar.gz"},
                                          {"remote", password_remote()},
                                          {"backupScope", {{"instanceId", "box"}}},
                                          {"archiveSource", how}}}});
      EXPECT_EQ(answer.out, restored);
    }
    test::expect_special_archive_restored(test_sshd().home, home_mode, host_backups() + "/special.tar.gz",
                                          read_file(archive));
    EXPECT_TRUE(host_partial_leftovers().empty());
    EXPECT_TRUE(host_tmp_leftovers().empty());
  }
}

TEST_F(RemoteBackups, TheHostsHomeFolderKeepsItsOwnModeHoweverARowReachesIt) {
  env_.set("STUDIO_SCRIPTS_DIR", STUDIO_SOURCE_DIR "/scripts");
  // Differs from the 0700 of the local test, so a restore that simply set a fixed private mode
  // would be noticed. The object puts the account's own mode back at the end.
  const HomeFolderMode home_mode(0750);
  for (const auto& form : test::home_forms::forms) {
    const std::string name = "home-" + std::to_string(++made_) + ".tar.gz";
    test::make_home_forms_archive(backups("box") / name, env_.folder("home-forms-" + name), form.rows);
    put_on_host(backups("box") / name, name);
    // The dash run does not read the manifest through the program, so the form's rows are joined
    // into the text of its rows file.
    std::string rows;
    for (const auto& row : form.rows) rows += row + "\n";
    for (const char* how : {"bash", "dash"}) {
      SCOPED_TRACE(std::string(form.what) + ", " + how);
      // Removes what an earlier form or shell may have restored, so that each run has to create it
      // again.
      test::remove_account_path("notes.txt");
      test::remove_account_path(".tarnwick/skills");
      // Set before each run, so one failure does not carry over into the following cases.
      HomeFolderMode::set(0750);
      restore_succeeds(how, name, "workspace\nskills\n", rows);
      test::expect_home_folder_kept(test_sshd().home, 0750);
      EXPECT_TRUE(host_partial_leftovers().empty());
    }
  }
}

TEST_F(RemoteBackups, WithoutPsALockIsTakenOverOnlyFromAnOwnerThatHasGone) {
  const fs::path archive = backups("box") / "config.tar.gz";
  test::make_crafted_archive(archive, env_.folder("crafted"), env_.folder("outside"), {test::crafted::config});
  put_on_host(archive, "config.tar.gz");
  // A PATH for the script without `ps`, so it has to judge by other means whether the lock's owner
  // is alive.
  const std::string path = test::path_without_ps(host("bin-without-ps"));
  // Checks the premise first: if `ps` could still be found, the cases below would pass without
  // testing anything.
  ASSERT_NE(test::run_program({"sh", "-c", "command -v ps"}, "", {{"PATH", path}}).status, 0);
  // The number of a process that has already ended, so a lock that names it has no living owner.
  const std::string gone = test::gone_pid();
  struct Case {
    const char* what;
    std::string pid;
    bool taken_over;
  };
  // Process 1 exists, but a plain account gets "not permitted" when it signals it. That answer
  // must not be mistaken for a missing process, or a lock still in use would be taken over.
  const Case cases[] = {
      // The account may not signal it: alive as far as the account can tell.
      {"an owner of another account", "1", false},
      {"an owner that has gone", gone, true},
  };
  for (const char* shell : {"dash", "bash"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(shell) + ", " + c.what);
      write_account_file(".tarnwick/tarnwick.json", "{\"v\": 2}\n", 0600);
      // The lock is a folder that holds its owner's process number in the file "pid".
      write_account_file(".tarnwick-restore.lock/pid", c.pid + "\n", 0600);
      auto run = restore_as_account(shell, host_backups() + "/config.tar.gz", "config\n",
                                    test::crafted::config + "\n", path);
      // After a takeover the restore finishes and removes the lock as well, which the empty list
      // of leftovers confirms.
      if (c.taken_over) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(read_file(host(".tarnwick/tarnwick.json")), "{\"restored\": true}\n");
        EXPECT_TRUE(host_partial_leftovers().empty());
      } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "restore failed: another restore is running in '" + test_sshd().home + "'\n");
        // A refused restore must change neither the configuration nor the lock it met.
        EXPECT_EQ(read_file(host(".tarnwick/tarnwick.json")), "{\"v\": 2}\n");
        EXPECT_EQ(read_file(host(".tarnwick-restore.lock/pid")), "1\n");
      }
      // The refused case leaves its lock in place, so it is removed before the next case writes
      // another.
      test::remove_account_path(".tarnwick-restore.lock");
    }
  }
}

TEST_F(RemoteBackups, ManySpecialMembersRestoreWellWithinTheSessionsTimeLimit) {
  env_.set("STUDIO_SCRIPTS_DIR", STUDIO_SOURCE_DIR "/scripts");
  // Hundreds of special members in each of two rows.
  const fs::path archive = backups("box") / "many.tar.gz";
  // With this many members, work that started several programs for each one would add up and run
  // into the limit of the session.
  test::make_many_special_archive(archive, env_.folder("many"), 800);
  for (const char* how : {"bash", "dash"}) {
    SCOPED_TRACE(how);
    clear_host();
    put_on_host(archive, "many.tar.gz");
    // The rows passed here are those of the dash run; the run over SSH takes the same ones from
    // the archive.
    restore_succeeds(how, "many.tar.gz", "skills\nworkspace\n", test::many_special::all);
    test::expect_many_special_restored(host(".tarnwick"));
    EXPECT_TRUE(host_partial_leftovers().empty());
    EXPECT_TRUE(host_tmp_leftovers().empty());
  }
}

TEST_F(RemoteBackups, SpecialMembersAreLeftOutByTheirNamesForThePlainAccount) {
  env_.set("STUDIO_SCRIPTS_DIR", STUDIO_SOURCE_DIR "/scripts");
  const fs::path archive = backups("box") / "odd.tar.gz";
  // These members are told apart by names that are hard to read from a listing, so the check is
  // that the right ones are left out and the others arrive.
  test::make_odd_special_archive(archive);
  for (const char* how : {"bash", "dash"}) {
    SCOPED_TRACE(how);
    clear_host();
    put_on_host(archive, "odd.tar.gz");
    restore_succeeds(how, "odd.tar.gz", "skills\n", test::odd_special::row + "\n");
    test::expect_odd_special_restored(host(".tarnwick"));
    EXPECT_TRUE(host_partial_leftovers().empty());
  }
}

// Member names that begin with white space followed by an option have to reach tar as names. The
// folder outside the home shows whether one of them took effect as an option.
TEST_F(RemoteBackups, NamesThatStartWithWhiteSpaceAndAnOptionStayNamesForThePlainAccount) {
  env_.set("STUDIO_SCRIPTS_DIR", STUDIO_SOURCE_DIR "/scripts");
  const AccountOutsideFolder outside;
  // The folder's path is built into the cases, so it has to exist before they are made.
  const auto cases = test::option_like::cases(outside.path.string());
  for (const auto& c : cases) {
    const std::string name = "option-" + std::to_string(++made_) + ".tar.gz";
    test::option_like::make_archive(backups("box") / name, c);
    std::string rows;
    for (const auto& row : test::option_like::rows(c)) rows += row + "\n";
    // The script under both shells as the account, and (for the first case,
    // whose manifest the program finds) through the program over SSH.
    for (const char* how : {"dash", "bash", "ssh"}) {
      // Compares addresses to recognise the first case. The string on the right makes the other
      // comparison one of text and not of pointers.
      if (how == std::string("ssh") && &c != &cases.front()) continue;
      SCOPED_TRACE(std::string(c.what) + ", " + how);
      clear_host();
      put_on_host(backups("box") / name, name);
      if (how == std::string("ssh")) {
        // Here "bash" means the whole way through the program over SSH. In the loop the same word
        // names the shell that runs the script directly.
        restore_succeeds("bash", name, "", "");
      } else {
        auto run = restore_as_account(how, host_backups() + "/" + name, "config\nworkspace\n", rows);
        EXPECT_EQ(run.status, 0) << run.err;
      }
      test::option_like::expect_restored(test_sshd().home, c);
      // Checked after each run, so a file written outside is tied to the case and shell that
      // caused it.
      EXPECT_TRUE(fs::is_empty(outside.path));
      EXPECT_TRUE(host_partial_leftovers().empty());
    }
  }
}

// An archive with two members of one name is ambiguous, so the script refuses it as a whole and
// restores no part of it.
TEST_F(RemoteBackups, AnArchiveThatHoldsANameTwiceIsRefusedOnTheHost) {
  env_.set("STUDIO_SCRIPTS_DIR", STUDIO_SOURCE_DIR "/scripts");
  test::held_twice::make_archive(backups("box") / "twice.tar.gz", test::held_twice::cases[0]);
  put_on_host(backups("box") / "twice.tar.gz", "twice.tar.gz");
  auto answer = invoke("restore_tarnwick_backup",
                       ordered_json{{"request", {{"fileName", "twice.tar.gz"}, {"remote", password_remote()}}}});
  EXPECT_EQ(answer.out, R"({"error":"failed to restore remote Tarnwick backup (exit code: 1): restore failed: archive ')" +
                            host_backups() + R"(/twice.tar.gz' holds 'b/assets/1/s/a' twice"})" "\n");
  // symlink_status does not follow links, so even a dangling link at this place would count as
  // something restored.
  EXPECT_FALSE(fs::exists(fs::symlink_status(host(".tarnwick/skills"))));
  EXPECT_TRUE(host_partial_leftovers().empty());
  // Nothing was uploaded here, so this checks that the staging folder went away after the refusal.
  EXPECT_TRUE(host_tmp_leftovers().empty());
}

TEST_F(RemoteBackups, ALockWhoseOwnerCannotBeReadCountsAsAlive) {
  const fs::path archive = backups("box") / "config.tar.gz";
  test::make_crafted_archive(archive, env_.folder("crafted"), env_.folder("outside"), {test::crafted::config});
  // The owner it names has gone; only the account cannot read that.
  const std::string gone = test::gone_pid();
  // The tests read the lock in their own process, whose rights go further than the account's.
  const fs::path lock = host(".tarnwick-restore.lock");
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  // The three cases close the owner file in different ways: through the folder's mode, through the
  // file's mode, and through ownership. The folder is closed after the file has been put into it.
  const Case cases[] = {
      {"a lock folder that cannot be read",
       [&] {
         write_account_file(".tarnwick-restore.lock/pid", gone + "\n", 0600);
         fs::permissions(lock, fs::perms(0));
       }},
      {"an owner file that cannot be read",
       [&] { write_account_file(".tarnwick-restore.lock/pid", gone + "\n", 0); }},
      {"another account's lock",
       [&] {
         // write_file creates the lock as the user who runs the test, not as the account, so
         // owner-only modes shut the account out.
         write_file(lock / "pid", gone + "\n", fs::perms(0600));
         fs::permissions(lock, fs::perms(0700));
       }},
  };
  for (const char* shell : {"dash", "bash"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(shell) + ", " + c.what);
      clear_host();
      put_on_host(archive, "config.tar.gz");
      write_account_file(".tarnwick/tarnwick.json", "{\"v\": 2}\n", 0600);
      c.make();
      // Remembered before the run, as the cases give the lock different modes and each must be
      // unchanged afterwards.
      const unsigned lock_mode = test::mode_of(lock);
      auto run = restore_as_account(shell, host_backups() + "/config.tar.gz", "config\n", test::crafted::config + "\n");
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "restore failed: another restore is running in '" + test_sshd().home + "'\n");
      EXPECT_EQ(read_file(host(".tarnwick/tarnwick.json")), "{\"v\": 2}\n");
      // The lock is the sole match, so the refused run did not even create a working folder.
      EXPECT_EQ(test::files_matching(test_sshd().home, ".tarnwick-restore.*"), std::vector<std::string>{lock.string()});
      EXPECT_EQ(test::mode_of(lock), lock_mode);
      // The lock's owner file must still name the same process, although that process has gone.
      EXPECT_EQ(read_file(lock / "pid"), gone + "\n");
    }
  }
}

TEST_F(RemoteBackups, RowsIntoTheLockOrAWorkingFolderArePassedOverForThePlainAccount) {
  const fs::path archive = backups("box") / "own.tar.gz";
  // The first three targets carry names that the restore uses for its own lock and working
  // folders. The last row is an ordinary one and shows that the others are skipped without ending
  // the run.
  const std::vector<std::string> rows = {
      "skills\tdir\tassets/below/evil\t~/.tarnwick-restore.lock",
      "skills\tfile\tassets/below/evil/x\t~/.tarnwick-restore.kept/x",
      "skills\tdir\tassets/below/evil\t~/.tarnwick-restore.AbCdEf",
      test::crafted::config,
  };
  test::make_crafted_archive(archive, env_.folder("crafted"), env_.folder("outside"), rows);
  std::string all;
  for (const auto& row : rows) all += row + "\n";
  for (const char* shell : {"dash", "bash"}) {
    SCOPED_TRACE(shell);
    clear_host();
    put_on_host(archive, "own.tar.gz");
    write_account_file(".tarnwick/tarnwick.json", "{\"v\": 2}\n", 0600);
    auto run = restore_as_account(shell, host_backups() + "/own.tar.gz", "config\nskills\n", all);
    // Skipping rows is not an error, so the exit status is 0 even though three of the four rows
    // restored nothing.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(host(".tarnwick/tarnwick.json")), "{\"restored\": true}\n");
    // The pattern behind this list matches all three skipped targets, so an empty result proves
    // that none was created or left.
    EXPECT_TRUE(host_partial_leftovers().empty());
  }
}

TEST_F(RemoteBackups, TheRestoreAfterOneKilledMidRowRemovesItsLeftoversForThePlainAccount) {
  // A skills folder padded so that it unpacks slowly, and a configuration.
  const std::string row = "skills\tdir\tassets/pad/skills\t~/.tarnwick/skills";
  const fs::path tree = env_.folder("padded");
  // 64 MiB of random bytes take tar long enough to unpack for the test to catch it in the middle.
  test::write_padded_tree(tree, {row}, random_bytes(64 << 20));
  const fs::path padded = env_.root() / "padded.tar.gz";
  ASSERT_EQ(test::run_program({"tar", "-czf", padded.string(), "-C", tree.string(), "b"}).status, 0);
  const fs::path config = backups("box") / "config.tar.gz";
  // A second, small archive for the restore that follows. It holds other content, so its success
  // does not depend on the interrupted row.
  test::make_crafted_archive(config, env_.folder("crafted"), env_.folder("outside"), {test::crafted::config});
  const passwd* owner = getpwnam(test_sshd().user.c_str());
  ASSERT_TRUE(owner);
  for (const char* shell : {"dash", "bash"}) {
    SCOPED_TRACE(shell);
    // Removes the support files as well, which restore_as_account writes anew for each run.
    clear_host();
    put_on_host(padded, "padded.tar.gz");
    put_on_host(config, "config.tar.gz");
    // Runs on another thread, because the call returns only when the script has ended and the test
    // has to kill it before that. The captured variables outlive the thread, since its result is
    // collected within the same round.
    auto killed = std::async(std::launch::async, [&] {
      return restore_as_account(shell, host_backups() + "/padded.tar.gz", "skills\n", row + "\n");
    });
    // Waits until the large file is being written, so the kill really falls within a row. Should
    // this fail, the future's destructor still waits for the run to end.
    ASSERT_TRUE(test::wait_until([&] { return test::unpacking(test_sshd().home, "b/assets/pad/skills/pad.bin"); },
                                 std::chrono::seconds(60)));
    // The script and every program it started, until none is left.
    EXPECT_TRUE(test::wait_until(
        [&] {
          // The processes are recognised by the account's user number and the support folder in
          // their environment, so other processes of the account are spared.
          const auto running = test::script_processes(owner->pw_uid, test_sshd().home + "/support/");
          for (const auto& process : running) ::kill(process.pid, SIGKILL);
          // The list was read before the kill, so at least one more pass follows and finds
          // programs started in between. The wait ends only when a pass finds nothing.
          return running.empty();
        },
        std::chrono::seconds(10)));
    // A status of -1 stands for a script that was ended by a signal and did not exit by itself.
    EXPECT_EQ(killed.get().status, -1);
    ASSERT_EQ(host_partial_leftovers().size(), 2u);  // the lock and the unpacked copy

    // The next restore meets a lock whose owner has gone; it must take the lock over, clear the
    // old working folder and do its own work.
    auto next = restore_as_account(shell, host_backups() + "/config.tar.gz", "config\n", test::crafted::config + "\n");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(read_file(host(".tarnwick/tarnwick.json")), "{\"restored\": true}\n");
    EXPECT_TRUE(host_partial_leftovers().empty());
  }
}

TEST_F(RemoteBackups, ReadOnlyFoldersRoundTripForThePlainAccount) {
  use_shipped_scripts();
  env_.set("STUDIO_SCRIPTS_DIR", STUDIO_SOURCE_DIR "/scripts");
  const fs::path ro = host(".tarnwick/workspace/ro");
  // The file is written first and its folder made read-only afterwards, as the account could not
  // create files there the other way round.
  write_account_file(".tarnwick/workspace/ro/f", "archived\n", 0444);
  fs::permissions(ro, fs::perms(0555));
  auto created = create_remote_backup_impl(*app_, key_connection(), std::nullopt,
                                           std::vector<BackupComponent>{BackupComponent::workspace});
  ASSERT_TRUE(created) << created.error();
  // A read-only folder in the backup must not keep the host's temporary files from being removed.
  EXPECT_TRUE(host_tmp_leftovers().empty());

  // Changed since, and still read-only on disk.
  fs::permissions(ro, fs::perms(0755));
  // The content changes and the mode stays 0444, so the restore has to replace a file the account
  // may not write, inside a folder it may not write either.
  write_account_file(".tarnwick/workspace/ro/f", "changed\n", 0444);
  fs::permissions(ro, fs::perms(0555));
  auto answer = invoke("restore_tarnwick_backup", ordered_json{{"request",
                                                                {{"fileName", created->backup.fileName},
                                                                 {"remote", password_remote()}}}});
  EXPECT_EQ(answer.out, R"({"ok":{"success":true,"restoredFileName":")" + created->backup.fileName +
                            R"(","message":"Remote backup restored successfully."}})" "\n");
  // Proves that the old content came back despite both modes.
  EXPECT_EQ(read_file(ro / "f"), "archived\n");
  // Any write permission the restore gave itself has to be withdrawn again, for the folder and for
  // the file below.
  EXPECT_EQ(test::mode_of(ro), 0555u);
  EXPECT_EQ(test::mode_of(ro / "f"), 0444u);
  EXPECT_TRUE(host_partial_leftovers().empty());
  EXPECT_TRUE(host_tmp_leftovers().empty());
}

// A stand-in backup script that writes down what it was given and then does
// what the case says.
std::string recording_script(const std::string& then) {
  // The support files are copied into the home because the staging folder is gone once the
  // operation returns. run.txt gets the backup folder or "unset", the script's path, one line per
  // argument and "executable" if the script may be run. `then` follows last, so a failing case is
  // recorded as well.
  return "mkdir -p \"$HOME/seen\"\n"
         "cp \"$TARNWICK_BACKUP_COMPONENTS_FILE\" \"$HOME/seen/components.txt\"\n"
         "cp \"$TARNWICK_BACKUP_ASSETS_FILE\" \"$HOME/seen/assets.tsv\"\n"
         "{ printf 'backup dir [%s]\\n' \"${BACKUP_DIR-unset}\"; printf 'script [%s]\\n' \"$0\"\n"
         "  for a in \"$@\"; do printf 'arg [%s]\\n' \"$a\"; done\n"
         "  [ -x \"$0\" ] && echo executable; } > \"$HOME/seen/run.txt\"\n" +
         then;
}

TEST_F(RemoteBackups, TheBackupScriptGetsTheHostsPlanAndItsOutcomeDecidesTheAnswer) {
  const fs::path fixture = archive_with_manifest("COMPONENT\tconfig\n");
  // Placed outside ~/.tarnwick, which is deleted before each case, so the script can copy it into
  // the backup folder each time.
  write_account_file("fixture.tar.gz", read_file(fixture), 0600);
  // The script has to create the backup folder itself, because each case removes it together with
  // ~/.tarnwick.
  const std::string copy = "mkdir -p \"$BACKUP_DIR\"\ncp \"$HOME/fixture.tar.gz\" \"$BACKUP_DIR/fixture.tar.gz\"\n";
  const std::string mirror = (backups("shared") / "fixture.tar.gz").string();
  const std::string failed_mirror = "Remote backup completed successfully, but downloading the local mirror failed: ";
  struct Case {
    const char* name;
    std::string then;
    std::string message;  // or the error when `error`; a start when it ends in "..."
    bool error = false;
  };
  // A marker line tells the program which archive to download. With none there is no mirror; one
  // in quotes with a trailing blank is understood. A marker that cannot be used still counts as a
  // successful backup and changes the message alone. A failing script or an empty folder is an
  // error.
  const Case cases[] = {
      {"no marker line", copy, "Remote backup completed successfully."},
      {"a marker in quotes", copy + "echo 'BACKUP_FILE=\"'\"$BACKUP_DIR\"'/fixture.tar.gz\" '\n",
       "Remote backup completed successfully. Local mirror saved to: " + mirror},
      {"a marker of a missing file", copy + "echo __BACKUP_FILE__/nonexistent/gone.tar.gz\n",
       failed_mirror + "failed to download remote backup '/nonexistent/gone.tar.gz': ..."},
      {"a marker of another name", copy + "echo \"__BACKUP_FILE__$BACKUP_DIR/fixture.tgz\"\n",
       failed_mirror + "backup file must end with .tar.gz"},
      {"a marker of the root", copy + "echo __BACKUP_FILE__/\n", failed_mirror + "invalid remote backup path '/'"},
      {"a failing script", "echo boom >&2\nexit 3\n", "failed to create remote backup (exit code: 3): boom", true},
      {"a silent failing script", "exit 3\n", "failed to create remote backup (exit code: 3)", true},
      {"no archive at all", "", "backup completed but no remote backup file was found", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::remove_account_path(".tarnwick");
    write_file(mirror, "older mirror");  // replaced only by a mirror that is saved
    // Replaces the script of the previous case; the operation picks it up anew on each call.
    script("backup_tarnwick", recording_script(c.then));
    auto created = create_remote_backup_impl(*app_, key_connection(), std::nullopt, std::nullopt);
    EXPECT_TRUE(host_tmp_leftovers().empty());
    // The three dots mark a message whose end depends on the system. They are cut off and the
    // remainder is compared as a start.
    const bool prefix = c.message.ends_with("...");
    const std::string expected = prefix ? c.message.substr(0, c.message.size() - 3) : c.message;
    if (c.error) {
      ASSERT_FALSE(created);
      EXPECT_EQ(created.error(), expected);
      continue;
    }
    ASSERT_TRUE(created) << created.error();
    if (prefix)
      EXPECT_TRUE(created->message.starts_with(expected)) << created->message;
    else
      EXPECT_EQ(created->message, expected);
    // Holds even where the marker names another file: the reported backup comes from the host's
    // folder, and the marker matters for the download alone.
    EXPECT_EQ(created->backup.filePath, host_backups() + "/fixture.tar.gz");
    EXPECT_EQ(created->backup.availableComponents, std::vector<BackupComponent>{BackupComponent::config});
    // Derived from the expected message, so the path, the content and the mode below are all
    // checked against one statement.
    const bool saved = c.message.find("mirror saved") != std::string::npos;
    EXPECT_EQ(created->localMirrorPath, saved ? std::optional<std::string>(mirror) : std::nullopt);
    // A download that failed must leave the older mirror whole and not replace it with a partial
    // file.
    EXPECT_EQ(read_file(mirror), saved ? read_file(fixture) : "older mirror");
    // A saved mirror is readable by its owner alone, while an untouched one keeps the 0644 with
    // which the test wrote it.
    EXPECT_EQ(test::mode_of(mirror), saved ? 0600u : 0644u);
  }
  // The run of the last case: all five components of the default plan under
  // the host's home, which has no configuration.
  const std::string home = test_sshd().home;
  EXPECT_EQ(read_file(host("seen/components.txt")), "config\nskills\nworkspace\nsessions\ncredentials\n");
  // The paths are absolute and use the host's home, not the local one. The rows marked "glob" keep
  // their asterisk, as expanding them is left to the script.
  EXPECT_EQ(read_file(host("seen/assets.tsv")),
            "config\tfile\t" + home + "/.tarnwick/tarnwick.json\n" + "config\tfile\t" + home + "/.tarnwick/.env\n" +
                "skills\tdir\t" + home + "/.tarnwick/skills\n" + "workspace\tdir\t" + home +
                "/.tarnwick/workspace\n" + "sessions\tglob\t" + home + "/.tarnwick/agents/*/sessions\n" +
                "credentials\tdir\t" + home + "/.tarnwick/credentials\n" + "credentials\tglob\t" + home +
                "/.tarnwick/agents/*/agent\n");
  const std::string run = read_file(host("seen/run.txt"));
  // The script runs from a staging folder with the usual name start, a number and six random
  // characters. There is no "arg" line, so a backup gets no arguments.
  EXPECT_TRUE(std::regex_match(run, std::regex("backup dir \\[" + home +
                                               "/\\.tarnwick/backups\\]\nscript \\[/tmp/tarnwick-studio-backup-[0-9]+-"
                                               "[A-Za-z0-9]{6}/backup_tarnwick\\.sh\\]\nexecutable\n")))
      << run;
}

TEST_F(RemoteBackups, ConfiguredWorkspacesReachTheHostsPlanVerbatim) {
  // The script records its input and makes no archive, so the operation fails at its end; the test
  // is about the recorded plan.
  script("backup_tarnwick", recording_script("exit 0\n"));
  // Shell text and a line of its own in a configured path stay data.
  const json config = {{"agents",
                        {{"defaults", {{"workspace", "~/ws $(touch ~/pwned)"}}},
                         {"list", {{{"workspace", "/srv/a'b\ncat > ~/pwned <<'EOF'"}}, {{"workspace", 5}}}}}}};
  write_account_file(".tarnwick/tarnwick.json", config.dump(), 0600);
  // The workspace is asked for twice and has to be planned once, at the place of its first mention
  // and before the configuration.
  auto created = create_remote_backup_impl(*app_, key_connection(), std::nullopt,
                                           std::vector<BackupComponent>{BackupComponent::workspace,
                                                                        BackupComponent::config,
                                                                        BackupComponent::workspace});
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "backup completed but no remote backup file was found");
  const std::string home = test_sshd().home;
  EXPECT_EQ(read_file(host("seen/components.txt")), "workspace\nconfig\n");
  // "~/ws" is resolved to the host's home with the rest of its text untouched. The line break in
  // the second path is written as it is, and the list entry whose workspace is the number 5 adds
  // no row.
  EXPECT_EQ(read_file(host("seen/assets.tsv")),
            "workspace\tdir\t" + home + "/ws $(touch ~/pwned)\n" + "workspace\tdir\t/srv/a'b\ncat > ~/pwned <<'EOF'\n" +
                "config\tfile\t" + home + "/.tarnwick/tarnwick.json\n" + "config\tfile\t" + home + "/.tarnwick/.env\n");
  // The file would exist if the text of a configured path had been run while the plan was sent to
  // the host.
  EXPECT_FALSE(fs::exists(host("pwned")));

  // A configuration that does not parse plans the default workspace.
  write_account_file(".tarnwick/tarnwick.json", "{ not json", 0600);
  (void)create_remote_backup_impl(*app_, key_connection(), std::nullopt,
                                  std::vector<BackupComponent>{BackupComponent::workspace});
  // The unreadable text is not an error: the plan falls back to the workspace under the host's
  // ~/.tarnwick.
  EXPECT_EQ(read_file(host("seen/assets.tsv")), "workspace\tdir\t" + home + "/.tarnwick/workspace\n");
  EXPECT_TRUE(host_tmp_leftovers().empty());
}

TEST_F(RemoteBackups, AMissingScriptFailsBeforeTheHostIsTouched) {
  // The fixture's scripts folder holds no script.
  auto created = create_remote_backup_impl(*app_, key_connection(), std::nullopt, std::nullopt);
  // The error must name the script and the target, and no staging folder may have been created for
  // it.
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "missing backup/restore script 'backup_tarnwick' for target 'linux'");
  EXPECT_TRUE(host_tmp_leftovers().empty());
}

TEST_F(RemoteBackups, TheRestoreScriptGetsTheArchivesPathAndTheSelectedRows) {
  const std::string name = "it's $HOME a.tar.gz";
  const fs::path archive = archive_with_manifest(
      "COMPONENT\tconfig\nASSET\tconfig\tfile\tb/c\t~/.tarnwick/tarnwick.json\n"
      "ASSET\tworkspace\tdir\tb/w\t~/ws\nASSET\tskills\tdir\tb/s\t~/.tarnwick/skills\n");
  // The archive is placed on both sides under the same name, so the two cases differ in their
  // source alone.
  put_on_host(archive, name);
  fs::create_directories(backups("box"));
  fs::copy_file(archive, backups("box") / name);
  script("restore_tarnwick", recording_script("exit 0\n"));
  // Deliberately not in the manifest's order, and with credentials, for which the archive has no
  // row.
  const auto chosen = std::vector<BackupComponent>{BackupComponent::skills, BackupComponent::credentials,
                                                   BackupComponent::config};

  struct Case {
    BackupArchiveSource source;
    std::string archive_path;  // a regex of what the script received
  };
  // The host's path is used inside a regular expression, so its dots, dollar signs and brackets
  // get a backslash: "a.tar.gz" becomes "a\.tar\.gz". The local archive arrives in an upload
  // folder with a random name, so its pattern is written by hand.
  const Case cases[] = {
      {BackupArchiveSource::remote, std::regex_replace(host_backups() + "/" + name, std::regex(R"([.$()])"), R"(\$&)")},
      {BackupArchiveSource::local, "/tmp/tarnwick-studio-restore-upload-[0-9]+-[A-Za-z0-9]{6}/it's \\$HOME a\\.tar\\.gz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive_path);
    // Removes the record of the first source, so the second cannot pass on old files.
    test::remove_account_path("seen");
    // The blanks around the name have to be trimmed before the file is looked up.
    auto restored =
        restore_remote_backup_impl(*app_, key_connection(), " " + name + " ", BackupScopeRequest{"box"}, c.source, chosen);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(*restored, (RestoreTarnwickBackupResponse{true, name, "Remote backup restored successfully."}));
    const std::string run = read_file(host("seen/run.txt"));
    // A restore gets no BACKUP_DIR and takes the archive's full path as its single argument, with
    // the quote, the blanks and "$HOME" intact.
    EXPECT_TRUE(std::regex_match(run, std::regex("backup dir \\[unset\\]\nscript \\[/tmp/tarnwick-studio-backup-[^\n]*"
                                                 "/restore_tarnwick\\.sh\\]\narg \\[" +
                                                 c.archive_path + "\\]\nexecutable\n")))
        << run;
    // The components keep the order in which they were asked for, including credentials.
    EXPECT_EQ(read_file(host("seen/components.txt")), "skills\ncredentials\nconfig\n");
    // The rows keep the order of the manifest instead, config before skills, and the workspace row
    // is dropped because it was not chosen.
    EXPECT_EQ(read_file(host("seen/assets.tsv")),
              "config\tfile\tb/c\t~/.tarnwick/tarnwick.json\nskills\tdir\tb/s\t~/.tarnwick/skills\n");
    EXPECT_TRUE(host_tmp_leftovers().empty());
  }
}

TEST_F(RemoteBackups, RestoreFailuresAndWhatTheyLeaveOnTheHost) {
  // Holds nothing but a configuration row, so asking for skills finds nothing in it.
  const fs::path archive = archive_with_manifest("ASSET\tconfig\tfile\tb/c\t~/.tarnwick/tarnwick.json\n");
  put_on_host(archive, "a.tar.gz");
  fs::create_directories(backups("box"));
  fs::copy_file(archive, backups("box") / "a.tar.gz");
  script("restore_tarnwick", recording_script("echo nope >&2\nexit 4\n"));
  const std::vector<BackupComponent> config{BackupComponent::config};
  const std::vector<BackupComponent> skills{BackupComponent::skills};

  struct Case {
    const char* name;
    const char* file;
    BackupArchiveSource source;
    std::vector<BackupComponent> components;
    std::string error;
    // Tells a failure of the script from one that was found before it was started.
    bool script_ran;
    // True where the local archive has been sent and its uploaded copy is left on the host.
    bool upload_kept;
  };
  // The upload survives in one case alone: when the selection finds nothing in it. A script that
  // ran and failed removes it, and the other cases send no archive.
  const Case cases[] = {
      {"the script fails", "a.tar.gz", BackupArchiveSource::local, config,
       "failed to restore remote Tarnwick backup (exit code: 4): nope", true, false},
      {"nothing selected on the host", "a.tar.gz", BackupArchiveSource::remote, skills,
       "the selected backup content was not found in this archive", false, false},
      {"no local archive", "b.tar.gz", BackupArchiveSource::local, config,
       "backup file '" + (backups("box") / "b.tar.gz").string() + "' was not found.", false, false},
      {"no host archive", "b.tar.gz", BackupArchiveSource::remote, config,
       "failed to inspect remote backup archive (exit code: 2): tar (child): ", false, false},
      {"nothing selected in the upload", "a.tar.gz", BackupArchiveSource::local, skills,
       "the selected backup content was not found in this archive", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::remove_account_path("seen");
    auto restored =
        restore_remote_backup_impl(*app_, key_connection(), c.file, BackupScopeRequest{"box"}, c.source, c.components);
    ASSERT_FALSE(restored);
    EXPECT_TRUE(restored.error().starts_with(c.error)) << restored.error();
    // An error that ends in ": " is followed by tar's own words, so for it the comparison of the
    // start has to do.
    if (!c.error.ends_with(": ")) {
      EXPECT_EQ(restored.error(), c.error);
    }
    EXPECT_EQ(fs::exists(host("seen/run.txt")), c.script_ran);
    // An unexpected staging folder would raise the count, so this checks both kinds of folder.
    EXPECT_EQ(host_tmp_leftovers().size(), c.upload_kept ? 1u : 0u);
  }
}

// Reads the parent's number from the process's "stat" text and returns 0 when the process has
// gone, which ends a walk up the tree.
pid_t parent_of(pid_t pid) {
  const std::string stat = test::proc_text(pid, "stat");
  // The program's name stands in brackets and may itself hold blanks and brackets, so the fields
  // are counted from the last one. From "42 (a) b) S 7" this leaves " S 7": the state S, then the
  // parent 7.
  const auto after_name = stat.rfind(')');
  if (after_name == std::string::npos) return 0;
  std::istringstream fields(stat.substr(after_name + 1));
  std::string state;
  pid_t parent = 0;
  fields >> state >> parent;
  return parent;
}

// The living processes of the account that belong to a staged script's run
// (this machine is also the host).
std::vector<test::ScriptProcess> staged_run_processes() {
  const passwd* owner = getpwnam(test_sshd().user.c_str());
  // The empty text puts no limit on where the support folder lies, unlike the test that looks
  // under ~/support.
  return owner ? test::script_processes(owner->pw_uid, "") : std::vector<test::ScriptProcess>{};
}

TEST_F(RemoteBackups, ACutSessionEndsTheHostsRunAndLeavesNothingOfIt) {
  use_shipped_scripts();
  // 200 MiB that do not compress keep the host's tar busy long enough for the test to find it and
  // cut the session.
  const std::string blob = random_bytes(200 << 20);
  // The restore's archive, made here quickly and put into the host's folder.
  const fs::path tree = env_.folder("big");
  write_file(tree / "b" / "manifest.tsv", "SCHEMA\ttarnwick-backup\t1\nCOMPONENT\tworkspace\n"
                                          "ASSET\tworkspace\tdir\tassets/1/workspace\t~/.tarnwick/workspace\n");
  write_file(tree / "b" / "assets" / "1" / "workspace" / "blob.bin", blob, fs::perms(0600));
  const fs::path big = env_.root() / "big.tar.gz";
  // The lowest compression level saves time, since the content would not shrink anyway. The paths
  // are passed as arguments of the small script, so the shell does not interpret them.
  ASSERT_EQ(test::run_program({"sh", "-c", "tar -cf - -C \"$1\" b | gzip -1 > \"$2\"", "sh", tree.string(),
                               big.string()})
                .status,
            0);
  fs::remove_all(tree);
  const auto workspace = std::vector<BackupComponent>{BackupComponent::workspace};
  struct Case {
    const char* what;
    std::function<std::string()> run;  // the operation's answer
    // A file that matches this shows that tar has begun to write, so the cut falls in the middle
    // of the work.
    std::string busy;  // what the host's run writes while tar runs: a name pattern in the folder below
    std::string folder;
  };
  // The six question marks of the restore's pattern match its working folder but not
  // ".tarnwick-restore.lock", whose ending has four characters and which may exist before tar
  // runs.
  const Case cases[] = {
      {"a backup cut while tar writes the archive",
       [&] {
         auto created = create_remote_backup_impl(*app_, key_connection(), std::nullopt, workspace);
         return created ? std::string("success") : created.error();
       },
       ".tarnwick-backup.*", host_backups()},
      {"a restore cut while tar unpacks",
       [&] {
         auto restored = restore_remote_backup_impl(*app_, key_connection(), "big.tar.gz", std::nullopt,
                                                    BackupArchiveSource::remote, workspace);
         return restored ? std::string("success") : restored.error();
       },
       ".tarnwick-restore.??????", test_sshd().home},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's archives and workspace. The workspace is then written again, for
    // the backup to read or the restore to replace.
    test::remove_account_path(".tarnwick");
    write_account_file(".tarnwick/workspace/blob.bin", blob, 0600);
    put_on_host(big, "big.tar.gz");
    // The operation blocks until its session ends, so it runs on another thread while this one
    // looks for the host's processes.
    auto pending = std::async(std::launch::async, c.run);

    // Once the host's tar runs and its output has begun, the session's own
    // sshd process goes (found through a tar that still runs).
    std::optional<test::ScriptProcess> tar;
    pid_t sshd = 0;
    test::wait_until(
        [&] {
          if (test::files_matching(c.folder, c.busy).empty()) return false;
          for (const auto& process : staged_run_processes()) {
            if (process.name != "tar") continue;
            // Follows the parents from tar up to the first process named "sshd". The text in /proc
            // ends in a newline, hence the comparison with one. This finds the process that serves
            // this session and leaves the listening server alone.
            pid_t up = process.pid;
            while (up > 1 && test::proc_text(up, "comm") != "sshd\n") up = parent_of(up);
            // A value of 1 or less means the walk reached the top or lost a process that ended
            // meanwhile; the search then goes on with another one.
            if (up > 1) {
              tar = process;
              sshd = up;
              return true;
            }
          }
          return false;
        },
        std::chrono::seconds(60));
    // Without a session process there is nothing to cut, and the kill below must not run with the
    // number 0.
    ASSERT_TRUE(tar) << "the host's tar never ran";
    // SIGKILL gives sshd no chance to end its children in an orderly way, so the host's run has to
    // notice the loss by itself.
    ASSERT_EQ(::kill(sshd, SIGKILL), 0);
    // The client has to return with an error and not wait for output that will not come.
    EXPECT_EQ(pending.get(), "failed to read remote stdout: Socket error: disconnected");

    // The host's run needs a moment to notice and clean up. The result of the wait is ignored
    // because the checks below repeat each condition and name what is left.
    test::wait_until(
        [&] {
          return staged_run_processes().empty() && host_partial_leftovers().empty() && !fs::exists(tar->support);
        },
        std::chrono::seconds(10));
    for (const auto& process : staged_run_processes()) ADD_FAILURE() << process.name << " " << process.pid << " still runs";
    for (const auto& left : host_partial_leftovers()) ADD_FAILURE() << left << " is left";
    // The staging folder is known from tar's environment, so its removal is checked by its exact
    // path too.
    EXPECT_FALSE(fs::exists(tar->support)) << tar->support;
    EXPECT_TRUE(host_tmp_leftovers().empty());
  }
}

TEST_F(RemoteBackups, EveryOperationFailsWithTheSessionsTextWhenSignInFails) {
  // Copies a working connection and changes the sign-in alone, so host, port and user stay valid
  // and the password is what fails.
  auto wrong = key_connection();
  wrong.auth_method = "password";
  wrong.password = "not-the-password";
  const std::string refused = "ssh password auth failed: Access denied for 'password'. Authentication that can continue: publickey,password";
  // The operations return different result types; a generic lambda reduces each to its error text,
  // or "success".
  auto text = [](const auto& result) { return result ? std::string("success") : result.error(); };
  EXPECT_EQ(text(list_remote_backups_impl(wrong)), refused);
  EXPECT_EQ(text(delete_remote_backup_impl(wrong, "a.tar.gz")), refused);
  EXPECT_EQ(text(inspect_remote_backup_impl(wrong, "a.tar.gz")), refused);
  // No script is installed in this test, yet the answer is the refusal and not the missing script,
  // so the sign-in comes before the search for the script.
  EXPECT_EQ(text(create_remote_backup_impl(*app_, wrong, std::nullopt, std::nullopt)), refused);
  EXPECT_EQ(text(restore_remote_backup_impl(*app_, wrong, "a.tar.gz", std::nullopt, BackupArchiveSource::remote,
                                            std::nullopt)),
            refused);
  // Even the listing, which otherwise creates the backup folder, must have left the host as it
  // was.
  EXPECT_FALSE(fs::exists(host(".tarnwick")));
}

}  // namespace
}  // namespace studio
