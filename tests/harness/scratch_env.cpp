/*
 * Moves a test into its own HOME and TMPDIR by changing the environment of the whole process. The
 * first change to a variable records its earlier value, or that it was unset, and destruction
 * restores those records before it deletes the folder tree.
 */
#include "harness/scratch_env.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace studio::test {

ScratchEnvironment::ScratchEnvironment() {
  // Taken before TMPDIR changes, so the tree lies in the outer temporary folder; mkdtemp then
  // fills in the X's in place.
  std::string pattern = (std::filesystem::temp_directory_path() / "studio-scratch-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  root_ = pattern;
  home_ = folder("home");
  tmp_ = folder("tmp");
  set("HOME", home_.string());
  set("TMPDIR", tmp_.string());
}

ScratchEnvironment::~ScratchEnvironment() {
  for (const auto& [name, value] : saved_) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void ScratchEnvironment::set(const std::string& name, const std::optional<std::string>& value) {
  // A second set() must not save again, or the test's own value would be restored as the old one.
  if (!saved_.contains(name)) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) setenv(name.c_str(), value->c_str(), 1);
  else unsetenv(name.c_str());
}

std::filesystem::path ScratchEnvironment::folder(const std::filesystem::path& relative) const {
  auto path = root_ / relative;
  std::filesystem::create_directories(path);
  return path;
}

void write_file(const std::filesystem::path& path, const std::string& content, std::filesystem::perms mode) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  std::filesystem::permissions(path, mode);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace studio::test
