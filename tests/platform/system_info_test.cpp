// The system-information query's processor and disk figures: the /proc/stat
// reader and the busy share, and the root disk against what statvfs and `df`
// report for the same file system.

#include "platform/system_info.hpp"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cmath>
#include <sstream>

#include "harness/process.hpp"

namespace studio {
namespace {

// Checks the processor figures against fixed inputs with known results, and the disk figures
// against the live machine. A reading is a pair of total and idle counters taken from the `cpu`
// line, and the busy share comes from the change between two readings or, where that change is
// unusable, from the second reading alone. The disk test compares one query with statvfs and df,
// so its moving figures get a tolerance.
TEST(CpuTimes, SumTheEightCountersOfTheCpuLine) {
  struct Case {
    const char* label;
    std::string stat;
    std::optional<CpuTimes> times;
  };
  // The total adds the first eight counters, 10+20+30+400+50+6+7+8 = 531, and idle adds the fourth
  // and fifth, 400+50 = 450. With four counters there is no fifth, so idle is just 4.
  const Case cases[] = {
      {"guest counters after steal are left out",
       "cpu  10 20 30 400 50 6 7 8 900 1000\ncpu0 1 2 3 4 5 6 7 8 0 0\nintr 1\n", CpuTimes{531, 450}},
      {"an older kernel with four counters", "cpu 1 2 3 4\n", CpuTimes{10, 4}},
      {"the per-processor lines do not count", "cpu0 1 2 3 4 5 6 7 8\n", std::nullopt},
      {"too few counters", "cpu 1 2 3\n", std::nullopt},
      {"no file", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(cpu_times_from_stat(c.stat), c.times);
  }
}

TEST(CpuTimes, BusyShareOfTheChangeOrSinceBoot) {
  struct Case {
    const char* label;
    CpuTimes first, second;
    double percent;
  };
  // In the first case the total grows by 400 and idle by 300, so 100/400 gives 25. Without usable
  // change the second reading counts from boot: (1000-600)/1000 gives 40.
  const Case cases[] = {
      {"a quarter busy between the reads", {1000, 900}, {1400, 1200}, 25},
      {"all idle between the reads", {1000, 100}, {1100, 200}, 0},
      {"nothing moved: since boot", {1000, 600}, {1000, 600}, 40},
      {"idle went back: since boot", {900, 600}, {1000, 500}, 50},
      {"a machine that never ticked", {}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_DOUBLE_EQ(cpu_busy_percent(c.first, c.second), c.percent);
  }
}

TEST(SystemFacts, TheRootDiskCountsTheSpaceOpenToUsersAsDfDoes) {
  SystemFacts facts = query_system_facts();
  EXPECT_GE(facts.cpu_usage_percent, 0);
  EXPECT_LE(facts.cpu_usage_percent, 100);

  const DiskFacts* root = nullptr;
  for (const auto& disk : facts.disks)
    if (disk.mount_point == "/") root = &disk;
  ASSERT_NE(root, nullptr) << "the root file system is always listed";

  struct statvfs info;
  ASSERT_EQ(::statvfs("/", &info), 0);
  // statvfs counts its blocks in units of f_frsize, not f_bsize.
  const std::uint64_t unit = info.f_frsize;
  EXPECT_EQ(root->size_bytes, static_cast<std::uint64_t>(info.f_blocks) * unit);
  // Free space moves while the machine runs; the figures must still agree to
  // within a few blocks of churn.
  const double slack = 64.0 * 1024 * 1024;
  EXPECT_NEAR(static_cast<double>(root->available_bytes), static_cast<double>(info.f_bavail) * unit, slack);
  // Blocks reserved for root are left out: of 100 blocks with 10 free and 5 open to users, the
  // total is 95.
  EXPECT_NEAR(static_cast<double>(root->total_bytes),
              static_cast<double>(info.f_blocks - info.f_bfree + info.f_bavail) * unit, slack);

  const double used_share =
      100.0 * static_cast<double>(root->total_bytes - root->available_bytes) / static_cast<double>(root->total_bytes);
  // df rounds its percentage up to a whole number, hence the tolerance of one point.
  EXPECT_NEAR(used_share, test::df_root_use_percent(), 1.0);
}

}  // namespace
}  // namespace studio
