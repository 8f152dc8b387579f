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
