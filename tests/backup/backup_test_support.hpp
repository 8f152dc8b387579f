#pragma once

// What the backup tests share: an application handle over a scratch home,
// archives made with the real tar, and fixture scripts in a scratch scripts
// folder.

#include <glob.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/build_settings.hpp"
#include "harness/process.hpp"
#include "harness/scratch_env.hpp"
#include "shell/app_handle.hpp"

namespace studio::test {

inline constexpr const char* kAppIdentifier = "app.qorvu.tarnwick-studio";

// The application's folders as the window and the driver find them: the
// home folder and $XDG_DATA_HOME/<identifier>.
class FolderApp final : public AppHandle {
 public:
  FolderApp(std::filesystem::path home, std::filesystem::path data) : home_(std::move(home)), data_(std::move(data)) {}
  void emit(std::string_view, const ordered_json&) override {}
  std::filesystem::path resource_dir() const override { return {}; }
  std::filesystem::path local_data_dir() const override { return data_; }
  std::filesystem::path home_dir() const override { return home_; }
  std::string version() const override { return "1.0.1"; }

 private:
  std::filesystem::path home_, data_;
};

inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// A .tar.gz made by the real tar from the named entries of `folder`, in order.
inline void make_archive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                         const std::vector<std::string>& entries) {
  std::filesystem::create_directories(archive.parent_path());
  std::vector<std::string> argv = {"tar", "-czf", archive.string(), "-C", folder.string(), "--no-recursion", "--"};
  argv.insert(argv.end(), entries.begin(), entries.end());
  auto made = run_program(argv);
  ASSERT_EQ(made.status, 0) << made.err;
}

// The members of a modes round trip, below ~/.tarnwick (a folder ends in
// "/"): the mode each is archived with, and the one it has before the restore.
struct ModeEntry {
  const char* path;
  unsigned archived, changed;
};
inline constexpr ModeEntry kModeEntries[] = {
    {"skills/", 0755, 0700},         {"skills/demo/", 0755, 0700},       {"skills/demo/SKILL.md", 0644, 0600},
    {"skills/private/", 0700, 0755}, {"skills/private/key", 0600, 0644}, {"tarnwick.json", 0600, 0644},
};

// The manifest of an archive laid out as the backup script writes it, with
// one ASSET row for each row given (rows without the leading "ASSET\t").
inline std::string manifest_with(const std::vector<std::string>& rows) {
  std::string manifest = "SCHEMA\ttarnwick-backup\t1\n";
  for (const auto& row : rows) manifest += "ASSET\t" + row + "\n";
  return manifest;
}

// An archive laid out as the backup script writes it (folder "b" with
// manifest.tsv and assets/), holding these crafted members, and whose
// manifest is "SCHEMA" and then one ASSET row for each of `rows`:
//   assets/link/evil          a link to the folder `outside`
//   assets/below/evil/x       a folder holding a file
//   assets/holder/skills/     a folder holding evil, a link to `outside`
//   assets/bare/skills/evil/x a file whose folders have no entries of their own
//   assets/config/tarnwick.json
// `work` is a folder of the caller's to build the tree in.
// The rows below name those members, without the leading "ASSET\t".
namespace crafted {
inline const std::string link = "skills\tfile\tassets/link/evil\t~/.tarnwick/skills/evil";
inline const std::string below = "skills\tdir\tassets/below/evil\t~/.tarnwick/skills/evil";
inline const std::string file_below = "skills\tfile\tassets/below/evil/x\t~/.tarnwick/skills/evil/x";
inline const std::string holder = "skills\tdir\tassets/holder/skills\t~/.tarnwick/skills";
inline const std::string bare = "skills\tdir\tassets/bare/skills\t~/.tarnwick/skills";
inline const std::string config = "config\tfile\tassets/config/tarnwick.json\t~/.tarnwick/tarnwick.json";
inline const std::string missing = "config\tfile\tassets/missing/.env\t~/.tarnwick/.env";
}  // namespace crafted
inline void make_crafted_archive(const std::filesystem::path& archive, const std::filesystem::path& work,
                                 const std::filesystem::path& outside, const std::vector<std::string>& rows) {
  namespace fs = std::filesystem;
  write_file(work / "b" / "manifest.tsv", manifest_with(rows));
  fs::create_directories(work / "b" / "assets" / "link");
  fs::create_symlink(outside, work / "b" / "assets" / "link" / "evil");
  write_file(work / "b" / "assets" / "below" / "evil" / "x", "below\n");
  fs::create_directories(work / "b" / "assets" / "holder" / "skills");
  fs::create_symlink(outside, work / "b" / "assets" / "holder" / "skills" / "evil");
  write_file(work / "b" / "assets" / "bare" / "skills" / "evil" / "x", "bare\n");
  write_file(work / "b" / "assets" / "config" / "tarnwick.json", "{\"restored\": true}\n", fs::perms(0600));
  make_archive(archive, work,
               {"b/", "b/manifest.tsv", "b/assets/link/evil", "b/assets/below/evil/", "b/assets/below/evil/x",
                "b/assets/holder/skills/", "b/assets/holder/skills/evil", "b/assets/bare/skills/evil/x",
                "b/assets/config/tarnwick.json"});
}

