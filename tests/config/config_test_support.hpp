#pragma once

// What the configuration tests share: an application handle whose home is the
// test's scratch HOME, file modes, and studio-invoke runs.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/process.hpp"
#include "harness/scratch_env.hpp"
#include "shell/app_handle.hpp"

namespace studio::test {

class HomeApp final : public AppHandle {
 public:
  explicit HomeApp(std::filesystem::path home) : home_(std::move(home)) {}
  void emit(std::string_view, const ordered_json&) override {}
  std::filesystem::path resource_dir() const override { return home_; }
  std::filesystem::path local_data_dir() const override { return home_; }
  std::filesystem::path home_dir() const override { return home_; }
  std::string version() const override { return "1.0.1"; }

 private:
  std::filesystem::path home_;
};

// Permission bits of a path (the link itself is not followed past).
inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// A document of objects `levels` deep: {"a":{"a":...{"a":1}...}}.
inline std::string nested_objects_text(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += "{\"a\":";
  text += "1";
  text.append(levels, '}');
  return text;
}

// studio-invoke NAME ARGS in this process's environment (HOME, PATH, TMPDIR).
inline ProcessResult invoke(const std::string& name, const std::string& args) {
  return run_program({STUDIO_INVOKE_PATH, name, args});
}

}  // namespace studio::test
