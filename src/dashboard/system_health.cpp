/*
 * Turns processor, memory and disk readings into whole percentages from 0 to 100, for this machine
 * or for a host reached over SSH. The local path computes the shares here from the queried facts;
 * the remote path lets a shell program compute them and only parses and clamps what it prints. A
 * remote session that cannot be opened is an error, while a program that fails gives zeros with
 * the reason in source_error, so a remote zero can mean idle or unknown.
 */
#include "dashboard/system_health.hpp"

#include <charconv>
#include <cmath>

#include "core/text.hpp"
#include "dashboard/dashboard_records.hpp"
#include "dashboard/status_snapshot.hpp"
#include "exec/remote_command.hpp"

namespace studio {

namespace {

// A share in percent as a whole number: halves away from zero, 0..100, and 0
// for what is not a number.
std::uint8_t whole_percent(double percent) {
  // NaN must be caught first: it fails both range comparisons below and would reach the cast,
  // where the conversion is undefined. The range tests likewise stop infinities before the cast.
  if (std::isnan(percent)) return 0;
  double rounded = std::round(percent);
  if (rounded <= 0) return 0;
  if (rounded >= 100) return 100;
  return static_cast<std::uint8_t>(rounded);
}

// Available above total counts as nothing used, because the unsigned subtraction would otherwise
// wrap to a huge number. With total 8 and available 3, 5 are used, which is 62.5 percent and
// rounds to 63.
std::uint8_t used_share(std::uint64_t total, std::uint64_t available) {
  if (total == 0) return 0;
  const std::uint64_t used = available > total ? 0 : total - available;
  return whole_percent(static_cast<double>(used) / static_cast<double>(total) * 100.0);
}

// Runs under the host's login bash; holds no single quote. Two samples of the
// "cpu" line of /proc/stat 0.2 s apart, MemTotal and MemAvailable, and the
// capacity column of `df -P /`. Without /proc the first two read 0.
constexpr std::string_view kRemoteHealthProgram =
    "cpu_sample() { read -r _ u n s i w q sq st _ 2>/dev/null </proc/stat;"
    " total=$((u + n + s + i + w + q + sq + st)); idle=$((i + w)); };"
    " cpu_sample; t1=$total; i1=$idle; sleep 0.2; cpu_sample; t2=$total; i2=$idle;"
    " dt=$((t2 - t1)); di=$((i2 - i1));"
    " if [ \"$dt\" -gt 0 ]; then cpu=$(((100 * (dt - di) + dt / 2) / dt)); else cpu=0; fi;"
    " mt=; ma=;"
    " while read -r k v _; do case $k in MemTotal:) mt=$v;; MemAvailable:) ma=$v;; esac; done 2>/dev/null </proc/meminfo;"
    " if [ -n \"$mt\" ] && [ \"$mt\" -gt 0 ] && [ -n \"$ma\" ]; then ram=$(((100 * (mt - ma) + mt / 2) / mt)); else ram=0; fi;"
    " disk=$(df -P / 2>/dev/null | { read -r _; read -r _ _ _ _ c _; echo \"${c//%/}\"; });"
    " [ -n \"$disk\" ] || disk=0;"
    " echo \"CPU=$cpu\"; echo \"RAM=$ram\"; echo \"DISK=$disk\"";

// from_chars takes a leading minus but no plus, so one plus is stripped by hand and "+-5" is then
// refused. The whole text must be consumed: "42" is a number, "42%" is not.
std::optional<std::int64_t> whole_number(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (status != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::uint8_t resolve_storage_usage_percent(const std::vector<DiskFacts>& disks) {
  const DiskFacts* disk = root_or_first_disk(disks);
  return disk ? used_share(disk->total_bytes, disk->available_bytes) : 0;
}

SystemHealthSample system_health_from_facts(const SystemFacts& facts) {
  return {whole_percent(facts.cpu_usage_percent), used_share(facts.total_memory_bytes, facts.available_memory_bytes),
          resolve_storage_usage_percent(facts.disks)};
}

SystemHealthSample sample_local_system_health() { return system_health_from_facts(query_system_facts()); }

Result<LoadTarnwickSystemHealthResponse> load_tarnwick_system_health_impl() {
  const auto sample = sample_local_system_health();
  return LoadTarnwickSystemHealthResponse{sample.cpu, sample.ram, sample.disk, std::nullopt};
}

Result<LoadTarnwickSystemHealthResponse> load_tarnwick_remote_system_health_impl(
    LoadRemoteTarnwickSystemHealthRequest request) {
  auto session = open_remote_ssh_session(request, kSshCommandTimeout);
  if (!session) return fail(std::move(session.error()));
  LoadTarnwickSystemHealthResponse answer;
  // The answer's own error field serves as the problem list, so a failed program still gives a
  // successful reply carrying zeros and the reason.
  const auto sample = load_remote_system_health_via_ssh(*session, answer.source_error);
  answer.cpu_usage = sample.cpu;
  answer.ram_usage = sample.ram;
  answer.disk_usage = sample.disk;
  return answer;
}

SystemHealthSample load_remote_system_health_via_ssh(SshSession& session, std::optional<std::string>& problems) {
  auto run = ssh_exec_capture(session, "bash -lc '" + std::string(kRemoteHealthProgram) + "'");
  if (!run) {
    append_source_error(problems, "failed to read remote system health: " + run.error());
    return {};
  }
  if (run->exit_status != 0 || run->exit_signal) {
    append_source_error(problems,
                        exit_failure_text("failed to read remote system health", remote_exit_code_text(*run),
                                          run->stderr_text));
    return {};
  }
  // Each figure is looked up on its own: one whose line is missing or unreadable becomes 0, and
  // the other two keep their values.
  const std::string& output = run->stdout_text;
  return {parse_remote_health_line(output, "CPU").value_or(0), parse_remote_health_line(output, "RAM").value_or(0),
          parse_remote_health_line(output, "DISK").value_or(0)};
}

std::optional<std::uint8_t> parse_remote_health_line(std::string_view output, std::string_view key) {
  const std::string prefix = std::string(key) + "=";
  for (std::string_view line : status_text_lines(output)) {
    line = trim(line);
    // Other output, such as a greeting from the login shell, is skipped, and so is a matching line
    // without a whole number: "CPU=" followed by "CPU=140" gives 100.
    if (!line.starts_with(prefix)) continue;
    if (auto value = whole_number(trim(line.substr(prefix.size())))) {
      return static_cast<std::uint8_t>(*value < 0 ? 0 : *value > 100 ? 100 : *value);
    }
  }
  return std::nullopt;
}

}  // namespace studio
