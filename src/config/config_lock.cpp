/*
 * Lets one change of a configuration run at a time, with a lock object that frees what it holds
 * when it is destroyed or overwritten. A local change holds a descriptor with a file lock; a
 * remote one holds a slot shared by this program's threads. An object with neither is valid and
 * releases nothing.
 */
#include "config/config_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "core/text.hpp"

namespace studio {

// Free or taken; released from whichever thread ends the change.
struct ConfigChangeLock::HostSlot {
  // Guards only the flag and is held briefly. The change itself is marked by the flag, since a
  // std::mutex must be unlocked by the thread that locked it.
  std::mutex mutex;
  std::condition_variable freed;
  bool taken = false;
};

// The source is left with -1 and a null slot, so its destructor does not release the lock that
// moved here.
ConfigChangeLock::ConfigChangeLock(ConfigChangeLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), slot_(std::move(other.slot_)) {}

ConfigChangeLock& ConfigChangeLock::operator=(ConfigChangeLock&& other) noexcept {
  if (this != &other) {
    // What this object already holds is freed first; overwriting it would leak the descriptor or
    // leave the slot taken for good.
    release();
    fd_ = std::exchange(other.fd_, -1);
    slot_ = std::move(other.slot_);
  }
  return *this;
}

ConfigChangeLock::~ConfigChangeLock() { release(); }

void ConfigChangeLock::release() {
  if (fd_ >= 0) {
    // Closing the only descriptor of the open file drops its lock.
    ::close(fd_);
    fd_ = -1;
  }
  if (slot_) {
    {
      std::lock_guard guard(slot_->mutex);
      slot_->taken = false;
    }
    // One waiter is enough, as only one can take the slot. Clearing the pointer afterwards makes a
    // second release do nothing.
    slot_->freed.notify_one();
    slot_.reset();
  }
}

ConfigChangeLock lock_local_config_change(const std::filesystem::path& config_path) {
  std::filesystem::path folder = config_path.has_parent_path() ? config_path.parent_path() : ".";
  // For "tarnwick.json" this is ".tarnwick.json.lock". A separate file is locked because saves
  // rename a new file over the configuration, and a lock on the old one would not hold off whoever
  // opens the new one.
  std::filesystem::path lock_path = folder / ("." + config_path.filename().string() + ".lock");
  ConfigChangeLock lock;
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return lock;
  int rc;
  do {
    // Blocks until the holder lets go; a signal can interrupt the wait, which is then started
    // again.
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return lock;
  }
  lock.fd_ = fd;
  return lock;
}

ConfigChangeLock lock_remote_config_change(const RemoteTarnwickConnectionRequest& connection) {
  static std::mutex slots_mutex;
  static std::map<std::string, std::shared_ptr<ConfigChangeLock::HostSlot>> slots;
  // The line breaks keep the parts apart, as in "box\n22\nann", so different accounts do not run
  // together into one key.
  std::string key = trimmed(connection.host) + '\n' + std::to_string(connection_port(connection)) + '\n' +
                    trimmed(connection.username);
  std::shared_ptr<ConfigChangeLock::HostSlot> slot;
  {
    // Released before the wait below; otherwise waiting for one host would hold up changes on all
    // the others.
    std::lock_guard guard(slots_mutex);
    auto& found = slots[key];
    if (!found) found = std::make_shared<ConfigChangeLock::HostSlot>();
    slot = found;
  }
  {
    std::unique_lock guard(slot->mutex);
    slot->freed.wait(guard, [&] { return !slot->taken; });
    slot->taken = true;
  }
  ConfigChangeLock lock;
  lock.slot_ = std::move(slot);
  return lock;
}

}  // namespace studio
