#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace studio::test {

// A fresh HOME and TMPDIR for one test, under a folder of their own that is
// removed afterwards. Every variable changed through it, HOME and TMPDIR
// included, gets its old value back when the object goes.
class ScratchEnvironment {
 public:
  ScratchEnvironment();
  ~ScratchEnvironment();
  ScratchEnvironment(const ScratchEnvironment&) = delete;
  ScratchEnvironment& operator=(const ScratchEnvironment&) = delete;

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& tmp() const { return tmp_; }

  // Sets (or, with nullopt, removes) a variable of this process.
  void set(const std::string& name, const std::optional<std::string>& value);

  // A new folder under the root, with its parents.
  std::filesystem::path folder(const std::filesystem::path& relative) const;

 private:
  std::filesystem::path root_, home_, tmp_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// Writes a file (creating its folder) and gives it the mode.
void write_file(const std::filesystem::path& path, const std::string& content,
                std::filesystem::perms mode = std::filesystem::perms(0644));

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace studio::test
