// The host side of a backup listing without a host: the shell line run by the
// real bash against a scratch home, the words that name archives, and the
// reading of the listing's lines.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <limits>

#include "backup/remote_backup.hpp"
#include "backup_test_support.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::run_program;
using test::write_file;

// Runs the listing line and the archive words in a local bash, then checks how the listing's text
// becomes backup items. The line prints a row per archive with name, path, time in seconds and
// size, separated by tabs; the parser turns the times into milliseconds and sorts the items. Fixed
// file times from set_mtime make both the printed text and the order exact.
void set_mtime(const fs::path& path, time_t seconds) {
  utimbuf times{seconds, seconds};
  ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

// bash runs `line` with HOME at `home`, as the host's shell would.
test::ProcessResult run_on_home(const std::string& line, const fs::path& home) {
  return run_program({"bash", "-c", line}, {}, {{"HOME", home.string()}});
}

// The first run has no folder to list: it must create both levels with owner-only access and print
// nothing, not an unmatched pattern.
TEST(BackupHostListing, TheLineMakesAnOwnerOnlyFolderAndPrintsOnlyRegularArchives) {
  test::ScratchEnvironment env;
  const fs::path folder = env.home() / ".tarnwick" / "backups";
  auto first = run_on_home(remote_backup_listing_line(), env.home());
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "");
  EXPECT_EQ(test::mode_of(folder), 0700u);
  EXPECT_EQ(test::mode_of(env.home() / ".tarnwick"), 0700u);

  // A folder that is there keeps its mode.
  fs::permissions(folder, fs::perms(0755));
  write_file(folder / "b.tar.gz", "bb");
  write_file(folder / "it's $HOME.tar.gz", "q");
  write_file(folder / "notes.txt", "n");
  // Writing a file below it makes x.tar.gz a folder, so the suffix alone must not get it listed.
  write_file(folder / "x.tar.gz" / "inside", "");
  set_mtime(folder / "b.tar.gz", 1700000000);
  set_mtime(folder / "it's $HOME.tar.gz", 1700000001);
  auto listed = run_on_home(remote_backup_listing_line(), env.home());
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(test::mode_of(folder), 0755u);
  const std::string dir = folder.string();
  // The shell prints by name, so the older b.tar.gz comes first here. The sizes 2 and 1 are the
  // lengths of the contents.
  EXPECT_EQ(listed.out, "b.tar.gz\t" + dir + "/b.tar.gz\t1700000000\t2\n" + "it's $HOME.tar.gz\t" + dir +
                            "/it's $HOME.tar.gz\t1700000001\t1\n");
  // Parsing reverses the two rows, as 1700000001 seconds, now 1700000001000 ms, is the newer time.
  EXPECT_EQ(parse_remote_backup_listing(listed.out),
            (std::vector<TarnwickBackupItem>{
                {"it's $HOME.tar.gz", dir + "/it's $HOME.tar.gz", 1700000001000, 1, {}},
                {"b.tar.gz", dir + "/b.tar.gz", 1700000000000, 2, {}},
            }));
}

TEST(BackupHostListing, AnArchiveWordExpandsTheHomeFolderAndNothingOfTheName) {
  test::ScratchEnvironment env;
  const char* names[] = {"it's $HOME.tar.gz", "a b\t`id`.tar.gz", "$(touch pwned).tar.gz", "\\\".tar.gz"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // The word must reach printf as a single argument. Were it split at a blank, printf would
    // reuse '%s' for each piece and join them without the blank, and the comparison would fail.
    auto printed = run_on_home("printf '%s' " + remote_backup_archive_word(name), env.home());
    EXPECT_EQ(printed.out, env.home().string() + "/.tarnwick/backups/" + name);
  }
  EXPECT_FALSE(fs::exists(env.home() / "pwned"));
}

TEST(BackupHostListing, LinesAreReadFieldByFieldAndSortedNewestFirst) {
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  // Times may be fractions or exponents: 1.5 gives 1500 ms, 1e3 gives 1000000, and 0.0625 is 62.5
  // ms, rounded to 63. Negative times and NaN become 0, and 1e30 stops at the largest value. Sizes
  // are stricter: +7 is read, but 1.0, -1 and 18446744073709551616, one more than 64 bits hold,
  // drop the row. Blanks around a field are removed.
  const std::string output =
      "a.tar.gz\t/h/a.tar.gz\t100\t5\n"
      "frac.tar.gz\t/h/frac.tar.gz\t1.5\t+7\n"
      "exp.tar.gz\t/h/exp.tar.gz\t1e3\t1\n"
      "neg.tar.gz\t/h/neg.tar.gz\t-5\t1\n"
      "nan.tar.gz\t/h/nan.tar.gz\tNaN\t1\n"
      "huge.tar.gz\t/h/huge.tar.gz\t1e30\t1\n"
      " crlf.tar.gz \t /h/crlf.tar.gz \t 100 \t 3 \r\n"
      "b.tar.gz\t/h/b.tar.gz\t100\t4\n"
      "half.tar.gz\t/h/half.tar.gz\t0.0625\t0\n"
      // Passed over: not four fields, a time or a size that does not read.
      "tab\tname.tar.gz\t/h/tab\tname.tar.gz\t100\t1\n"
      "three.tar.gz\t/h/three.tar.gz\t100\n"
      "word.tar.gz\t/h/word.tar.gz\tsoon\t1\n"
      "empty.tar.gz\t/h/empty.tar.gz\t100\t\n"
      "minus.tar.gz\t/h/minus.tar.gz\t100\t-1\n"
      "point.tar.gz\t/h/point.tar.gz\t100\t1.0\n"
      "over.tar.gz\t/h/over.tar.gz\t100\t18446744073709551616\n"
      "\n";
  // Equal times are ordered by name, descending: crlf, b and a all have 100000 ms, and neg comes
  // before nan at 0.
  EXPECT_EQ(parse_remote_backup_listing(output),
            (std::vector<TarnwickBackupItem>{
                {"huge.tar.gz", "/h/huge.tar.gz", most, 1, {}},
                {"exp.tar.gz", "/h/exp.tar.gz", 1000000, 1, {}},
                {"crlf.tar.gz", "/h/crlf.tar.gz", 100000, 3, {}},
                {"b.tar.gz", "/h/b.tar.gz", 100000, 4, {}},
                {"a.tar.gz", "/h/a.tar.gz", 100000, 5, {}},
                {"frac.tar.gz", "/h/frac.tar.gz", 1500, 7, {}},
                {"half.tar.gz", "/h/half.tar.gz", 63, 0, {}},
                {"neg.tar.gz", "/h/neg.tar.gz", 0, 1, {}},
                {"nan.tar.gz", "/h/nan.tar.gz", 0, 1, {}},
            }));
}

}  // namespace
}  // namespace studio
