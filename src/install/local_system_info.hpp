#pragma once

// The local machine described in five short texts for the interface.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/record.hpp"
#include "core/result.hpp"
#include "platform/system_info.hpp"

namespace studio {

struct LocalSystemInfoPayload {
  std::string computer_name;
  std::string operating_system;
  std::string cpu;
  std::string memory;
  std::string available_storage;
};

template <>
struct RecordTraits<LocalSystemInfoPayload> {
  static constexpr std::string_view name = "LocalSystemInfoPayload";
  static constexpr auto fields = std::tuple{field("computerName", &LocalSystemInfoPayload::computer_name),
                                            field("operatingSystem", &LocalSystemInfoPayload::operating_system),
                                            field("cpu", &LocalSystemInfoPayload::cpu),
                                            field("memory", &LocalSystemInfoPayload::memory),
                                            field("availableStorage", &LocalSystemInfoPayload::available_storage)};
};

// Bytes in units of 2^30 ("16.0 GB") below 2^40, else of 2^40 ("1.8 TB"),
// rounded to a tenth.
std::string format_size_text(std::uint64_t bytes);

// The five texts from what the query found; "Unknown" for what it did not.
LocalSystemInfoPayload describe_local_system(const SystemFacts& facts);

// The command "get_local_system_info": a fresh query on every call; never fails.
Result<LocalSystemInfoPayload> get_local_system_info();

}  // namespace studio
