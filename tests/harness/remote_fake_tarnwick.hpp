#pragma once

// tests/fixtures/fake-tarnwick installed as `tarnwick` in the test sshd
// account's ~/bin, answering from case files beside it and logging each
// call's arguments there. Hold test::AccountLock while one exists.

#include "harness/fake_tarnwick.hpp"

namespace studio::test {

class RemoteFakeTarnwick : public RemoteFakeTool {
 public:
  RemoteFakeTarnwick() : RemoteFakeTool("tarnwick") {}  // no cases and no calls yet
};

}  // namespace studio::test
