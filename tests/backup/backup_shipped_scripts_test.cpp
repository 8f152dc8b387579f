// The shipped backup and restore scripts, run directly under dash and bash
// against a scratch home, as the program runs them: the archive and its
// manifest, the round trip, and the rows a restore refuses.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <future>
#include <optional>
#include <regex>

#include "backup_test_support.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::lines_of;
using test::mode_of;
using test::read_file;
using test::write_file;

// STUDIO_SOURCE_DIR has to be a string literal, since it is joined to the next one at compile
// time. The final slash lets script names be appended directly.
const std::string kScripts = STUDIO_SOURCE_DIR "/scripts/backup_restore/linux/";

// Every test runs once per shell, with GetParam() as the program that executes the script. The
// usual path is backup(), then archive_of() for the file it printed, manifest() and restore_rows()
// for what it holds, and restore() with those rows. runs_ and path_ carry state between these
// calls.
class ShippedBackupScripts : public testing::TestWithParam<std::string> {
 protected:
  fs::path home() const { return env_.home(); }
  fs::path state() const { return env_.home() / ".tarnwick"; }

  // Support files in a folder of their own (outside TMPDIR, which must stay empty).
  std::map<std::string, std::string> support(const std::string& components, const std::string& assets) {
    // A new number for each run keeps the files of one run from being overwritten by the next,
    // which matters when two restores overlap.
    const fs::path dir = env_.root() / ("support-" + std::to_string(++runs_));
    write_file(dir / "components.txt", components);
    write_file(dir / "assets.tsv", assets);
    return {{"TARNWICK_BACKUP_COMPONENTS_FILE", (dir / "components.txt").string()},
            {"TARNWICK_BACKUP_ASSETS_FILE", (dir / "assets.tsv").string()}};
  }

  test::ProcessResult backup(const fs::path& backup_dir, const std::string& components, const std::string& assets,
                             const std::string& tmpdir = {}) {
    auto env = support(components, assets);
    // An empty tmpdir leaves TMPDIR alone, so the run works in the scratch temporary folder that
    // tmp_is_empty() looks at.
    if (!tmpdir.empty()) env["TMPDIR"] = tmpdir;
    env["BACKUP_DIR"] = backup_dir.string();
    return test::run_program({GetParam(), kScripts + "backup_tarnwick.sh"}, "", env);
  }

  test::ProcessResult restore(const fs::path& archive, const std::string& components, const std::string& rows) {
    auto env = support(components, rows);
    env["BACKUP_DIR"] = "";  // unset: a restore never needs it
    // path_ is applied to restores only; backup() ignores it. While it is empty, PATH is not
    // overridden.
    if (!path_.empty()) env["PATH"] = path_;
    return test::run_program({GetParam(), kScripts + "restore_tarnwick.sh", archive.string()}, "", env);
  }

  // Restores from here on run with a PATH that holds no `ps`.
  void without_ps() {
    // This replaces path_ outright. A test that needs both this and record_tar() has to call this
    // one first, or the recording tar is lost from PATH.
    path_ = test::path_without_ps(env_.folder("bin-without-ps"));
    // Checks the premise itself: if `ps` were still found, the tests that rely on its absence
    // would pass without testing that case.
    ASSERT_NE(test::run_program({"sh", "-c", "command -v ps"}, "", {{"PATH", path_}}).status, 0);
  }

  // What the support folders of this test's runs start with.
  std::string support_prefix() const { return (env_.root() / "support-").string(); }

  // Restores from here on run a recording tar (test::write_tar_recorder),
  // held in a folder whose path ends in `hold_in` when one is given; its folder.
  fs::path record_tar(const std::string& hold_in = {}) {
    const fs::path bin = env_.folder("bin-tar");
    test::write_tar_recorder(bin, hold_in);
    // The recorder's folder goes in front, so its tar is found before the real one. An earlier
    // path_ is kept behind it, which preserves the effect of without_ps().
    path_ = bin.string() + ":" + (path_.empty() ? std::string(std::getenv("PATH")) : path_);
    return bin;
  }

  // A backup of a configuration file holding {"v": 1}; empty when it fails.
  fs::path config_backup() {
    write_file(state() / "tarnwick.json", "{\"v\": 1}\n");
    auto made =
        backup(env_.root() / "backups", "config\n", "config\tfile\t" + (state() / "tarnwick.json").string() + "\n");
    // An ASSERT can't be used in a function that returns a value. The empty path tells the caller,
    // who asserts on it.
    EXPECT_EQ(made.status, 0) << made.err;
    return made.status == 0 ? archive_of(made) : fs::path();
  }

  // The archive path of the last output line.
  fs::path archive_of(const test::ProcessResult& run) {
    auto lines = lines_of(run.out);
    // The marker has to be on the very last line. Anything printed after it, or no output at all,
    // gives an empty path.
    if (lines.empty() || !lines.back().starts_with("__BACKUP_FILE__")) return {};
    return lines.back().substr(std::string("__BACKUP_FILE__").size());
  }

  // The member names as they are (tar escapes some characters by default).
  std::vector<std::string> members(const fs::path& archive) {
    return lines_of(test::run_program({"tar", "--quoting-style=literal", "-tzf", archive.string()}).out);
  }

  std::string manifest(const fs::path& archive) {
    // Takes the first member that ends in "/manifest.tsv" and lets tar print it to standard
    // output. The "--" keeps a member name from being read as an option. Without a manifest the
    // result is empty.
    for (const auto& member : members(archive))
      if (member.ends_with("/manifest.tsv"))
        return test::run_program({"tar", "-xOzf", archive.string(), "--", member}).out;
    return {};
  }

  // The ASSET rows of a manifest without their first field (those of one
  // component when it is named, as the program selects them).
  static std::string restore_rows(const std::string& manifest, const std::string& component = {}) {
    std::string rows;
    for (const auto& line : lines_of(manifest))
      if (line.starts_with("ASSET\t" + component)) rows += line.substr(6) + "\n";
    return rows;
  }

  static std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // directory_iterator has no fixed order, so the names are sorted to make lists comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Called after runs to see that a script took its working folder away, after failures as well as
  // successes.
  bool tmp_is_empty() const { return fs::is_empty(env_.tmp()); }

  test::ScratchEnvironment env_;
  // Counts support folders, and some tests also use it to number archives and folders of their
  // own.
  int runs_ = 0;
  std::string path_;
};

