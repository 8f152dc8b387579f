#pragma once

// What the local dashboard tests share: a scratch HOME with the stand-in
// runtime tool alone on PATH (with the system folders), and readable forms
// of the gateway probe record and the token counts for failure messages.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>

#include "dashboard/dashboard_records.hpp"
#include "dashboard/gateway_probe.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"

namespace studio {

inline void PrintTo(const RemoteGatewayStatusProbe& probe, std::ostream* out) {
  *out << "{version " << probe.version.value_or("(none)") << ", detail " << probe.detail.value_or("(none)")
       << ", service " << probe.service_installed << ", runtime " << probe.runtime_running << ", rpc " << probe.rpc_ok
       << "}";
}

inline void PrintTo(const DashboardTokenCounts& counts, std::ostream* out) {
  auto figure = [](const std::optional<std::uint64_t>& value) {
    return value ? std::to_string(*value) : std::string("null");
  };
  *out << "{" << figure(counts.today) << ", " << figure(counts.yesterday) << ", " << figure(counts.total) << "}";
}

namespace test {

class FakeToolTest : public testing::Test {
 protected:
  void SetUp() override {
    bin_ = env_.folder("bin");
    env_.set("PATH", bin_.string() + ":/usr/bin:/bin");
    fake_.emplace(env_, bin_);
  }
  // A fake with no cases and an empty call log, for the next case of a table.
  FakeTarnwick& fresh_fake() { return fake_.emplace(env_, bin_); }

  ScratchEnvironment env_;
  std::filesystem::path bin_;
  std::optional<FakeTarnwick> fake_;
};

}  // namespace test
}  // namespace studio
