#pragma once

// The test sshd's account is one home shared by every test process that CTest
// runs at the same time. A test that changes files there which other tests
// also use (~/bin/tarnwick, ~/.tarnwick) holds this lock while it runs.

namespace studio::test {

class AccountLock {
 public:
  AccountLock();  // waits for the lock; throws when the harness is not running
  ~AccountLock();
  AccountLock(const AccountLock&) = delete;
  AccountLock& operator=(const AccountLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace studio::test