TEST_P(ShippedBackupScripts, BackupWritesOneOwnerOnlyArchiveWithItsManifest) {
  write_file(state() / "tarnwick.json", "{\"gateway\": {\"port\": 18789}}\n");
  write_file(state() / "skills" / "demo" / "SKILL.md", "# demo\n");
  const fs::path backup_dir = env_.root() / "data" / "backups" / "box";
  // No ".env" was written, so one of the three assets does not exist. It has to be passed over
  // without failing the run.
  auto run = backup(backup_dir, "config\nskills\n",
                    "config\tfile\t" + (state() / "tarnwick.json").string() + "\n" + "config\tfile\t" +
                        (state() / ".env").string() + "\n" + "skills\tdir\t" + (state() / "skills").string() + "\n");
  ASSERT_EQ(run.status, 0) << run.err;

  const fs::path archive = archive_of(run);
  EXPECT_EQ(archive.parent_path(), backup_dir);
  EXPECT_TRUE(
      std::regex_match(archive.filename().string(), std::regex("tarnwick-backup-[0-9]{8}-[0-9]{6}-[0-9]+\\.tar\\.gz")))
      << archive;
  // The archive is the only entry, so no partial or temporary file stays beside it.
  EXPECT_EQ(names_in(backup_dir), std::vector<std::string>{archive.filename().string()});
  EXPECT_EQ(mode_of(backup_dir), 0700u);
  EXPECT_EQ(mode_of(archive), 0600u);

  const auto listed = members(archive);
  std::vector<std::string> manifests;
  for (const auto& m : listed)
    if (m.ends_with("/manifest.tsv")) manifests.push_back(m);
  ASSERT_EQ(manifests.size(), 1u);
  const std::string top = manifests[0].substr(0, manifests[0].find('/'));
  EXPECT_EQ(manifests[0], top + "/manifest.tsv");
  // With everything below one top folder, unpacking by hand can't scatter files over the current
  // folder.
  for (const auto& m : listed) EXPECT_TRUE(m.starts_with(top + "/")) << m;

  const auto rows = lines_of(manifest(archive));
  // One schema row, two components and two assets. The missing ".env" has no row, so a restore
  // never asks for it.
  ASSERT_EQ(rows.size(), 5u) << manifest(archive);
  EXPECT_EQ(rows[0], "SCHEMA\ttarnwick-backup\t1");
  EXPECT_EQ(rows[1], "COMPONENT\tconfig");
  EXPECT_EQ(rows[2], "COMPONENT\tskills");
  // The fourth field is the member's place in the archive and the last its target. The home folder
  // is written as "~", so the row does not depend on where the home lies.
  EXPECT_TRUE(std::regex_match(rows[3], std::regex("ASSET\tconfig\tfile\t[^\t]+\t~/\\.tarnwick/tarnwick\\.json")))
      << rows[3];
  EXPECT_TRUE(std::regex_match(rows[4], std::regex("ASSET\tskills\tdir\t[^\t]+\t~/\\.tarnwick/skills"))) << rows[4];
  EXPECT_TRUE(tmp_is_empty());
}

TEST_P(ShippedBackupScripts, RestorePutsTheArchivedAssetsBackOverWhatIsThere) {
  const std::string config = "{\"gateway\": {\"port\": 18789}}\n";
  write_file(state() / "tarnwick.json", config);
  write_file(state() / "skills" / "demo" / "SKILL.md", "# demo\n");
  // Names are taken as they are: blanks, quotes, a leading dash, a backslash, a "*".
  const std::string odd = "-x 'q' \"d\" a\\nb *.md";
  write_file(state() / "skills" / "demo" / odd, "odd\n");
  auto made = backup(env_.root() / "backups", "config\nskills\n",
                     "config\tfile\t" + (state() / "tarnwick.json").string() + "\n" + "config\tfile\t" +
                         (state() / ".env").string() + "\n" + "skills\tdir\t" + (state() / "skills").string() + "\n");
  ASSERT_EQ(made.status, 0) << made.err;
  const fs::path archive = archive_of(made);

  // Makes three differences to the archive: an edited file, a folder that is gone and a folder the
  // archive does not know.
  write_file(state() / "tarnwick.json", "{\"edited\": true}\n");
  fs::remove_all(state() / "skills" / "demo");
  write_file(state() / "skills" / "new" / "SKILL.md", "# new\n");

  auto run = restore(archive, "config\nskills\n", restore_rows(manifest(archive)));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(state() / "tarnwick.json"), config);
  EXPECT_EQ(read_file(state() / "skills" / "demo" / "SKILL.md"), "# demo\n");
  EXPECT_EQ(read_file(state() / "skills" / "demo" / odd), "odd\n");
  // Restoring a folder merges into what is there. It does not delete files that are missing from
  // the archive.
  EXPECT_EQ(read_file(state() / "skills" / "new" / "SKILL.md"), "# new\n");
  // The state folder holds just the two restored names: no ".env" appeared and no working copy
  // stayed.
  EXPECT_EQ(names_in(state()), (std::vector<std::string>{"skills", "tarnwick.json"}));
  EXPECT_TRUE(tmp_is_empty());
}

