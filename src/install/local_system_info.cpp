/*
 * Turns the facts of a system query into short display texts. describe_local_system works only on
 * the facts it is given, so it can be tried without querying a machine; get_local_system_info
 * joins it to a fresh query.
 */
#include "install/local_system_info.hpp"

#include <cstdio>

#include "core/text.hpp"

namespace studio {

namespace {

constexpr std::string_view kUnknown = "Unknown";

}  // namespace

std::string format_size_text(std::uint64_t bytes) {
  constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
  constexpr std::uint64_t kTiB = 1ull << 40;
  char text[64];
  // The unit is chosen before rounding: 2^40 bytes give "1.0 TB", while one byte less gives
  // "1024.0 GB".
  if (bytes < kTiB) std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / kGiB);
  else std::snprintf(text, sizeof text, "%.1f TB", static_cast<double>(bytes) / static_cast<double>(kTiB));
  return text;
}

LocalSystemInfoPayload describe_local_system(const SystemFacts& facts) {
  LocalSystemInfoPayload payload;
  payload.computer_name = facts.host_name.value_or(std::string(kUnknown));

  if (facts.os_long_version) payload.operating_system = *facts.os_long_version;
  else if (facts.os_name) payload.operating_system = *facts.os_name;
  else payload.operating_system = kUnknown;

  const std::size_t cores = facts.cpu_brands.size();
  // There is one brand entry for each logical core, so the list's length is the count and its
  // first entry names them all. Eight blank brands give just "8 logical cores".
  if (cores == 0) {
    payload.cpu = kUnknown;
  } else {
    std::string brand = trimmed(facts.cpu_brands.front());
    std::string count = std::to_string(cores) + " logical cores";
    payload.cpu = brand.empty() ? count : brand + " (" + count + ")";
  }

  if (facts.total_memory_bytes == 0) {
    payload.memory = kUnknown;
  } else {
    payload.memory = format_size_text(facts.total_memory_bytes) + " total";
    // Zero means the available amount is not known; the total then stands alone.
    if (facts.available_memory_bytes > 0)
      payload.memory += " / " + format_size_text(facts.available_memory_bytes) + " available";
  }

  if (const DiskFacts* chosen = root_or_first_disk(facts.disks); !chosen) {
    payload.available_storage = kUnknown;
  } else {
    payload.available_storage =
        format_size_text(chosen->available_bytes) + " free / " + format_size_text(chosen->size_bytes) + " total";
  }
  return payload;
}

Result<LocalSystemInfoPayload> get_local_system_info() { return describe_local_system(query_system_facts()); }

}  // namespace studio
