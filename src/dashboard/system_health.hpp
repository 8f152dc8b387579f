#pragma once

// How busy an instance's processors, memory and root disk are, as whole
// percentages: this machine through the system-information query, a remote
// host through one short shell program and its "CPU=", "RAM=" and "DISK=" lines.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"
#include "exec/ssh_session.hpp"
#include "platform/system_info.hpp"

namespace studio {

struct LoadTarnwickSystemHealthResponse {
  std::uint8_t cpu_usage = 0;
  std::uint8_t ram_usage = 0;
  std::uint8_t disk_usage = 0;
  std::optional<std::string> source_error;
  friend bool operator==(const LoadTarnwickSystemHealthResponse&, const LoadTarnwickSystemHealthResponse&) = default;
};

template <>
struct RecordTraits<LoadTarnwickSystemHealthResponse> {
  using R = LoadTarnwickSystemHealthResponse;
  static constexpr std::string_view name = "LoadTarnwickSystemHealthResponse";
  static constexpr auto fields = std::tuple{field("cpuUsage", &R::cpu_usage), field("ramUsage", &R::ram_usage),
                                            field("diskUsage", &R::disk_usage),
                                            field("sourceError", &R::source_error)};
};

// The six connection fields at the top level of the request.
struct LoadRemoteTarnwickSystemHealthRequest : RemoteTarnwickConnectionRequest {};

template <>
struct RecordTraits<LoadRemoteTarnwickSystemHealthRequest> {
  static constexpr std::string_view name = "LoadRemoteTarnwickSystemHealthRequest";
  static constexpr auto fields = flat_connection_fields<LoadRemoteTarnwickSystemHealthRequest>();
};

// Processor, memory and root-disk use, each 0 to 100.
struct SystemHealthSample {
  std::uint8_t cpu = 0;
  std::uint8_t ram = 0;
  std::uint8_t disk = 0;
  friend bool operator==(const SystemHealthSample&, const SystemHealthSample&) = default;
};

// The commands (on the blocking pool). The local one never fails; the remote
// one fails only when its session cannot be opened (40 s).
Result<LoadTarnwickSystemHealthResponse> load_tarnwick_system_health_impl();
Result<LoadTarnwickSystemHealthResponse> load_tarnwick_remote_system_health_impl(
    LoadRemoteTarnwickSystemHealthRequest request);

// This machine, from a query made for the call.
SystemHealthSample sample_local_system_health();
// The three figures from what the query reported.
SystemHealthSample system_health_from_facts(const SystemFacts& facts);

// The disk mounted at "/" (else the first one): used ÷ total, rounded; 0 for
// no disk or a disk without space.
std::uint8_t resolve_storage_usage_percent(const std::vector<DiskFacts>& disks);

// The host's figures over an open session. A program that cannot be run or
// fails gives zeros and one problem appended to `problems`.
SystemHealthSample load_remote_system_health_via_ssh(SshSession& session, std::optional<std::string>& problems);

// The value of the first line "<key>=<integer>" (trimmed), clamped to 0..100.
std::optional<std::uint8_t> parse_remote_health_line(std::string_view output, std::string_view key);

}  // namespace studio