TEST_P(ShippedBackupScripts, RestoreRefusesEveryRowOutsideTheHomeFolderBeforeWriting) {
  write_file(state() / "tarnwick.json", "{\"v\": 1}\n");
  write_file(state() / "skills" / "demo" / "SKILL.md", "# demo\n");
  auto made = backup(env_.root() / "backups", "config\nskills\n",
                     "config\tfile\t" + (state() / "tarnwick.json").string() + "\n" + "skills\tdir\t" +
                         (state() / "skills").string() + "\n");
  ASSERT_EQ(made.status, 0) << made.err;
  const fs::path archive = archive_of(made);
  const auto rows = lines_of(restore_rows(manifest(archive)));
  ASSERT_EQ(rows.size(), 2u);
  // Cuts off the target at the last tab and keeps component, kind and member, so the cases below
  // change nothing but the target.
  const std::string skills_member = rows[1].substr(0, rows[1].rfind('\t'));  // "skills\tdir\t<member>"
  // Version 2 on disk against version 1 in the archive makes any write by a refused restore
  // visible.
  write_file(state() / "tarnwick.json", "{\"v\": 2}\n");

  // The process id keeps test runs on the same machine from sharing a probe name in /tmp.
  const std::string probe = "tarnwick-restore-probe-" + std::to_string(::getpid());
  struct Case {
    std::string target;
    fs::path place;
  };
  // Each target is paired with the place it would reach. From "~/.tarnwick" the two ".." lead
  // first to the home folder and then to the scratch root, so a check of the "~/" prefix alone
  // would let it pass.
  const Case cases[] = {
      {"/tmp/" + probe, fs::path("/tmp") / probe},
      {"~/../" + probe, env_.root() / probe},
      {"~/.tarnwick/../../" + probe, env_.root() / probe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // The acceptable config row comes first. A script that checked and wrote row by row would have
    // restored it before reaching the bad one, and version 2 would be gone.
    auto run = restore(archive, "config\nskills\n", rows[0] + "\n" + skills_member + "\t" + c.target + "\n");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("'" + c.target + "'"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(c.place));
    EXPECT_EQ(read_file(state() / "tarnwick.json"), "{\"v\": 2}\n");
    EXPECT_TRUE(tmp_is_empty());
  }
}

TEST_P(ShippedBackupScripts, RestoreChecksEverySupportLine) {
  const fs::path archive = config_backup();
  ASSERT_FALSE(archive.empty());
  // The one accepted row. It leads the cases below, so a late refusal would show as version 1 on
  // disk.
  const std::string good = lines_of(restore_rows(manifest(archive)))[0] + "\n";
  write_file(state() / "tarnwick.json", "{\"v\": 2}\n");

  struct Case {
    std::string components;
    std::string rows;
  };
  // In turn: a missing field, an unknown kind, an unknown component in a row, one in the component
  // list, an absolute member, a member with "..", and two rows whose target does not end in the
  // member's own name.
  const Case cases[] = {
      {"config\n", good + "config\tfile\tassets/9/x\n"},
      {"config\n", good + "config\tlink\tassets/9/x\t~/x\n"},
      {"config\n", good + "logs\tfile\tassets/9/x\t~/x\n"},
      {"config\nlogs\n", good},
      {"config\n", good + "config\tfile\t/abs/x\t~/x\n"},
      {"config\n", good + "config\tfile\tassets/../../x\t~/x\n"},
      {"config\n", good + "config\tfile\tassets/9/x\t~/y\n"},
      {"config\n", good + "config\tfile\tassets/9/h\t~\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.components + c.rows);
    auto run = restore(archive, c.components, c.rows);
    EXPECT_NE(run.status, 0);
    // The fixed prefix shows that the script itself refused, and that the run did not stop on a
    // shell error.
    EXPECT_TRUE(run.err.starts_with("restore failed: ")) << run.err;
    EXPECT_EQ(read_file(state() / "tarnwick.json"), "{\"v\": 2}\n");
  }

  // Rows of components that were not asked for are left alone.
  auto skipped = restore(archive, "skills\n", good);
  EXPECT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_EQ(read_file(state() / "tarnwick.json"), "{\"v\": 2}\n");
  // The same archive and row work once config is asked for, so the failures above come from the
  // altered lines and not from the archive.
  auto restored = restore(archive, "config\n", good);
  EXPECT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(read_file(state() / "tarnwick.json"), "{\"v\": 1}\n");
}

TEST_P(ShippedBackupScripts, BackupChecksEverySupportLineBeforeWriting) {
  const fs::path backup_dir = env_.root() / "backups";
  const std::string ok = "config\tfile\t" + (state() / "tarnwick.json").string() + "\n";
  struct Case {
    std::string components;
    std::string assets;
  };
  // Covers an unknown component, a row with two fields, one with four, an unknown kind and a
  // component in the wrong case. The first row of assets is valid each time, so reading has to go
  // on to the end.
  const Case cases[] = {
      {"config\nlogs\n", ok},
      {"config\n", ok + "config\tfile\n"},
      {"config\n", ok + "config\tfile\t/x\textra\n"},
      {"config\n", ok + "config\tlink\t/x\n"},
      {"config\n", ok + "Config\tfile\t/x\n"},
  };
  write_file(state() / "tarnwick.json", "{}\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.components + c.assets);
    auto run = backup(backup_dir, c.components, c.assets);
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(run.err.starts_with("backup failed: ")) << run.err;
    EXPECT_FALSE(fs::exists(backup_dir));  // checked before anything is written
    EXPECT_TRUE(tmp_is_empty());
  }

  // A backup folder that cannot be made fails the run too.
  write_file(backup_dir, "a file");
  // The backup folder's path is now a regular file, so the support lines pass and making the
  // folder fails instead.
  auto run = backup(backup_dir, "config\n", ok);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("backup failed: cannot create backup folder '" + backup_dir.string() + "'"), std::string::npos)
      << run.err;
  EXPECT_TRUE(tmp_is_empty());
}

TEST_P(ShippedBackupScripts, TheBackupFolderNeverGoesIntoAnArchive) {
  write_file(state() / "tarnwick.json", "{}\n");
  write_file(state() / "workspace" / "-a 'b' \"c\" d\\e.md", "x");
  // The backup folder lies inside the asset to be archived. Without an exception each backup would
  // contain all earlier ones and the file being written.
  const fs::path backup_dir = state() / "backups";
  write_file(backup_dir / "older.tar.gz", "an older archive");
  // The workspace row points at the whole state folder, which is what brings the backup folder
  // into reach.
  auto run = backup(backup_dir, "workspace\n", "workspace\tdir\t" + state().string() + "\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto listed = members(archive_of(run));
  bool config = false, odd = false;
  for (const auto& m : listed) {
    // The archive's own top folder can't trip this search: its name has "backup-", not "backups".
    EXPECT_EQ(m.find("backups"), std::string::npos) << m;
    config = config || m.ends_with("/.tarnwick/tarnwick.json");
    odd = odd || m.ends_with("/.tarnwick/workspace/-a 'b' \"c\" d\\e.md");
  }
  EXPECT_TRUE(config);
  EXPECT_TRUE(odd);
  // The older archive is still there next to the new one: left out of the archive, not deleted.
  EXPECT_EQ(names_in(backup_dir).size(), 2u);
}

TEST_P(ShippedBackupScripts, GlobsLinksModesAndPlacesOutsideTheHomeFolder) {
  // The blank in "a 1" and the quote in "b'q" would split or break a glob result that the script
  // did not quote.
  write_file(state() / "agents" / "a 1" / "sessions" / "s.jsonl", "one\n", fs::perms(0640));
  write_file(state() / "agents" / "b'q" / "sessions" / "t.jsonl", "two\n");
  // This agent has no sessions folder, so the glob has to yield two matches and not three.
  fs::create_directories(state() / "agents" / "c" / "nothing-here");
  fs::create_symlink("s.jsonl", state() / "agents" / "a 1" / "sessions" / "latest");
  write_file(env_.root() / "srv" / "ws" / "AGENTS.md", "# ws\n");
  // The components file starts with sessions while the assets file starts with workspace, which
  // tells the two orders apart in the manifest.
  auto run = backup(env_.root() / "backups", "sessions\nworkspace\ncredentials\n",
                    "workspace\tdir\t" + (env_.root() / "srv" / "ws").string() + "\n" + "sessions\tglob\t" +
                        (state() / "agents").string() + "/*/sessions\n" + "credentials\tglob\t" +
                        (state() / "agents").string() + "/*/agent\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const fs::path archive = archive_of(run);
  const auto rows = lines_of(manifest(archive));
  // One schema row, two components and three assets. Credentials was asked for, but its glob
  // matched nothing, so it gets no COMPONENT row.
  ASSERT_EQ(rows.size(), 6u) << manifest(archive);
  // Components in the order asked; credentials matched nothing.
  EXPECT_EQ(rows[1], "COMPONENT\tsessions");
  EXPECT_EQ(rows[2], "COMPONENT\tworkspace");
  // A place outside the home folder keeps its absolute path, as "~" can't express it. Asset rows
  // follow the assets file, so the workspace comes first here.
  EXPECT_TRUE(rows[3].ends_with("\t" + (env_.root() / "srv" / "ws").string())) << rows[3];
  EXPECT_TRUE(rows[4].ends_with("\t~/.tarnwick/agents/a 1/sessions")) << rows[4];
  EXPECT_TRUE(rows[5].ends_with("\t~/.tarnwick/agents/b'q/sessions")) << rows[5];

  const fs::path out = env_.folder("unpacked");
  // The -p option keeps the archived modes as they are; otherwise tar may apply the umask and the
  // 0640 below would say little.
  ASSERT_EQ(test::run_program({"tar", "-xpzf", archive.string(), "-C", out.string()}).status, 0);
  // Cuts the target off at the last tab, then skips past "\tdir\t", five characters, which leaves
  // the member's path below the top folder.
  const std::string member = rows[4].substr(0, rows[4].rfind('\t')).substr(rows[4].find("\tdir\t") + 5);
  // The archive has one top folder, so the first entry of the unpacked folder is that one.
  const fs::path copy = fs::directory_iterator(out)->path() / member;
  EXPECT_EQ(read_file(copy / "s.jsonl"), "one\n");
  EXPECT_EQ(mode_of(copy / "s.jsonl"), 0640u);
  EXPECT_TRUE(fs::is_symlink(copy / "latest"));
  // The link is archived as a link with its relative text, not as a copy of the file it points to.
  EXPECT_EQ(fs::read_symlink(copy / "latest"), "s.jsonl");

  // A restore of the workspace outside the home folder is refused; the rest comes back.
  fs::remove_all(state() / "agents");
  auto refused = restore(archive, "workspace\nsessions\n", restore_rows(manifest(archive)));
  EXPECT_NE(refused.status, 0);
  // The sessions rows were fine, but one refused row stops the whole restore before anything is
  // written.
  EXPECT_FALSE(fs::exists(state() / "agents"));
  auto sessions = restore(archive, "sessions\n", restore_rows(manifest(archive), "sessions\t"));
  EXPECT_EQ(sessions.status, 0) << sessions.err;
  EXPECT_EQ(read_file(state() / "agents" / "b'q" / "sessions" / "t.jsonl"), "two\n");
  EXPECT_TRUE(fs::is_symlink(state() / "agents" / "a 1" / "sessions" / "latest"));
  // The missing parent folder had no entry of its own to take a mode from, so it is made for the
  // owner only.
  EXPECT_EQ(mode_of(state() / "agents"), 0700u);  // made by the restore
  EXPECT_TRUE(tmp_is_empty());
}

TEST_P(ShippedBackupScripts, TheHomeFolderItselfRoundTrips) {
  write_file(home() / "notes.txt", "kept\n");
  write_file(state() / "tarnwick.json", "{}\n");
  const fs::path backup_dir = state() / "backups";
  // The working folder lies inside the home folder too, and stays out as well.
  const fs::path tmp = env_.folder("home/tmp");
  // The home path ends in a slash and must still be recognised as the home folder. TMPDIR points
  // inside it, so the script's own working copy would be archived unless it is left out.
  auto run = backup(backup_dir, "workspace\n", "workspace\tdir\t" + home().string() + "/\n", tmp.string());
  ASSERT_EQ(run.status, 0) << run.err;
  const fs::path archive = archive_of(run);
  // The target is a bare "~", while the member takes the folder's name, "home".
  EXPECT_TRUE(lines_of(manifest(archive)).back().ends_with("\tdir\tassets/1/home\t~")) << manifest(archive);
  EXPECT_TRUE(fs::is_empty(tmp));
  bool notes = false;
  for (const auto& m : members(archive)) {
    // The dot tells the working folder from the archive's top folder, whose name goes on with a
    // dash.
    EXPECT_EQ(m.find("tarnwick-backup."), std::string::npos) << m;
    EXPECT_EQ(m.find("/backups"), std::string::npos) << m;
    notes = notes || m.ends_with("/home/notes.txt");
  }
  EXPECT_TRUE(notes);

  fs::remove(home() / "notes.txt");
  // A bare "~" is accepted as a target, in contrast to the paths that climb out of the home
  // folder.
  auto restored = restore(archive, "workspace\n", restore_rows(manifest(archive)));
  ASSERT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(read_file(home() / "notes.txt"), "kept\n");
  EXPECT_EQ(names_in(backup_dir).size(), 1u);
}

TEST_P(ShippedBackupScripts, ARestoreNeverWritesThroughALinkAndSaysWhatItAlreadyRestored) {
  const fs::path outside = env_.folder("outside");
  const fs::path archive = env_.root() / "crafted.tar.gz";
  test::make_crafted_archive(archive, env_.folder("crafted"), outside, {});
  // Each row gets its line feed here, so the cases can be put together by joining strings.
  const std::string link = test::crafted::link + "\n", below = test::crafted::below + "\n",
                    file_below = test::crafted::file_below + "\n", holder = test::crafted::holder + "\n",
                    bare = test::crafted::bare + "\n", config = test::crafted::config + "\n",
                    missing = test::crafted::missing + "\n";
  struct Case {
    const char* what;
    std::string rows;
    bool skills_linked_outside;  // ~/.tarnwick/skills is a link to `outside` before the restore
    std::string error;           // the last line of the error output; empty: the restore succeeds
  };
  // A restore is not undone when a later row fails. Hence the message lists what has already been
  // restored, in row order. The first two cases lay a link and then try to go through it, the
  // third finds the link on disk, and the fourth names a member that can't be restored.
  const Case cases[] = {
      {"a link, then a folder at it", link + below, false,
       "restore failed: target '~/.tarnwick/skills/evil' leads outside the home folder through a link "
       "(already restored: ~/.tarnwick/skills/evil)"},
      {"a link, then a file below it", config + link + file_below, false,
       "restore failed: target '~/.tarnwick/skills/evil/x' leads outside the home folder through a link "
       "(already restored: ~/.tarnwick/tarnwick.json, ~/.tarnwick/skills/evil)"},
      {"a link on disk to a folder outside home", config + holder, true,
       "restore failed: target '~/.tarnwick/skills' leads outside the home folder through a link "
       "(already restored: ~/.tarnwick/tarnwick.json)"},
      {"a missing member after one that was restored", config + missing, false,
       "restore failed: cannot restore '~/.tarnwick/.env' from '" + archive.string() +
           "' (already restored: ~/.tarnwick/tarnwick.json)"},
      // A link that a folder row restored is replaced, not followed, by a later
      // row that writes below it.
      {"a folder holding a link, then a file below that link", holder + bare, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The state folder is rebuilt for each case, since links left by the case before would change
    // the outcome.
    fs::remove_all(state());
    fs::create_directories(state());
    if (c.skills_linked_outside) fs::create_symlink(outside, state() / "skills");

    auto run = restore(archive, "config\nskills\n", c.rows);
    if (c.error.empty()) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(read_file(state() / "skills" / "evil" / "x"), "bare\n");
      // The link has become a real folder. Following it would have put "x" into the outside
      // folder.
      EXPECT_FALSE(fs::is_symlink(state() / "skills" / "evil"));
    } else {
      EXPECT_EQ(run.status, 1);
      const auto err = lines_of(run.err);
      // Only the last line is compared, as other lines, such as a complaint by tar, may come
      // before the script's own message.
      EXPECT_EQ(err.empty() ? "" : err.back(), c.error) << run.err;
    }
    // Wherever the config row came first it has been restored, which is what the "already
    // restored" list claims.
    if (c.rows.starts_with(config)) {
      EXPECT_EQ(read_file(state() / "tarnwick.json"), "{\"restored\": true}\n");
    }
    // The check that matters in every case: nothing was written through a link, whether the
    // restore failed or not.
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(test::files_matching(home().string(), ".tarnwick-restore.*").empty());
    EXPECT_TRUE(tmp_is_empty());
  }
}

TEST_P(ShippedBackupScripts, OnlyAFileThatChangedWhileReadLetsTarFailAndStillBackUp) {
  write_file(state() / "workspace" / "gateway.log", "line 1\n");
  const fs::path workspace = state() / "workspace";
  const std::string changed = "tar: ./workspace/gateway.log: file changed as we read it";
  struct Case {
    const char* name;
    std::string complaint;
    int status;
    bool backed_up;
  };
  // Status 1 is accepted only if there is a complaint and each one says that a file changed. The
  // same complaint with status 2, another complaint beside it, or silence makes the backup fail,
  // since the copy may then be incomplete.
  const Case cases[] = {
      {"a file changed", changed, 1, true},
      {"a file changed, with another status", changed, 2, false},
      {"another complaint", "tar: ./workspace/x: Cannot open: Permission denied", 1, false},
      {"a file changed among other complaints", changed + "\ntar: ./workspace/x: Cannot open: Permission denied", 1,
       false},
      {"a silent failure", "", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // runs_ is read before support() raises it, so each case gets a number of its own for this
    // folder and the backup folder below.
    const fs::path bin = env_.folder("bin-" + std::to_string(runs_));
    test::write_tar_stand_in(bin, c.complaint, c.status);
    const fs::path backup_dir = env_.root() / ("backups-" + std::to_string(runs_));
    auto env = support("workspace\n", "workspace\tdir\t" + workspace.string() + "\n");
    env["BACKUP_DIR"] = backup_dir.string();
    env["PATH"] = bin.string() + ":" + std::getenv("PATH");
    auto run = test::run_program({GetParam(), kScripts + "backup_tarnwick.sh"}, "", env);
    if (c.backed_up) {
      ASSERT_EQ(run.status, 0) << run.err;
      const fs::path archive = archive_of(run);
      EXPECT_EQ(names_in(backup_dir), std::vector<std::string>{archive.filename().string()});
      const auto rows = lines_of(manifest(archive));
      ASSERT_EQ(rows.size(), 3u) << manifest(archive);
      EXPECT_TRUE(rows[2].starts_with("ASSET\tworkspace\tdir\tassets/1/workspace\t")) << rows[2];
      const std::string file = archive.filename().string();
      // The archive's top folder has the file's name without ".tar.gz", which gives the full
      // member path for reading the log back.
      const std::string top = file.substr(0, file.size() - std::string(".tar.gz").size());
      EXPECT_EQ(test::run_program({"tar", "-xOzf", archive.string(), "--", top + "/assets/1/workspace/gateway.log"}).out,
                "line 1\n");
    } else {
      EXPECT_EQ(run.status, 1);
      // The complaint of tar is passed on first, and the script adds its own line with the folder
      // that could not be copied.
      EXPECT_EQ(run.err, (c.complaint.empty() ? "" : c.complaint + "\n") + "backup failed: cannot copy '" +
                             workspace.string() + "'\n");
      // Whether or not the backup folder was made, no archive may be in it that looks like a
      // finished backup.
      EXPECT_TRUE(!fs::exists(backup_dir) || fs::is_empty(backup_dir));
    }
    EXPECT_TRUE(tmp_is_empty());
  }
}

TEST_P(ShippedBackupScripts, ModesComeBackAsArchivedForRecreatedAndExistingMembers) {
  // The pointer to member chooses which column of the table is applied, the archived modes or the
  // changed ones.
  auto set_modes = [&](unsigned test::ModeEntry::*mode) {
    for (const auto& e : test::kModeEntries) fs::permissions(state() / e.path, fs::perms(e.*mode));
  };
  // Paths with a final slash are folders and exist through the files below them. Each file holds
  // its own path as content, which the last check of this test relies on.
  for (const auto& e : test::kModeEntries)
    if (!std::string(e.path).ends_with("/")) write_file(state() / e.path, e.path);
  // Runs after all files are written, since fs::permissions throws for a path that does not exist.
  set_modes(&test::ModeEntry::archived);
  auto made = backup(env_.root() / "backups", "config\nskills\n",
                     "config\tfile\t" + (state() / "tarnwick.json").string() + "\n" + "skills\tdir\t" +
                         (state() / "skills").string() + "\n");
  ASSERT_EQ(made.status, 0) << made.err;
  const fs::path archive = archive_of(made);

  // The first pass removes the skills folder, so its members are created anew. The second finds
  // them in place from the first pass, with changed modes that have to be put right.
  for (const bool recreated : {true, false}) {
    SCOPED_TRACE(recreated ? "skills recreated" : "skills changed in place");
    set_modes(&test::ModeEntry::changed);
    if (recreated) fs::remove_all(state() / "skills");
    auto run = restore(archive, "config\nskills\n", restore_rows(manifest(archive)));
    ASSERT_EQ(run.status, 0) << run.err;
    for (const auto& e : test::kModeEntries) EXPECT_EQ(mode_of(state() / e.path), e.archived) << e.path;
    EXPECT_EQ(read_file(state() / "skills" / "demo" / "SKILL.md"), "skills/demo/SKILL.md");
  }
}

TEST_P(ShippedBackupScripts, OnlyFilesFoldersAndLinksComeBackAndTheHomeAndBackupFoldersStay) {
  const fs::path archive = env_.root() / "special.tar.gz";
  // The archive also holds members that are neither files, folders nor links, which the restore
  // has to leave out without failing.
  test::make_special_archive(archive, env_.folder("special"));
  const fs::path kept = state() / "backups" / "kept.tar.gz";
  // An archive already in the backup folder. The restored rows reach this folder too, and it has
  // to come through unchanged.
  write_file(kept, "kept archive", fs::perms(0600));
  fs::permissions(state() / "backups", fs::perms(0700));
  // A known mode to compare with, so that a mode taken from the archive would show.
  fs::permissions(home(), fs::perms(0700));

  auto run = restore(archive, "config\nskills\nworkspace\n", test::special::all);
  ASSERT_EQ(run.status, 0) << run.err;
  test::expect_special_archive_restored(home(), 0700, kept, "kept archive");
  EXPECT_TRUE(test::files_matching(home().string(), ".tarnwick-restore.*").empty());
  EXPECT_TRUE(tmp_is_empty());
}

TEST_P(ShippedBackupScripts, TheHomeFolderKeepsItsOwnModeHoweverARowReachesIt) {
  for (const auto& form : test::home_forms::forms) {
    SCOPED_TRACE(form.what);
    // Each form starts from an empty home folder with mode 0700; otherwise one form could hide
    // what another did to it.
    fs::remove_all(home());
    fs::create_directories(home());
    fs::permissions(home(), fs::perms(0700));
    const fs::path archive = env_.root() / ("home-" + std::to_string(++runs_) + ".tar.gz");
    test::make_home_forms_archive(archive, env_.folder("home-forms-" + std::to_string(runs_)), form.rows);
    std::string rows;
    for (const auto& row : form.rows) rows += row + "\n";
    auto run = restore(archive, "workspace\nskills\n", rows);
    ASSERT_EQ(run.status, 0) << run.err;
    // The archived home folder has a mode of its own, which must not be applied to the real one.
    test::expect_home_folder_kept(home(), 0700);
    EXPECT_TRUE(test::files_matching(home().string(), ".tarnwick-restore.*").empty());
    EXPECT_TRUE(tmp_is_empty());
  }
}

TEST_P(ShippedBackupScripts, RestoresOfOneHomeFolderTakeTurns) {
  without_ps();
  // The first restores the skills folder, held while it copies it; the
  // second would put a link to a folder outside in its place.
  write_file(state() / "skills" / "demo" / "SKILL.md", "# demo\n");
  auto made = backup(env_.root() / "backups", "skills\n", "skills\tdir\t" + (state() / "skills").string() + "\n");
  ASSERT_EQ(made.status, 0) << made.err;
  const fs::path skills = archive_of(made);
  // The folder has to be made again by the first restore, so its return shows that this restore
  // finished.
  fs::remove_all(state() / "skills");
  const fs::path outside = env_.folder("outside");
  const fs::path crafted = env_.folder("crafted");
  write_file(crafted / "b" / "manifest.tsv", "SCHEMA\ttarnwick-backup\t1\n");
  fs::create_directories(crafted / "b" / "assets" / "link");
  fs::create_symlink(outside, crafted / "b" / "assets" / "link" / "skills");
  const fs::path link = env_.root() / "link.tar.gz";
  // The members are named one by one, and the link goes in as a link to the outside folder.
  test::make_archive(link, crafted, {"b/", "b/manifest.tsv", "b/assets/link/skills"});

  // tar is held when it works in a folder whose path ends in this text, which stops the first
  // restore in the middle of copying.
  const fs::path bin = record_tar("/.tarnwick/skills");
  auto first = std::async(std::launch::async,
                          [&] { return restore(skills, "skills\n", restore_rows(manifest(skills))); });
  // Once "held" exists, the first restore is inside its copy and has its lock. Starting the second
  // any earlier would leave open which one comes first.
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(bin / "held"); }, std::chrono::seconds(60)));
  // This restore must give up at once. If it waited for the lock, it would hang here, as the first
  // is let go only afterwards.
  auto second = restore(link, "skills\n", "skills\tfile\tassets/link/skills\t~/.tarnwick/skills\n");
  test::release_held_tar(bin);
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, "restore failed: another restore is running in '" + home().string() + "'\n");
  auto done = first.get();
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_FALSE(fs::is_symlink(state() / "skills"));
  EXPECT_EQ(read_file(state() / "skills" / "demo" / "SKILL.md"), "# demo\n");
  // The link of the second restore never took the place of the skills folder, so the first had
  // nothing to follow outside.
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_TRUE(test::files_matching(home().string(), ".tarnwick-restore.*").empty());
}

