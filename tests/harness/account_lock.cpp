/*
 * Serialises tests in separate processes through an exclusive flock on one file, held from
 * construction to destruction.
 */
#include "harness/account_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace studio::test {

AccountLock::AccountLock() {
  const char* dir = std::getenv("STUDIO_TEST_SSHD_DIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp/studio-test-sshd") + "/account.lock";
  // The lock belongs to the open file, so a child that inherited the descriptor across exec would
  // keep it held; O_CLOEXEC prevents that.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0)
    throw std::runtime_error("cannot open " + path + "; start the test sshd with: bash tests/harness/sshd.sh start");
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd_);
      throw std::runtime_error("cannot lock " + path);
    }
  }
}

AccountLock::~AccountLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace studio::test
