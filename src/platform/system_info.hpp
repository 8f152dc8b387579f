#pragma once

// The system-information query: what the operating system tells about this
// machine, read afresh on every call (host name, /etc/os-release,
// /proc/cpuinfo, /proc/meminfo, /proc/stat, and the mounted disks through
// statvfs).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace studio {

struct DiskFacts {
  std::filesystem::path mount_point;
  std::uint64_t size_bytes = 0;       // the file system's size, blocks held back for root included
  std::uint64_t available_bytes = 0;  // what an unprivileged user may still write
  // Used plus available: the space open to unprivileged users, the base `df`
  // reckons its use percentage on.
  std::uint64_t total_bytes = 0;
};

struct SystemFacts {
  std::optional<std::string> host_name;
  std::optional<std::string> os_long_version;  // PRETTY_NAME of os-release
  std::optional<std::string> os_name;          // NAME of os-release
  std::vector<std::string> cpu_brands;         // one entry per logical processor
  std::uint64_t total_memory_bytes = 0;
  std::uint64_t available_memory_bytes = 0;
  // Busy share of all processors between two back-to-back reads, or since
  // boot when the counters did not move in between.
  double cpu_usage_percent = 0;
  // In mount order; pseudo and memory file systems left out, except the one
  // mounted at "/".
  std::vector<DiskFacts> disks;
};

SystemFacts query_system_facts();

// The disk mounted at "/" (compared as a path), else the first one; null for none.
const DiskFacts* root_or_first_disk(const std::vector<DiskFacts>& disks);

// The parts of the query that read files, for machines (and tests) that lay
// them elsewhere.
std::optional<std::string> os_release_value(const std::string& os_release_text, const std::string& key);
std::vector<std::string> cpu_brands_from_cpuinfo(const std::string& cpuinfo_text);
// MemTotal and MemAvailable in bytes (0 when missing).
std::pair<std::uint64_t, std::uint64_t> memory_from_meminfo(const std::string& meminfo_text);

// The "cpu" line of /proc/stat: the sum of user, nice, system, idle, iowait,
// irq, softirq and steal, and of idle and iowait.
struct CpuTimes {
  std::uint64_t total = 0;
  std::uint64_t idle = 0;
  friend bool operator==(const CpuTimes&, const CpuTimes&) = default;
};
std::optional<CpuTimes> cpu_times_from_stat(const std::string& stat_text);
// Percentage of busy time between two reads; since boot (the second read
// alone) when no time passed between them.
double cpu_busy_percent(const CpuTimes& first, const CpuTimes& second);

}  // namespace studio