TEST_P(ShippedBackupScripts, ALockWhoseOwnerHasGoneIsTakenOver) {
  // The owner of a lock has to be judged without `ps` here, so the script can't depend on that
  // program being installed.
  without_ps();
  const fs::path archive = config_backup();
  ASSERT_FALSE(archive.empty());
  const std::string rows = restore_rows(manifest(archive));
  const std::string gone = test::gone_pid();
  // The test's own process serves as the living owner, as it is certain to run for the whole test.
  const std::string living = std::to_string(::getpid());
  struct Case {
    const char* what;
    std::optional<std::string> pid;  // in the lock; none: no pid file
    bool taken_over;
  };
  // A lock stands only if its pid file names a living process. A missing file, text that is no
  // number and an unused id all count as abandoned, or one crash would block later restores for
  // good.
  const Case cases[] = {
      {"an owner that has gone", gone, true},
      {"a lock that names no owner", std::nullopt, true},
      {"a lock that names garbage", "x1", true},
      {"a lock that names no process at all", "99999999", true},
      {"a living owner", living, false},
  };
  const fs::path lock = home() / ".tarnwick-restore.lock";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(state() / "tarnwick.json", "{\"v\": 2}\n");
    fs::create_directories(lock);
    if (c.pid) write_file(lock / "pid", *c.pid + "\n");
    auto run = restore(archive, "config\n", rows);
    if (c.taken_over) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(read_file(state() / "tarnwick.json"), "{\"v\": 1}\n");
      // The lock that was taken over is released at the end like any other.
      EXPECT_TRUE(test::files_matching(home().string(), ".tarnwick-restore.*").empty());
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "restore failed: another restore is running in '" + home().string() + "'\n");
      EXPECT_EQ(read_file(state() / "tarnwick.json"), "{\"v\": 2}\n");
      // The refused restore must not rewrite or remove a lock that belongs to someone else.
      EXPECT_EQ(read_file(lock / "pid"), living + "\n");
      EXPECT_EQ(test::files_matching(home().string(), ".tarnwick-restore.*"), std::vector<std::string>{lock.string()});
    }
    // The living owner's lock is still there at this point and would upset the next case.
    fs::remove_all(lock);
    EXPECT_TRUE(tmp_is_empty());
  }
}

