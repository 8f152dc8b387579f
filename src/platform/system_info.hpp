#pragma once

// The system-information query: what the operating system tells about this
// machine, read afresh on every call (host name, /etc/os-release,
// /proc/cpuinfo, /proc/meminfo, and the mounted disks through statvfs).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace studio {

struct DiskFacts {
  std::filesystem::path mount_point;
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;  // what an unprivileged user may still write
};

struct SystemFacts {
  std::optional<std::string> host_name;
  std::optional<std::string> os_long_version;  // PRETTY_NAME of os-release
  std::optional<std::string> os_name;          // NAME of os-release
  std::vector<std::string> cpu_brands;         // one entry per logical processor
  std::uint64_t total_memory_bytes = 0;
  std::uint64_t available_memory_bytes = 0;
  std::vector<DiskFacts> disks;  // in mount order; pseudo and memory file systems left out
};

SystemFacts query_system_facts();

// The parts of the query that read files, for machines (and tests) that lay
// them elsewhere.
std::optional<std::string> os_release_value(const std::string& os_release_text, const std::string& key);
std::vector<std::string> cpu_brands_from_cpuinfo(const std::string& cpuinfo_text);
// MemTotal and MemAvailable in bytes (0 when missing).
std::pair<std::uint64_t, std::uint64_t> memory_from_meminfo(const std::string& meminfo_text);

}  // namespace studio