// Bytes that do not compress, the same every time.
inline std::string random_bytes(std::size_t size) {
  std::mt19937 generator(26);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

// An archive laid out as the backup script writes it, holding what a backup
// of the runtime's folders never needs (made as root, for the device nodes):
//   assets/home/home/          the home folder: mode 0777, an old time, notes.txt
//   assets/state/.tarnwick/    tarnwick.json, and backups/ (0777) with a.tar.gz (0666)
//   assets/skills/skills/      suid (04755), sgid (02755), sticky/ (01777), a fifo,
//                              a block device blk, plain, and special members
//                              whose names tar's listing escapes (kOddNames)
//   assets/pipe/pipe           a fifo
//   assets/into/a.tar.gz       a file
// The rows below restore them all, without the leading "ASSET\t".
namespace special {
inline const std::string home = "workspace\tdir\tassets/home/home\t~";
inline const std::string state = "config\tdir\tassets/state/.tarnwick\t~/.tarnwick";
inline const std::string skills = "skills\tdir\tassets/skills/skills\t~/.tarnwick/skills";
inline const std::string pipe = "config\tfile\tassets/pipe/pipe\t~/.tarnwick/pipe";
inline const std::string into = "config\tfile\tassets/into/a.tar.gz\t~/.tarnwick/backups/a.tar.gz";
inline const std::string all = home + "\n" + state + "\n" + skills + "\n" + pipe + "\n" + into + "\n";
inline constexpr time_t home_time = 1'000'000'000;
// In the skills folder: a file, a fifo and a character device named with a
// line feed, and fifos named with a backslash, a leading "-" and a byte that
// is not UTF-8.
inline const std::string odd_file = "odd\nfile", odd_fifo = "odd\nfifo", odd_char = "odd\nchar";
inline const std::string odd_fifos[] = {"back\\slash", "-x \\n", "bad\xff"};
}  // namespace special
inline void make_special_archive(const std::filesystem::path& archive, const std::filesystem::path& work) {
  namespace fs = std::filesystem;
  const fs::path a = work / "b" / "assets";
  write_file(work / "b" / "manifest.tsv", manifest_with(lines_of(special::all)));
  write_file(a / "home" / "home" / "notes.txt", "notes\n");
  write_file(a / "state" / ".tarnwick" / "tarnwick.json", "{\"restored\": true}\n", fs::perms(0600));
  write_file(a / "state" / ".tarnwick" / "backups" / "a.tar.gz", "crafted\n", fs::perms(0666));
  write_file(a / "skills" / "skills" / "suid", "#!/bin/sh\n", fs::perms(04755));
  write_file(a / "skills" / "skills" / "sgid", "#!/bin/sh\n", fs::perms(02755));
  write_file(a / "skills" / "skills" / "plain", "plain\n");
  write_file(a / "into" / "a.tar.gz", "crafted\n", fs::perms(0666));
  write_file(a / "skills" / "skills" / special::odd_file, "odd\n");
  fs::create_directories(a / "skills" / "skills" / "sticky");
  fs::create_directories(a / "pipe");
  ASSERT_EQ(::mkfifo((a / "skills" / "skills" / "fifo").c_str(), 0666), 0);
  ASSERT_EQ(::mkfifo((a / "pipe" / "pipe").c_str(), 0666), 0);
  ASSERT_EQ(::mknod((a / "skills" / "skills" / "blk").c_str(), S_IFBLK | 0666, makedev(7, 0)), 0);
  ASSERT_EQ(::mkfifo((a / "skills" / "skills" / special::odd_fifo).c_str(), 0666), 0);
  ASSERT_EQ(::mknod((a / "skills" / "skills" / special::odd_char).c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  for (const auto& name : special::odd_fifos) ASSERT_EQ(::mkfifo((a / "skills" / "skills" / name).c_str(), 0666), 0);
  fs::permissions(a / "skills" / "skills" / "sticky", fs::perms(01777));
  fs::permissions(a / "state" / ".tarnwick" / "backups", fs::perms(0777));
  fs::permissions(a / "home" / "home", fs::perms(0777));
  const timeval times[2] = {{special::home_time, 0}, {special::home_time, 0}};
  ASSERT_EQ(::utimes((a / "home" / "home").c_str(), times), 0);
  fs::create_directories(archive.parent_path());
  auto made = run_program({"tar", "-czf", archive.string(), "-C", work.string(), "b"});
  ASSERT_EQ(made.status, 0) << made.err;
}

// One member of an archive written header by header (tar itself never
// writes some of the names that crafted archives hold, such as a device
// whose name ends in "/", or one name twice). `type` is the ustar type
// letter: '0' a file, '2' a link to `data`, '5' a folder, '3' a character
// device (1,3), '6' a fifo.
struct RawMember {
  std::string name;
  char type = '0';
  std::string data = {};
  unsigned mode = 0644;
};

// A .tar.gz of those members, in order, as ustar headers without owners.
inline void make_raw_archive(const std::filesystem::path& archive, const std::vector<RawMember>& members) {
  std::string tar;
  for (const auto& m : members) {
    ASSERT_LT(m.name.size(), 100u) << m.name;
    char header[512] = {};
    // A field of `width` bytes: octal digits and a NUL.
    auto octal = [&](std::size_t at, std::size_t width, unsigned long long value) {
      char digits[32];
      std::snprintf(digits, sizeof digits, "%0*llo", static_cast<int>(width - 1), value);
      std::memcpy(header + at, digits, width - 1);
    };
    std::memcpy(header, m.name.data(), m.name.size());
    octal(100, 8, m.mode);
    octal(108, 8, 0);
    octal(116, 8, 0);
    octal(124, 12, m.type == '0' ? m.data.size() : 0);
    octal(136, 12, 1'000'000'000);
    header[156] = m.type;
    if (m.type == '2') std::memcpy(header + 157, m.data.data(), std::min<std::size_t>(m.data.size(), 100));
    std::memcpy(header + 257, "ustar", 6);
    std::memcpy(header + 263, "00", 2);
    if (m.type == '3') {
      octal(329, 8, 1);
      octal(337, 8, 3);
    }
    std::memset(header + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    octal(148, 7, sum);
    header[154] = '\0';
    tar.append(header, sizeof header);
    if (m.type == '0') {
      tar += m.data;
      tar.append((512 - m.data.size() % 512) % 512, '\0');
    }
  }
  tar.append(1024, '\0');
  std::filesystem::create_directories(archive.parent_path());
  const std::filesystem::path plain = archive.string() + ".tar";
  write_file(plain, tar);
  auto made =
      run_program({"sh", "-c", "gzip -c < \"$1\" > \"$2\" && rm -f \"$1\"", "sh", plain.string(), archive.string()});
  ASSERT_EQ(made.status, 0) << made.err;
}

// An archive laid out as the backup script writes it whose skills row holds
// special members named in every way that a name may be written, each
// beside ordinary files whose names a pattern or an escape would confuse
// with it (made with make_raw_archive; one row, without the leading "ASSET\t").
namespace odd_special {
inline const std::string row = "skills\tdir\tassets/s/skills\t~/.tarnwick/skills";
struct Name {
  std::string special;  // a member of this name (and type) is left out
  char type;
  std::vector<std::string> files;  // ordinary members that come back
};
inline const Name names[] = {
    {"trl/", '3', {"trl-file"}},  // a device listed with a trailing "/"
    {"fifo/", '6', {"fifo-file"}},
    {"star*", '6', {"starX", "star"}},
    {"br[ac]k", '6', {"brak", "brck"}},
    {"q?", '6', {"qQ"}},
    {"line\nfeed", '6', {"line\\nfeed", "line?feed"}},
    {"back\\slash", '6', {"back\\\\slash", "backslash"}},
    {"tab\there", '6', {"tab\\there"}},
    {"oct\\101", '6', {"octA", "oct\\\\101"}},
    {"high\xff", '6', {"high\\377", "high\xfe"}},
    {"bell\a\x7f\r", '6', {"bell"}},
    {"-x --y", '6', {"-x --z"}},
};
}  // namespace odd_special
inline void make_odd_special_archive(const std::filesystem::path& archive) {
  std::vector<RawMember> members = {
      {"b/manifest.tsv", '0', manifest_with({odd_special::row})},
      {"b/assets/s/skills/", '5', "", 0755},
  };
  for (const auto& n : odd_special::names) {
    members.push_back({"b/assets/s/skills/" + n.special, n.type, "", 0644});
    for (const auto& file : n.files) members.push_back({"b/assets/s/skills/" + file, '0', file + "\n"});
  }
  make_raw_archive(archive, members);
}
// What restoring it leaves in the skills folder below `state`: every
// ordinary file with its bytes, and nothing else.
inline void expect_odd_special_restored(const std::filesystem::path& state) {
  namespace fs = std::filesystem;
  std::vector<std::string> expected, found;
  for (const auto& n : odd_special::names)
    for (const auto& file : n.files) {
      expected.push_back(file);
      EXPECT_EQ(read_file(state / "skills" / file), file + "\n") << file;
    }
  ASSERT_TRUE(fs::is_directory(state / "skills"));
  for (const auto& entry : fs::directory_iterator(state / "skills")) {
    EXPECT_TRUE(entry.is_regular_file() && !entry.is_symlink()) << entry.path();
    found.push_back(entry.path().filename().string());
  }
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected);
}

// Archives laid out as the backup script writes it whose top folder or
// member names start with white space and then a tar option (made with
// make_raw_archive). Each has two rows: the folder `folder` (holding the
// files `inside`, each holding its own name) into ~/.tarnwick/workspace, and
// the file assets/1/`file` (256 KiB of zeros, so that tar passes
// checkpoints) into ~/.tarnwick/`file`. `outside` is a folder outside the
// home folder that the restoring account may write to.
namespace option_like {
struct Case {
  const char* what;
  std::string top, folder;
  std::vector<std::string> inside;
  std::string file;
};
inline std::vector<Case> cases(const std::string& outside) {
  const std::string rel = outside.substr(1);  // the outside folder as a member
  return {
      {"a tab, then -C", "\t-C", rel, {}, "x"},
      {"a blank, then -C", " -C", rel, {}, "x"},
      {"a line feed, then -C", "\n-C", rel, {}, "x"},
      {"a tab, then -T", "\t-T", rel, {}, "x"},
      {"a blank, then --to-command=", " --to-command=mkdir -p " + outside + "/ran", "assets/2/w", {"f"}, "x"},
      {"a tab, then --checkpoint-action=", "\t--checkpoint-action=exec=mkdir -p " + outside + "/cp", "assets/2/w",
       {"f"}, "x"},
      {"member names", "b", "assets/2/w", {"\t-C", " -T", "\n--to-command=sh", "\v--checkpoint-action=exec=sh"},
       " -C"},
      {"a member name with a backslash", "b", "assets/2/w", {"\\t-C"}, "\\t-C"},
  };
}
inline std::vector<std::string> rows(const Case& c) {
  return {"workspace\tdir\t" + c.folder + "\t~/.tarnwick/workspace",
          "config\tfile\tassets/1/" + c.file + "\t~/.tarnwick/" + c.file};
}
inline void make_archive(const std::filesystem::path& archive, const Case& c) {
  std::vector<RawMember> members = {{c.top + "/manifest.tsv", '0', manifest_with(rows(c))},
                                    {c.top + "/" + c.folder + "/", '5', "", 0755}};
  for (const auto& name : c.inside) members.push_back({c.top + "/" + c.folder + "/" + name, '0', name});
  members.push_back({c.top + "/assets/1/" + c.file, '0', std::string(256 << 10, '\0')});
  make_raw_archive(archive, members);
}
// What restoring both rows leaves in `home`.
inline void expect_restored(const std::filesystem::path& home, const Case& c) {
  namespace fs = std::filesystem;
  std::vector<std::string> expected = c.inside, found;
  ASSERT_TRUE(fs::is_directory(home / ".tarnwick" / "workspace"));
  for (const auto& entry : fs::directory_iterator(home / ".tarnwick" / "workspace")) {
    found.push_back(entry.path().filename().string());
    EXPECT_EQ(read_file(entry.path()), found.back());
  }
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected);
  EXPECT_TRUE(read_file(home / ".tarnwick" / c.file) == std::string(256 << 10, '\0')) << c.file;
}
}  // namespace option_like

// Archives that hold one name twice, in a skills row (below, without the
// leading "ASSET\t") or beside it; the name is reported as the archive holds it.
namespace held_twice {
inline const std::string row = "skills\tdir\tassets/1/s\t~/.tarnwick/skills";
struct Case {
  const char* what;
  std::vector<RawMember> members;  // after the manifest and the folder b/assets/1/s/
  std::string name;
};
inline const Case cases[] = {
    {"a file, then a link to /etc/passwd",
     {{"b/assets/1/s/a", '0', "file\n"}, {"b/assets/1/s/a", '2', "/etc/passwd"}},
     "b/assets/1/s/a"},
    {"a folder, then a file", {{"b/assets/1/s/a/", '5', "", 0755}, {"b/assets/1/s/a", '0', "file\n"}}, "b/assets/1/s/a"},
    {"a name with a tab, outside the rows",
     {{"b/assets/1/s/a", '0', "file\n"}, {"b/other/t\tb", '0', "1\n"}, {"b/other/t\tb", '0', "2\n"}},
     "b/other/t\tb"},
};
inline void make_archive(const std::filesystem::path& archive, const Case& c) {
  std::vector<RawMember> members = {{"b/manifest.tsv", '0', manifest_with({row})},
                                    {"b/assets/1/s/", '5', "", 0755}};
  members.insert(members.end(), c.members.begin(), c.members.end());
  make_raw_archive(archive, members);
}
}  // namespace held_twice

// An archive laid out as the backup script writes it whose two rows (below,
// without the leading "ASSET\t") hold `fifos` fifos each beside one file:
//   assets/1/skills/    keep.txt and fifos f0, f1, ...
//   assets/2/workspace/ keep.txt and fifos f0, f1, ...
namespace many_special {
inline const std::string skills = "skills\tdir\tassets/1/skills\t~/.tarnwick/skills";
inline const std::string workspace = "workspace\tdir\tassets/2/workspace\t~/.tarnwick/workspace";
inline const std::string all = skills + "\n" + workspace + "\n";
}  // namespace many_special
inline void make_many_special_archive(const std::filesystem::path& archive, const std::filesystem::path& work,
                                      int fifos) {
  namespace fs = std::filesystem;
  write_file(work / "b" / "manifest.tsv", manifest_with({many_special::skills, many_special::workspace}));
  for (const char* folder : {"1/skills", "2/workspace"}) {
    const fs::path at = work / "b" / "assets" / folder;
    write_file(at / "keep.txt", std::string(folder) + "\n");
    for (int i = 0; i < fifos; ++i) ASSERT_EQ(::mkfifo((at / ("f" + std::to_string(i))).c_str(), 0644), 0);
  }
  fs::create_directories(archive.parent_path());
  auto made = run_program({"tar", "-czf", archive.string(), "-C", work.string(), "b"});
  ASSERT_EQ(made.status, 0) << made.err;
}
// What restoring both rows leaves below `state`: the two files, no fifo.
inline void expect_many_special_restored(const std::filesystem::path& state) {
  namespace fs = std::filesystem;
  EXPECT_EQ(read_file(state / "skills" / "keep.txt"), "1/skills\n");
  EXPECT_EQ(read_file(state / "workspace" / "keep.txt"), "2/workspace\n");
  for (const char* folder : {"skills", "workspace"}) {
    std::vector<std::string> names;
    ASSERT_TRUE(fs::is_directory(state / folder)) << folder;
    for (const auto& entry : fs::directory_iterator(state / folder)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"keep.txt"}) << folder;
  }
}

// What restoring all rows of that archive leaves in `home`, whose mode was
// `home_mode` and whose backup folder held `kept` (bytes, mode 0600): the
// home folder's own mode and time, and the backup folder, as they were;
// files, folders and links only, no set-id or sticky bit; the rest restored.
inline void expect_special_archive_restored(const std::filesystem::path& home, unsigned home_mode,
                                            const std::filesystem::path& kept, const std::string& kept_bytes) {
  namespace fs = std::filesystem;
  struct stat info;
  ASSERT_EQ(::lstat(home.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, home_mode);
  EXPECT_NE(info.st_mtim.tv_sec, special::home_time);
  for (auto it = fs::recursive_directory_iterator(home); it != fs::recursive_directory_iterator(); ++it) {
    ASSERT_EQ(::lstat(it->path().c_str(), &info), 0) << it->path();
    EXPECT_TRUE(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) << it->path();
    EXPECT_EQ(info.st_mode & 07000, 0u) << it->path();
  }
  const fs::path state = home / ".tarnwick";
  EXPECT_EQ(read_file(home / "notes.txt"), "notes\n");
  EXPECT_EQ(read_file(state / "tarnwick.json"), "{\"restored\": true}\n");
  EXPECT_EQ(read_file(state / "skills" / "plain"), "plain\n");
  EXPECT_EQ(read_file(state / "skills" / special::odd_file), "odd\n");
  EXPECT_EQ(mode_of(state / "skills" / "suid"), 0755u);
  EXPECT_EQ(mode_of(state / "skills" / "sgid"), 0755u);
  EXPECT_EQ(mode_of(state / "skills" / "sticky"), 0777u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(state / "pipe")));
  EXPECT_EQ(mode_of(state / "backups"), 0700u);
  std::vector<fs::path> held;
  for (const auto& entry : fs::directory_iterator(state / "backups")) held.push_back(entry.path());
  EXPECT_EQ(held, std::vector<fs::path>{kept});
  EXPECT_EQ(read_file(kept), kept_bytes);
  EXPECT_EQ(mode_of(kept), 0600u);
}

// An archive laid out as the backup script writes it, whose rows reach the
// home folder itself otherwise than by "~" (made with the rows given; each
// form's rows below, without the leading "ASSET\t"):
//   assets/1/h   a folder of mode 0777 with an old time, holding notes.txt
//   assets/2/h   a link to "../..", which from ~/.tarnwick/skills is the home folder
namespace home_forms {
struct Form {
  const char* what;
  std::vector<std::string> rows;
};
inline const Form forms[] = {
    {"~/.", {"workspace\tdir\tassets/1/h\t~/."}},
    {"~//", {"workspace\tdir\tassets/1/h\t~//"}},
    {"a link to the home folder that an earlier row restored",
     {"skills\tfile\tassets/2/h\t~/.tarnwick/skills/h", "skills\tdir\tassets/1/h\t~/.tarnwick/skills/h"}},
};
inline constexpr time_t folder_time = 1'000'000'000;
}  // namespace home_forms
inline void make_home_forms_archive(const std::filesystem::path& archive, const std::filesystem::path& work,
                                    const std::vector<std::string>& rows) {
  namespace fs = std::filesystem;
  write_file(work / "b" / "manifest.tsv", manifest_with(rows));
  write_file(work / "b" / "assets" / "1" / "h" / "notes.txt", "notes\n");
  fs::permissions(work / "b" / "assets" / "1" / "h", fs::perms(0777));
  const timeval times[2] = {{home_forms::folder_time, 0}, {home_forms::folder_time, 0}};
  ASSERT_EQ(::utimes((work / "b" / "assets" / "1" / "h").c_str(), times), 0);
  fs::create_directories(work / "b" / "assets" / "2");
  fs::create_symlink("../..", work / "b" / "assets" / "2" / "h");
  fs::create_directories(archive.parent_path());
  auto made = run_program({"tar", "-czf", archive.string(), "-C", work.string(), "b"});
  ASSERT_EQ(made.status, 0) << made.err;
}

// What a restore of one form leaves: the folder's content in the home
// folder, whose own mode is still `home_mode` and whose time is not the
// archived one.
inline void expect_home_folder_kept(const std::filesystem::path& home, unsigned home_mode) {
  struct stat info;
  ASSERT_EQ(::lstat(home.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, home_mode);
  EXPECT_NE(info.st_mtim.tv_sec, home_forms::folder_time);
  EXPECT_EQ(read_file(home / "notes.txt"), "notes\n");
}

// The tree (below `work`) of an archive whose manifest holds `rows` and
// which holds a skills folder assets/pad/skills padded with `pad`, so that
// it unpacks slowly.
inline void write_padded_tree(const std::filesystem::path& work, const std::vector<std::string>& rows,
                              const std::string& pad) {
  write_file(work / "b" / "manifest.tsv", manifest_with(rows));
  write_file(work / "b" / "assets" / "pad" / "skills" / "pad.bin", pad);
}

// The process id of a process that has ended.
inline std::string gone_pid() { return lines_of(run_program({"sh", "-c", "echo $$"}).out).at(0); }

// A folder for PATH with a link to every program of this process's PATH but
// `ps`, as on a host without procps.
inline std::string path_without_ps(const std::filesystem::path& bin) {
  namespace fs = std::filesystem;
  fs::create_directories(bin);
  std::istringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir, ignored)) {
      const fs::path link = bin / entry.path().filename();
      if (entry.path().filename() != "ps" && !fs::exists(fs::symlink_status(link)))
        fs::create_symlink(entry.path(), link);
    }
  }
  return bin.string();
}