TEST_P(ShippedBackupScripts, SpecialMembersAreLeftOutByTheirNamesHoweverTheyAreWritten) {
  const fs::path archive = env_.root() / "odd.tar.gz";
  test::make_odd_special_archive(archive);
  auto run = restore(archive, "skills\n", test::odd_special::row + "\n");
  ASSERT_EQ(run.status, 0) << run.err;
  // The names in this archive are written in unusual ways, so a filter that compares only the
  // plain spelling would miss some of the special members.
  test::expect_odd_special_restored(state());
  EXPECT_TRUE(test::files_matching(home().string(), ".tarnwick-restore.*").empty());
  EXPECT_TRUE(tmp_is_empty());
}

TEST_P(ShippedBackupScripts, RowsIntoTheLockOrAWorkingFolderArePassedOverWhileASecondRestoreWaits) {
  // Its rows put a lock naming a process that has gone in place of the
  // running restore's own and write into a working folder; then the copy of
  // its skills folder waits until a second restore has tried.
  const std::string gone = test::gone_pid();
  const fs::path work = env_.folder("crafted");
  write_file(work / "b" / "assets" / "lock" / "l" / "pid", gone + "\n");
  write_file(work / "b" / "assets" / "w" / "x", "x\n");
  // The first three rows aim at the restore's own lock, the pid file in it and a folder named like
  // its working ones. They must be passed over. The last row is ordinary and gives the held tar
  // its place to wait.
  const std::vector<std::string> rows = {
      "skills\tdir\tassets/lock/l\t~/.tarnwick-restore.lock",
      "skills\tfile\tassets/lock/l/pid\t~/.tarnwick-restore.lock/pid",
      "skills\tfile\tassets/w/x\t~/.tarnwick-restore.kept/x",
      "skills\tdir\tassets/pad/skills\t~/.tarnwick/skills",
  };
  test::write_padded_tree(work, rows, "pad\n");
  const fs::path archive = env_.root() / "lock.tar.gz";
  ASSERT_EQ(test::run_program({"tar", "-czf", archive.string(), "-C", work.string(), "b"}).status, 0);
  const fs::path config = config_backup();
  ASSERT_FALSE(config.empty());
  write_file(state() / "tarnwick.json", "{\"v\": 2}\n");
  const fs::path bin = record_tar("/.tarnwick/skills");

  std::string all;
  for (const auto& row : rows) all += row + "\n";
  auto first = std::async(std::launch::async, [&] { return restore(archive, "skills\n", all); });
  // The rows before the skills folder are done: its copy waits.
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(bin / "held"); }, std::chrono::seconds(60)));
  // Had the rows replaced the lock, it would now name a process that has gone, and this restore
  // would take it over and write version 1.
  auto second = restore(config, "config\n", restore_rows(manifest(config)));
  test::release_held_tar(bin);
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, "restore failed: another restore is running in '" + home().string() + "'\n");
  auto done = first.get();
  // Rows that are passed over do not make the restore fail.
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(read_file(state() / "skills" / "pad.bin"), "pad\n");
  EXPECT_EQ(read_file(state() / "tarnwick.json"), "{\"v\": 2}\n");
  EXPECT_TRUE(test::files_matching(home().string(), ".tarnwick-restore.*").empty());
  EXPECT_TRUE(tmp_is_empty());
}

