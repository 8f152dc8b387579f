#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness/scratch_env.hpp"

namespace studio::test {

// How the fake tool answers one argument vector.
struct FakeAnswer {
  std::string out;                    // standard output
  std::string err;                    // standard error
  int exit = 0;                       // exit status
  std::optional<std::string> signal;  // a signal it then ends itself with, e.g. "KILL"
  std::optional<std::string> run;     // a bash script run in its place, with the same arguments
};

// tests/fixtures/fake-tarnwick installed under a tool's name (`tarnwick` by
// default; `morvane`, `npm` ...), with its own case and log folder
// (FAKE_<NAME>_DIR, set through the scratch environment).
class FakeTarnwick {
 public:
  // Copies the fake into `bin_dir` under `name`.
  FakeTarnwick(ScratchEnvironment& env, const std::filesystem::path& bin_dir, const std::string& name = "tarnwick");

  const std::filesystem::path& tool() const { return tool_; }
  // The copy's case and log folder (FAKE_TOOL_DIR inside its `run` scripts).
  const std::filesystem::path& state() const { return state_; }

  // Answers calls whose arguments, joined by single blanks, are `args`.
  void answer(const std::string& args, const FakeAnswer& answer);
  // Answers every call no other case names.
  void answer_default(const FakeAnswer& answer);

  // Every call's arguments, in order.
  std::vector<std::vector<std::string>> calls() const;

  // A file in the copy's folder (relative to it).
  void write(const std::string& relative, const std::string& content, unsigned mode = 0644) const;

 private:
  std::filesystem::path tool_, state_;
  int next_case_ = 0;
};

// A test with its own HOME and TMPDIR and a fake `tarnwick` first on PATH
// (then /usr/bin and /bin).
class FakeTarnwickTest : public testing::Test {
 protected:
  FakeTarnwickTest();
  // A new fake in place of the old one: no cases, an empty log.
  FakeTarnwick& fresh_fake();

  ScratchEnvironment env_;
  std::filesystem::path bin_;
  std::optional<FakeTarnwick> fake_;
};

// The same fake in the test sshd's account: ~/<folder>/<name>, its case and
// log folder ~/<folder>/.fake-<name> beside it (no variable reaches the
// host's shells). Files are written as the account's owner; the caller holds
// test::AccountLock. The copy and its folder go with the object.
class RemoteFakeTool {
 public:
  explicit RemoteFakeTool(const std::string& name, const std::string& folder = "bin");
  ~RemoteFakeTool();
  RemoteFakeTool(const RemoteFakeTool&) = delete;
  RemoteFakeTool& operator=(const RemoteFakeTool&) = delete;

  // Paths relative to the account's home.
  std::string tool() const { return folder_ + "/" + name_; }
  std::string state() const { return folder_ + "/.fake-" + name_; }

  void answer(const std::string& args, const FakeAnswer& answer);
  void answer_default(const FakeAnswer& answer);
  std::vector<std::vector<std::string>> calls() const;
  void write(const std::string& relative, const std::string& content, unsigned mode = 0644) const;
  // Takes the program away, keeping its cases (for a test that installs it later).
  void remove_program() const;
  // Forgets every case.
  void clear_cases() const;

 private:
  std::string name_, folder_;
  int next_case_ = 0;
};

// The fixtures' texts, for installing copies by other means.
std::string fake_tool_script();
std::string fake_npm_global_install_script();

// `count` stack lines, as a failing node tool prints them around its error.
std::string node_stack_lines(int count);

// The calls of a fake's calls.log text.
std::vector<std::vector<std::string>> fake_tool_calls(const std::string& log);

// Makes a fake installed as `npm` (local or remote) answer "install -g NAME"
// for each package by putting a copy of the fake tool under that name into
// `global_bin` (an absolute path where the fake runs), through
// tests/fixtures/fake-npm-global-install. The installed copy keeps its case
// folder beside it (or in FAKE_<NAME>_DIR where that is set).
template <class Fake>
void give_fake_npm_packages(Fake& npm, const std::string& global_bin, const std::vector<std::string>& packages) {
  npm.write("global-bin", global_bin + "\n");
  npm.write("global-install", fake_npm_global_install_script(), 0755);
  for (const auto& name : packages) {
    npm.write("packages/" + name, fake_tool_script(), 0755);
    npm.answer("install -g " + name, {.run = "exec \"$FAKE_TOOL_DIR/global-install\" \"$@\"\n"});
  }
}

}  // namespace studio::test
