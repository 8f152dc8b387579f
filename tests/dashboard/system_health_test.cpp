// System health: the three figures made from what the system reports, the
// remote program's marker lines, and the local command as a new user calls it,
// checked against statvfs, `df` and /proc/meminfo on this machine.

#include "dashboard/system_health.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "config/config_test_support.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

// Checks the health figures at three levels: the arithmetic on given facts, the parsing of marker
// lines, and the command's answer on the running machine. The first two use fixed tables with
// exact results. The last recomputes disk and memory use from independent readings, with small
// tolerances because the system changes between them.
constexpr std::uint64_t GiB = 1ull << 30;

TEST(SystemHealth, FiguresFromTheSystemsReport) {
  struct Case {
    const char* label;
    double cpu;
    std::uint64_t memory, memory_available;
    std::vector<DiskFacts> disks;
    SystemHealthSample sample;
  };
  // Of a disk's three numbers the last is the whole and the middle one what is available: "/"
  // gives (400 - 100) / 400 = 75, while the leading 500 would give 80. Memory is (16 - 6) / 16 =
  // 62.5, so 63. The root wins wherever it stands in the list, and "//" counts as the root.
  // Available above total must read 0, since an unsigned subtraction would wrap around, and a zero
  // total must not be divided by.
  const Case cases[] = {
      {"a half rounds away from zero", 49.5, 16 * GiB, 6 * GiB,
       {{"/boot", GiB, GiB / 2, GiB}, {"/", 500 * GiB, 100 * GiB, 400 * GiB}, {"/home", GiB, 0, GiB}},
       {50, 63, 75}},
      {"just under a half rounds down", 0.49, 3, 2, {{"/", 8, 1, 3}}, {0, 33, 67}},
      {"no disk at the root: the first one", 100.4, 4, 0, {{"/data", 0, 0, 10}, {"/srv", 10, 10, 10}}, {100, 100, 100}},
      {"the root written with a trailing slash", 0, 4, 4, {{"/data", 10, 0, 10}, {"//", 10, 9, 10}}, {0, 0, 10}},
      {"no disks, no memory, no processor reading", std::numeric_limits<double>::quiet_NaN(), 0, 0, {}, {0, 0, 0}},
      {"more available than total reads empty", -3, 4, 8, {{"/", 4, 8, 4}}, {0, 0, 0}},
      {"a disk without space", 12.5, 100, 99, {{"/", 0, 0, 0}}, {13, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SystemFacts facts;
    facts.cpu_usage_percent = c.cpu;
    facts.total_memory_bytes = c.memory;
    facts.available_memory_bytes = c.memory_available;
    facts.disks = c.disks;
    const auto sample = system_health_from_facts(facts);
    // The unary plus promotes to int; gtest would print an 8-bit value as a character.
    EXPECT_EQ(+sample.cpu, +c.sample.cpu);
    EXPECT_EQ(+sample.ram, +c.sample.ram);
    EXPECT_EQ(+sample.disk, +c.sample.disk);
    // The disk rule called on its own must agree with the figure inside the sample.
    EXPECT_EQ(+resolve_storage_usage_percent(c.disks), +c.sample.disk);
  }
}

TEST(SystemHealth, MarkerLines) {
  struct Case {
    const char* label;
    std::string output;
    std::optional<int> cpu, ram, disk;
  };
  // A malformed line does not end the search, and the first well-formed one wins, so 41 and not
  // 42. The largest signed 64-bit number still parses and is clamped to 100, while the
  // twenty-digit one gives no value at all. "DISK =7" fails because the equals sign must follow
  // the key directly.
  const Case cases[] = {
      {"values clamped to 0..100", "CPU=37\nRAM=104\nDISK=-5\n", 37, 100, 0},
      {"a plus sign, CRLF and blanks around", "  CPU=+12 \r\n\tRAM= 7\r\n DISK=0\r\n", 12, 7, 0},
      {"a value with a percent sign is passed over", "CPU=37%\nRAM=abc\nDISK=\n", std::nullopt, std::nullopt,
       std::nullopt},
      {"a later well-formed line counts", "CPU=37%\nnoise\nCPU=41\nCPU=42\n", 41, std::nullopt, std::nullopt},
      {"keys match with their case only", "cpu=5\nRam=6\nDISK =7\n", std::nullopt, std::nullopt, std::nullopt},
      {"beyond 64 bits is not a number", "CPU=99999999999999999999\nRAM=9223372036854775807\nDISK=+-3\n",
       std::nullopt, 100, std::nullopt},
  };
  auto figure = [](std::optional<std::uint8_t> value) {
    return value ? std::optional<int>(*value) : std::nullopt;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(figure(parse_remote_health_line(c.output, "CPU")), c.cpu);
    EXPECT_EQ(figure(parse_remote_health_line(c.output, "RAM")), c.ram);
    EXPECT_EQ(figure(parse_remote_health_line(c.output, "DISK")), c.disk);
  }
}

struct RootDisk {
  std::uint64_t blocks, free, available;
};

// `stat -f` prints the total blocks, the free ones and those available to ordinary users, in the
// order they are read here. All three share one block size, so ratios need no conversion.
RootDisk root_disk_from_stat() {
  auto stat = test::run_program({"stat", "-f", "-c", "%b %f %a", "/"});
  EXPECT_EQ(stat.status, 0) << stat.err;
  RootDisk disk{};
  std::istringstream(stat.out) >> disk.blocks >> disk.free >> disk.available;
  return disk;
}


int memory_use_from_meminfo() {
  auto [total, available] = memory_from_meminfo(test::read_file("/proc/meminfo"));
  return static_cast<int>(std::lround(100.0 * static_cast<double>(total - available) / static_cast<double>(total)));
}

TEST(SystemHealthCommand, AnswersThisMachinesFigures) {
  test::ScratchEnvironment env;
  auto result = test::invoke("load_tarnwick_system_health", "{}");
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const auto answer = ordered_json::parse(result.out)["ok"];
  std::vector<std::string> keys;
  for (auto it = answer.begin(); it != answer.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"cpuUsage", "ramUsage", "diskUsage", "sourceError"}));
  EXPECT_TRUE(answer["sourceError"].is_null());
  // The type is asserted before the value is read, since get<int> on a null would throw.
  for (const char* key : {"cpuUsage", "ramUsage", "diskUsage"}) {
    ASSERT_TRUE(answer[key].is_number_unsigned()) << key;
    EXPECT_LE(answer[key].get<int>(), 100) << key;
  }

  const RootDisk root = root_disk_from_stat();
  const std::uint64_t used = root.blocks - root.free;
  // Blocks reserved for root are left out of the whole, as df does. With 100 blocks, 10 free and 5
  // available, 90 are used and 90 / 95 gives 95, not 90.
  const int expected_disk =
      static_cast<int>(std::lround(100.0 * static_cast<double>(used) / static_cast<double>(used + root.available)));
  EXPECT_NEAR(answer["diskUsage"].get<int>(), expected_disk, 1);
  // df rounds its percentage up, so it can stand one above the nearest figure even for the same
  // blocks.
  EXPECT_NEAR(answer["diskUsage"].get<int>(), test::df_root_use_percent(), 1);
  EXPECT_NEAR(answer["ramUsage"].get<int>(), memory_use_from_meminfo(), 3);
}

}  // namespace
}  // namespace studio