TEST_P(ShippedBackupScripts, TheRestoreAfterOneKilledMidRowRemovesItsLeftovers) {
  without_ps();
  // 64 << 20 is 64 MiB. Random bytes hardly compress, so unpacking them takes long enough to be
  // caught in the middle.
  const std::string pad = test::random_bytes(64 << 20);
  const fs::path work = env_.folder("padded");
  const std::string row = "skills\tdir\tassets/pad/skills\t~/.tarnwick/skills";
  test::write_padded_tree(work, {row}, pad);
  const fs::path archive = env_.root() / "padded.tar.gz";
  // A read-only folder in the unpacked copy, which the clean-up opens first.
  fs::create_directories(work / "b" / "assets" / "pad" / "skills" / "ro" / "in");
  // Set after "in" has been made, because mode 0555 lets an ordinary user add nothing to the
  // folder.
  fs::permissions(work / "b" / "assets" / "pad" / "skills" / "ro", fs::perms(0555));
  ASSERT_EQ(test::run_program({"tar", "-czf", archive.string(), "-C", work.string(), "b"}).status, 0);
  const fs::path config = config_backup();
  ASSERT_FALSE(config.empty());
  write_file(state() / "tarnwick.json", "{\"v\": 2}\n");

  auto killed = std::async(std::launch::async, [&] { return restore(archive, "skills\n", row + "\n"); });
  // Waits until this very member is being written below the home folder, so the kill hits a
  // half-finished row.
  ASSERT_TRUE(test::wait_until([&] { return test::unpacking(home().string(), "b/assets/pad/skills/pad.bin"); },
                               std::chrono::seconds(60)));
  // The script and every program it started, until none is left.
  EXPECT_TRUE(test::wait_until(
      [&] {
        // The list is read again on each round, since a process may start another between the
        // listing and the signal. The prefix is the path of this test's support folders, which
        // limits the kill to its own runs.
        const auto running = test::script_processes(::getuid(), support_prefix());
        for (const auto& process : running) ::kill(process.pid, SIGKILL);
        return running.empty();
      },
      std::chrono::seconds(10)));
  // The run ended by a signal and not by the script's own exit, so none of its clean-up took
  // place.
  EXPECT_EQ(killed.get().status, -1);
  ASSERT_EQ(test::files_matching(home().string(), ".tarnwick-restore.*").size(), 2u);  // the lock and the copy

  // An ordinary restore of another archive has to clear up: it takes over the dead lock and
  // removes the unpacked copy, read-only folder included.
  auto next = restore(config, "config\n", restore_rows(manifest(config)));
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(read_file(state() / "tarnwick.json"), "{\"v\": 1}\n");
  EXPECT_TRUE(test::files_matching(home().string(), ".tarnwick-restore.*").empty());
  EXPECT_TRUE(tmp_is_empty());
}