// A living process of a backup or restore run: whatever runs with a support
// file below `support_prefix` in its environment, as `owner`.
struct ScriptProcess {
  pid_t pid;
  std::string name;            // its command name
  std::filesystem::path support;  // the support folder its environment names
};

inline std::string proc_text(pid_t pid, const char* what) {
  return read_file(std::filesystem::path("/proc") / std::to_string(pid) / what);
}

inline std::vector<ScriptProcess> script_processes(uid_t owner, const std::string& support_prefix) {
  namespace fs = std::filesystem;
  const std::string key = "TARNWICK_BACKUP_ASSETS_FILE=" + support_prefix;
  std::vector<ScriptProcess> found;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string id = entry.path().filename().string();
    struct stat info;
    if (id.find_first_not_of("0123456789") != std::string::npos || ::stat(entry.path().c_str(), &info) != 0 ||
        info.st_uid != owner)
      continue;
    const pid_t pid = std::stoi(id);
    std::istringstream environment(proc_text(pid, "environ"));
    for (std::string variable; std::getline(environment, variable, '\0');)
      if (variable.starts_with(key)) {
        std::string name = proc_text(pid, "comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        found.push_back({pid, name, fs::path(variable.substr(std::string("TARNWICK_BACKUP_ASSETS_FILE=").size()))
                                        .parent_path()});
      }
  }
  return found;
}

