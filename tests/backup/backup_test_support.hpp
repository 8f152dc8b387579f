#pragma once

// What the backup tests share: an application handle over a scratch home,
// archives made with the real tar, and fixture scripts in a scratch scripts
// folder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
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
  std::string manifest = "SCHEMA\ttarnwick-backup\t1\n";
  for (const auto& row : rows) manifest += "ASSET\t" + row + "\n";
  write_file(work / "b" / "manifest.tsv", manifest);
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

// A `tar` for the front of PATH: the real one, and after every archive it
// writes successfully, `complaint` on standard error and exit `status`.
inline void write_tar_stand_in(const std::filesystem::path& bin, const std::string& complaint, int status) {
  std::string real = run_program({"sh", "-c", "command -v tar"}).out;
  while (!real.empty() && real.back() == '\n') real.pop_back();
  ASSERT_FALSE(real.empty());
  const std::string say = complaint.empty() ? "" : "printf '%s\\n' '" + complaint + "' >&2; ";
  write_file(bin / "tar",
             "#!/bin/sh\n'" + real + "' \"$@\" || exit\n"
             "case $1 in -c*) " + say + "exit " + std::to_string(status) + " ;; esac\n",
             std::filesystem::perms(0755));
}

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