TEST_P(ShippedBackupScripts, WhatRestoresThatHaveGoneLeftIsRemovedAndWhatLivingOnesHoldStays) {
  without_ps();
  const fs::path archive = config_backup();
  ASSERT_FALSE(archive.empty());
  const std::string rows = restore_rows(manifest(archive));
  const std::string gone = test::gone_pid();
  const std::string living = std::to_string(::getpid());
  // Folders of the script's in the home folder, with the process id inside
  // when one is given.
  struct Folder {
    std::string name;
    std::optional<std::string> pid;
  };
  struct Case {
    const char* what;
    std::vector<Folder> before;
    bool restored;
    std::vector<std::string> after;  // what is left of them
  };
  // In the first case all four kinds of leftovers are abandoned and go. In the second a living
  // restore's renamed lock stays but does not block. In the third the lock's owner has gone, yet a
  // living process is already taking it over, so the restore gives way and touches neither folder.
  const Case cases[] = {
      {"a killed restore's lock, unpacking folder, take-over and renamed lock",
       {{".tarnwick-restore.lock", gone},
        {".tarnwick-restore.AbC123", std::nullopt},
        {".tarnwick-restore.takeover", gone},
        {".tarnwick-restore.stale." + gone, gone}},
       true,
       {}},
      {"a lock that a living restore renamed while taking it over",
       {{".tarnwick-restore.stale." + living, living}},
       true,
       {".tarnwick-restore.stale." + living}},
      {"a take-over by a living restore",
       {{".tarnwick-restore.lock", gone}, {".tarnwick-restore.takeover", living}},
       false,
       {".tarnwick-restore.lock", ".tarnwick-restore.takeover"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(state() / "tarnwick.json", "{\"v\": 2}\n");
    for (const auto& folder : c.before) {
      // The inner folder makes each leftover non-empty, so removing it has to work recursively.
      fs::create_directories(home() / folder.name / "in");
      if (folder.pid) write_file(home() / folder.name / "pid", *folder.pid + "\n");
    }
    // An unpacked copy may hold folders that are not writable.
    const fs::path copy = home() / ".tarnwick-restore.AbC123";
    // Only the first case has this folder. It is changed last because nothing could be added to it
    // afterwards.
    if (fs::exists(copy)) fs::permissions(copy / "in", fs::perms(0555));
    auto run = restore(archive, "config\n", rows);
    if (c.restored) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(read_file(state() / "tarnwick.json"), "{\"v\": 1}\n");
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "restore failed: another restore is running in '" + home().string() + "'\n");
      EXPECT_EQ(read_file(state() / "tarnwick.json"), "{\"v\": 2}\n");
    }
    std::vector<std::string> left;
    for (const auto& path : test::files_matching(home().string(), ".tarnwick-restore.*"))
      left.push_back(fs::path(path).filename().string());
    // The matches are sorted for the comparison, so the expected names in the table are in sorted
    // order as well.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.after);
    // What a case rightly leaves in place is cleared by hand, so that it can't block the next one.
    for (const auto& name : left) fs::remove_all(home() / name);
    EXPECT_TRUE(tmp_is_empty());
  }
}

