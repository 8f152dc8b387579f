#pragma once

// Serialises the read-modify-writes of one configuration file, so that two
// saves started together each keep their change instead of the later write
// silently dropping the earlier one.
//
// A new path that reads, changes and writes a configuration either goes
// through load_config_for_save/write_config_for_save (which hold the lock
// from the read to the end of the write) or takes one of these locks itself
// before it reads and keeps it until its write has finished. The locks are
// not re-entrant: a path that holds one must not take it again.

#include <filesystem>
#include <memory>

#include "exec/remote_connection.hpp"

namespace studio {

class ConfigChangeLock {
 public:
  ConfigChangeLock() = default;
  ConfigChangeLock(ConfigChangeLock&& other) noexcept;
  ConfigChangeLock& operator=(ConfigChangeLock&& other) noexcept;
  ConfigChangeLock(const ConfigChangeLock&) = delete;
  ConfigChangeLock& operator=(const ConfigChangeLock&) = delete;
  ~ConfigChangeLock();

  struct HostSlot;

 private:
  friend ConfigChangeLock lock_local_config_change(const std::filesystem::path& config_path);
  friend ConfigChangeLock lock_remote_config_change(const RemoteTarnwickConnectionRequest& connection);
  void release();

  int fd_ = -1;
  std::shared_ptr<HostSlot> slot_;
};

// An advisory lock (flock) on ".<file name>.lock" beside the file, created
// owner-only when missing: other programs of this machine serialise too. The
// file's folder must exist. Where the lock file cannot be made the change
// goes ahead unlocked, and its own write reports what is wrong with the folder.
ConfigChangeLock lock_local_config_change(const std::filesystem::path& config_path);

// A lock of this program for the account's file on one host, keyed by the
// trimmed host, the port and the trimmed user name.
ConfigChangeLock lock_remote_config_change(const RemoteTarnwickConnectionRequest& connection);

}  // namespace studio
