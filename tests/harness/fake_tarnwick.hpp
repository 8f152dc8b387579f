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

// tests/fixtures/fake-tarnwick installed as `tarnwick`, with its own case and
// log folder (FAKE_TARNWICK_DIR, set through the scratch environment).
class FakeTarnwick {
 public:
  // Copies the fake into `bin_dir` under the name `tarnwick`.
  FakeTarnwick(ScratchEnvironment& env, const std::filesystem::path& bin_dir);

  const std::filesystem::path& tool() const { return tool_; }

  // Answers calls whose arguments, joined by single blanks, are `args`.
  void answer(const std::string& args, const FakeAnswer& answer);
  // Answers every call no other case names.
  void answer_default(const FakeAnswer& answer);

  // Every call's arguments, in order.
  std::vector<std::vector<std::string>> calls() const;

 private:
  void write_case(const std::filesystem::path& folder, const FakeAnswer& answer);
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

}  // namespace studio::test