TEST_P(ShippedBackupScripts, NamesThatStartWithWhiteSpaceAndAnOptionStayNames) {
  const fs::path outside = env_.folder("outside");
  for (const auto& c : test::option_like::cases(outside.string())) {
    SCOPED_TRACE(c.what);
    // Starts each case without files from the one before, which could pass for restored ones.
    fs::remove_all(state());
    const fs::path archive = env_.root() / ("option-" + std::to_string(++runs_) + ".tar.gz");
    test::option_like::make_archive(archive, c);
    std::string rows;
    for (const auto& row : test::option_like::rows(c)) rows += row + "\n";
    auto run = restore(archive, "config\nworkspace\n", rows);
    EXPECT_EQ(run.status, 0) << run.err;
    test::option_like::expect_restored(home(), c);
    // An option read out of a member's name could send tar to this folder, so it has to stay
    // empty.
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(test::files_matching(home().string(), ".tarnwick-restore.*").empty());
    EXPECT_TRUE(tmp_is_empty());
  }
}

TEST_P(ShippedBackupScripts, AnArchiveThatHoldsANameTwiceIsRefusedBeforeAnythingIsWritten) {
  for (const auto& c : test::held_twice::cases) {
    SCOPED_TRACE(c.what);
    const fs::path archive = env_.root() / ("twice-" + std::to_string(++runs_) + ".tar.gz");
    test::held_twice::make_archive(archive, c);
    auto run = restore(archive, "skills\n", test::held_twice::row + "\n");
    EXPECT_EQ(run.status, 1);
    // The message gives the name that occurs twice, so the user can find it in the archive.
    EXPECT_EQ(run.err, "restore failed: archive '" + archive.string() + "' holds '" + c.name + "' twice\n");
    // symlink_status does not follow links, so even a dangling link at this place would count as
    // something written.
    EXPECT_FALSE(fs::exists(fs::symlink_status(state())));
    EXPECT_TRUE(test::files_matching(home().string(), ".tarnwick-restore.*").empty());
    EXPECT_TRUE(tmp_is_empty());
  }
}

TEST_P(ShippedBackupScripts, OneReadOfTheArchiveUnpacksEveryRow) {
  const fs::path work = env_.folder("rows");
  std::vector<std::string> rows;
  std::string all;
  // Forty rows, each with its own folder and a file holding its number, so a mix-up between rows
  // shows in the content.
  for (int i = 1; i <= 40; ++i) {
    const std::string n = std::to_string(i);
    rows.push_back("workspace\tdir\tassets/" + n + "/w\t~/.tarnwick/w" + n);
    all += rows.back() + "\n";
    write_file(work / "b" / "assets" / n / "w" / "f", n + "\n");
  }
  write_file(work / "b" / "manifest.tsv", test::manifest_with(rows));
  const fs::path archive = env_.root() / "rows.tar.gz";
  ASSERT_EQ(test::run_program({"tar", "-czf", archive.string(), "-C", work.string(), "b"}).status, 0);
  const fs::path bin = record_tar();
  // The runs of tar since the last call that read the archive, and those of
  // them that unpack it.
  auto reads = [&] {
    // The pair starts at zero. The first number counts runs of tar that name the archive, the
    // second those among them whose arguments begin with "-x".
    std::pair<int, int> counted;
    for (const auto& run : lines_of(read_file(bin / "tar.log")))
      if (run.find(archive.string()) != std::string::npos) {
        ++counted.first;
        counted.second += run.starts_with("-x");
      }
    // Removing the log makes the next call count only what ran since this one.
    fs::remove(bin / "tar.log");
    return counted;
  };

  // One row gives the number of reads to compare with.
  auto one = restore(archive, "workspace\n", rows[0] + "\n");
  ASSERT_EQ(one.status, 0) << one.err;
  const auto for_one = reads();
  auto every = restore(archive, "workspace\n", all);
  ASSERT_EQ(every.status, 0) << every.err;
  const auto for_every = reads();
  for (int i = 1; i <= 40; ++i) EXPECT_EQ(read_file(state() / ("w" + std::to_string(i)) / "f"), std::to_string(i) + "\n");
  EXPECT_EQ(for_one.second, 1);
  EXPECT_EQ(for_every.second, 1);
  // Forty rows cost as many reads as one. A script that ran tar for each row would read the whole
  // compressed archive forty times.
  EXPECT_EQ(for_every.first, for_one.first);
}

// The parameter is the program to run, and the lambda supplies just the label in the test name, so
// runs under "sh" are listed as dash.
INSTANTIATE_TEST_SUITE_P(Shells, ShippedBackupScripts, testing::Values("sh", "bash"),
                         [](const auto& info) { return info.param == "sh" ? std::string("dash") : info.param; });

TEST(ShippedBackupScriptsLayout, TheLocalTargetsScriptsAreTheLinuxOnes) {
  for (const char* name : {"backup_tarnwick.sh", "restore_tarnwick.sh"}) {
    const fs::path link = fs::path(STUDIO_SOURCE_DIR) / "scripts/backup_restore/macos" / name;
    ASSERT_TRUE(fs::is_symlink(link)) << link;
    // read_symlink gives the link's own text, so this also requires a relative link, which stays
    // valid wherever the source tree is placed.
    EXPECT_EQ(fs::read_symlink(link), fs::path("../linux") / name);
  }
}

}  // namespace
}  // namespace studio
