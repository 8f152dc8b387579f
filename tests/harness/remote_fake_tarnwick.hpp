#pragma once

// tests/fixtures/fake-tarnwick installed as `tarnwick` in the test sshd
// account's ~/bin, answering from case files in the account's home and
// logging each call's arguments there. Hold test::AccountLock while one exists.

#include <string>
#include <vector>

#include "harness/fake_tarnwick.hpp"

namespace studio::test {

class RemoteFakeTarnwick {
 public:
  RemoteFakeTarnwick();   // installs the tool with no cases and no calls
  ~RemoteFakeTarnwick();  // removes the tool and its folder
  RemoteFakeTarnwick(const RemoteFakeTarnwick&) = delete;
  RemoteFakeTarnwick& operator=(const RemoteFakeTarnwick&) = delete;

  // Answers calls whose arguments, joined by single blanks, are `args`.
  void answer(const std::string& args, const FakeAnswer& answer);
  // Answers every call no other case names.
  void answer_default(const FakeAnswer& answer);

  // Every call's arguments, in order.
  std::vector<std::vector<std::string>> calls() const;

 private:
  void write_case(const std::string& folder, const FakeAnswer& answer);
  int next_case_ = 0;
};

}  // namespace studio::test
