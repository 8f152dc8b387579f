/*
 * Gathers facts about a Linux machine from the text files the kernel and the distribution provide,
 * plus a few system calls. `query_system_facts` reads the files and hands their text to parsers
 * that open nothing themselves, so these can be run on any text. A file that cannot be read counts
 * as empty text, which the parsers turn into zeros, empty lists or no value, so one missing source
 * does not spoil the rest.
 */
#include "platform/system_info.hpp"

#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

#include "core/text.hpp"

namespace studio {

namespace {

// Read to the end of the stream instead of by file size, as files under /proc report a size of 0.
// A file that does not open gives "".
std::string read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The results are views into `text`, which must outlive them. Blank lines are kept, but a final
// line feed adds none: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t stop = text.find('\n', start);
    if (stop == std::string_view::npos) stop = text.size();
    lines.push_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  return lines;
}

// "key<blanks>: value" of /proc/cpuinfo and /proc/meminfo.
bool split_colon_line(std::string_view line, std::string_view& key, std::string_view& value) {
  // The first colon splits the line, so a value may hold more of them. Without one, `key` and
  // `value` stay untouched.
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  key = trim(line.substr(0, colon));
  value = trim(line.substr(colon + 1));
  return true;
}

// Mount points in /proc/mounts write blanks, tabs, line feeds and backslashes as \ooo.
std::string unescape_mount_field(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      std::string_view digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string_view::npos) {
        // Three octal digits make one byte: "\040" is 0 * 64 + 4 * 8 + 0 = 32, a blank, so
        // "/mnt/my\040disk" reads "/mnt/my disk". A backslash without three such digits is kept as
        // it is.
        out.push_back(static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')));
        // Skips the digits; the loop's own step passes the backslash.
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

// File systems that hold no user data on a disk.
bool is_pseudo_file_system(std::string_view type) {
  static const std::set<std::string_view> pseudo{
      "autofs",   "binfmt_misc", "bpf",     "cgroup",     "cgroup2", "configfs", "debugfs",  "devpts",
      "devtmpfs", "efivarfs",    "fusectl", "hugetlbfs",  "mqueue",  "nsfs",     "proc",     "pstore",
      "ramfs",    "rpc_pipefs",  "securityfs", "selinuxfs", "squashfs", "sysfs", "tmpfs",    "tracefs"};
  return pseudo.contains(type);
}

std::vector<DiskFacts> mounted_disks() {
  std::vector<DiskFacts> disks;
  std::set<std::string> seen;
  // The lines are views into the text: it must outlive the loop.
  const std::string mounts = read_text("/proc/self/mounts");
  for (std::string_view line : lines_of(mounts)) {
    // Device, mount point and type; the rest of the line is not needed.
    std::array<std::string_view, 3> fields{};
    std::size_t count = 0, start = 0;
    while (count < fields.size() && start < line.size()) {
      std::size_t stop = line.find(' ', start);
      if (stop == std::string_view::npos) stop = line.size();
      fields[count++] = line.substr(start, stop - start);
      start = stop + 1;
    }
    if (count < 3) continue;
    std::string mount_point = unescape_mount_field(fields[1]);
    // The root counts whatever it is (an overlay or a tmpfs in a container).
    const bool root = mount_point == "/";
    if (!root && is_pseudo_file_system(fields[2])) continue;
    // `statvfs` goes by path, so a second mount on the same point would list the same numbers
    // twice.
    if (!seen.insert(mount_point).second) continue;
    struct statvfs info;
    if (::statvfs(mount_point.c_str(), &info) != 0 || (info.f_blocks == 0 && !root)) continue;
    // The block counts are in units of `f_frsize`; `f_bsize` stands in where that is 0.
    const std::uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    const std::uint64_t blocks = info.f_blocks, free_blocks = info.f_bfree, available = info.f_bavail;
    // The counts are unsigned: a plain subtraction would wrap to a huge number if more were free
    // than exist.
    const std::uint64_t used = blocks > free_blocks ? blocks - free_blocks : 0;
    // The last value leaves out blocks reserved for the superuser. With 100 blocks of 4096 bytes,
    // 30 free and 25 available, 70 are used: 409600 in total, 102400 available, and (70 + 25) *
    // 4096 = 389120.
    disks.push_back({mount_point, blocks * unit, available * unit, (used + available) * unit});
  }
  return disks;
}

}  // namespace

std::optional<std::string> os_release_value(const std::string& os_release_text, const std::string& key) {
  for (std::string_view line : lines_of(os_release_text)) {
    line = trim(line);
    // The "=" must follow the key directly, so "VERSION" does not match a "VERSION_ID=" line.
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
    std::string_view raw = line.substr(key.size() + 1);
    std::string value;
    // Quotes go just as a matching pair; the size test keeps a lone quote from counting as both
    // ends.
    if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front()) {
      const char quote = raw.front();
      raw = raw.substr(1, raw.size() - 2);
      for (std::size_t i = 0; i < raw.size(); ++i) {
        // Between double quotes a backslash is dropped and the character after it kept; between
        // single quotes it is an ordinary character.
        if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size()) ++i;
        value.push_back(raw[i]);
      }
    } else {
      value = std::string(raw);
    }
    // The first line with the key decides; an empty value counts as no value.
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::vector<std::string> cpu_brands_from_cpuinfo(const std::string& cpuinfo_text) {
  std::vector<std::string> brands;
  for (std::string_view line : lines_of(cpuinfo_text)) {
    std::string_view key, value;
    if (!split_colon_line(line, key, value)) continue;
    // Each "processor" line opens an entry, so the list's length is the number of processors even
    // where no model name is given.
    if (key == "processor") brands.emplace_back();
    else if (key == "model name" && !brands.empty() && brands.back().empty()) brands.back() = std::string(value);
  }
  return brands;
}

std::pair<std::uint64_t, std::uint64_t> memory_from_meminfo(const std::string& meminfo_text) {
  std::uint64_t total = 0, available = 0;
  for (std::string_view line : lines_of(meminfo_text)) {
    std::string_view key, value;
    if (!split_colon_line(line, key, value)) continue;
    if (key != "MemTotal" && key != "MemAvailable") continue;
    std::uint64_t number = 0;
    std::size_t i = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) number = number * 10 + (value[i] - '0');
    // "16384 kB" gives 16384 * 1024 = 16777216 bytes; a number without that unit is taken as it
    // stands. A key that does not occur stays 0.
    if (trim(value.substr(i)) == "kB") number *= 1024;
    (key == "MemTotal" ? total : available) = number;
  }
  return {total, available};
}

// Points into `disks`, so it holds until that list changes or goes; null for an empty list.
const DiskFacts* root_or_first_disk(const std::vector<DiskFacts>& disks) {
  if (disks.empty()) return nullptr;
  for (const auto& disk : disks)
    if (disk.mount_point == std::filesystem::path("/")) return &disk;
  return &disks.front();
}

std::optional<CpuTimes> cpu_times_from_stat(const std::string& stat_text) {
  for (std::string_view line : lines_of(stat_text)) {
    // The blank after "cpu" picks the line with the sum over the processors and passes over
    // "cpu0", "cpu1" and so on.
    if (!line.starts_with("cpu ")) continue;
    std::istringstream fields{std::string(line.substr(4))};
    // Zeros stand in for counters the line lacks. Reading ends after eight because the guest times
    // that follow are already part of the user times.
    std::uint64_t counters[8] = {};
    int read = 0;
    while (read < 8 && fields >> counters[read]) ++read;
    if (read < 4) return std::nullopt;
    CpuTimes times;
    for (std::uint64_t counter : counters) times.total += counter;
    // Waiting for I/O counts as idle too: "10 0 5 80 5 0 0 0" gives a total of 100 and 85 idle.
    times.idle = counters[3] + counters[4];
    return times;
  }
  return std::nullopt;
}

double cpu_busy_percent(const CpuTimes& first, const CpuTimes& second) {
  CpuTimes span = second;
  // From {1000, 900} to {1100, 950} the span is 100 with 50 idle, so 50 percent busy. When the
  // total has not grown or idle went back, the second reading stands alone.
  if (second.total > first.total && second.idle >= first.idle) {
    span = {second.total - first.total, second.idle - first.idle};
  }
  if (span.total == 0) return 0;
  // Idle is capped at the total, or the unsigned subtraction below would wrap.
  const std::uint64_t idle = span.idle > span.total ? span.total : span.idle;
  return 100.0 * static_cast<double>(span.total - idle) / static_cast<double>(span.total);
}

SystemFacts query_system_facts() {
  SystemFacts facts;
  char host[HOST_NAME_MAX + 1] = {};
  // The last byte is held back from the call and stays zero, so the name ends properly even when
  // it is cut short.
  if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') facts.host_name = host;

  std::string os_release = read_text("/etc/os-release");
  if (os_release.empty()) os_release = read_text("/usr/lib/os-release");
  facts.os_long_version = os_release_value(os_release, "PRETTY_NAME");
  facts.os_name = os_release_value(os_release, "NAME");

  facts.cpu_brands = cpu_brands_from_cpuinfo(read_text("/proc/cpuinfo"));
  // Where the file lists no processors, their number comes from the system and the names stay
  // empty.
  if (facts.cpu_brands.empty()) {
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0) facts.cpu_brands.assign(static_cast<std::size_t>(online), std::string());
  }

  auto [total, available] = memory_from_meminfo(read_text("/proc/meminfo"));
  facts.total_memory_bytes = total;
  facts.available_memory_bytes = available;

  // Back to back: the change between the two, or the share since boot when
  // the counters have not moved yet.
  auto first = cpu_times_from_stat(read_text("/proc/stat"));
  auto second = cpu_times_from_stat(read_text("/proc/stat"));
  // With the second reading alone, an all-zero first one makes the result the share since boot.
  if (first && second) facts.cpu_usage_percent = cpu_busy_percent(*first, *second);
  else if (second) facts.cpu_usage_percent = cpu_busy_percent({}, *second);

  facts.disks = mounted_disks();
  return facts;
}

}  // namespace studio