// Whether a restore in the home folder `home` is unpacking the archive: its
// unpacking folder holds `entry` (a path as in the archive, in which "*"
// stands for any one name).
inline bool unpacking(const std::string& home, const std::string& entry) {
  glob_t found;
  const bool any = ::glob((home + "/.tarnwick-restore." + std::string(6, '?') + "/" + entry).c_str(), 0, nullptr, &found) == 0;
  ::globfree(&found);
  return any;
}

// Polls until `done` holds or `limit` has passed; whether it holds.
template <typename Done>
bool wait_until(Done done, std::chrono::seconds limit) {
  for (auto deadline = std::chrono::steady_clock::now() + limit; !done();) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A `tar` for the front of PATH: the real one, and after every archive it
// writes successfully, `complaint` on standard error and exit `status`.
inline std::string real_tar() {
  std::string real = run_program({"sh", "-c", "command -v tar"}).out;
  while (!real.empty() && real.back() == '\n') real.pop_back();
  return real;
}
inline void write_tar_stand_in(const std::filesystem::path& bin, const std::string& complaint, int status) {
  const std::string real = real_tar();
  ASSERT_FALSE(real.empty());
  const std::string say = complaint.empty() ? "" : "printf '%s\\n' '" + complaint + "' >&2; ";
  write_file(bin / "tar",
             "#!/bin/sh\n'" + real + "' \"$@\" || exit\n"
             "case $1 in -c*) " + say + "exit " + std::to_string(status) + " ;; esac\n",
             std::filesystem::perms(0755));
}

// A `tar` for the front of PATH that appends each run's arguments to
// `bin`/tar.log (one line a run) and then runs the real one. With `hold_in`,
// a run in a folder whose path ends in it first creates `bin`/held and waits
// for a line on the fifo `bin`/hold, which release_held_tar writes.
inline void write_tar_recorder(const std::filesystem::path& bin, const std::string& hold_in = {}) {
  const std::string real = real_tar();
  ASSERT_FALSE(real.empty());
  std::string hold;
  if (!hold_in.empty()) {
    ASSERT_EQ(::mkfifo((bin / "hold").c_str(), 0600), 0);
    hold = "case $PWD in *'" + hold_in + "') : >'" + (bin / "held").string() + "'; read -r _ <'" +
           (bin / "hold").string() + "' ;; esac\n";
  }
  write_file(bin / "tar",
             "#!/bin/sh\nprintf '%s\\n' \"$*\" >>'" + (bin / "tar.log").string() + "'\n" + hold + "exec '" + real +
                 "' \"$@\"\n",
             std::filesystem::perms(0755));
}
inline void release_held_tar(const std::filesystem::path& bin) { std::ofstream(bin / "hold") << "go\n"; }

// A scratch environment whose scripts folder and local data folder lie under
// its root; the build settings come back when it goes.
class BackupFixture : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = build_settings();
    scripts_ = env_.root() / "scripts";
    data_ = env_.root() / "data" / kAppIdentifier;
    env_.set("XDG_DATA_HOME", (env_.root() / "data").string());
    override_build_settings({.development_scripts_dir = scripts_});
    app_ = std::make_shared<FolderApp>(env_.home(), data_);
  }
  void TearDown() override { override_build_settings(saved_); }

  // A fixture script for the local target.
  std::filesystem::path script(const std::string& name, const std::string& body) {
    auto path = scripts_ / "backup_restore" / "linux" / (name + ".sh");
    write_file(path, body, std::filesystem::perms(0644));
    return path;
  }

  // The shipped scripts in place of fixtures.
  void use_shipped_scripts() { override_build_settings({.development_scripts_dir = STUDIO_SOURCE_DIR "/scripts"}); }

  std::filesystem::path backups(const std::string& scope) const { return data_ / "backups" / scope; }

  ScratchEnvironment env_;
  BuildSettings saved_;
  std::filesystem::path scripts_, data_;
  std::shared_ptr<FolderApp> app_;
};

}  // namespace studio::test
