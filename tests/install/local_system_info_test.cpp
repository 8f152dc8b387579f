// The local system summary: the five texts the interface shows, from what the
// system reports, and the command as a new user calls it.

#include "install/local_system_info.hpp"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <regex>

#include "harness/process.hpp"

namespace studio {
namespace {

// Checks the local system summary in layers: the size text, the five texts built from a
// SystemFacts value, the parsers that read those facts from file contents, and last the real
// command on this machine. The middle tests start from sample_facts and change one thing at a
// time. The last test has no fixed answer, so it takes its expectations from hostname, statvfs and
// the shape of the texts.
constexpr std::uint64_t GiB = 1ull << 30;
// The texts change from GB to TB at exactly this value.
constexpr std::uint64_t TiB = 1ull << 40;

TEST(SizeText, PowersOf1024WithOneDecimal) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  // The unit is chosen before rounding, so one byte under a TiB reads 1024.0 GB, not 1.0 TB.
  // 500'000'000'000 / 2^30 is 465.66, shown as 465.7. In the last row the integer division drops a
  // fraction, which leaves the value just under 0.15 GiB, so it rounds down to 0.1.
  const Case cases[] = {
      {0, "0.0 GB"},
      {16 * GiB, "16.0 GB"},
      {500'000'000'000ull, "465.7 GB"},
      {TiB - 1, "1024.0 GB"},
      {TiB, "1.0 TB"},
      {2'000'000'000'000ull, "1.8 TB"},
      {GiB / 20 * 3, "0.1 GB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(format_size_text(c.bytes), c.text);
  }
}

// Returns a new value on each call, so a case can change its facts without touching the next one.
SystemFacts sample_facts() {
  SystemFacts facts;
  facts.host_name = "studio-host";
  facts.os_long_version = "Debian GNU/Linux 12 (bookworm)";
  facts.os_name = "Debian GNU/Linux";
  // One entry per logical processor: the list's length gives the core count, and the name is shown
  // without its outer blanks.
  facts.cpu_brands = {"  AMD EPYC 7B13 ", "AMD EPYC 7B13"};
  facts.total_memory_bytes = 16 * GiB;
  facts.available_memory_bytes = 6 * GiB;
  // The root is neither the first nor the largest disk, so choosing by position or by size would
  // give a different storage text.
  facts.disks = {{"/boot", 1 * GiB, GiB / 2}, {"/", 500'000'000'000ull, 100 * GiB}, {"/home", TiB, TiB}};
  return facts;
}

TEST(DescribeLocalSystem, FiveTextsFromWhatTheSystemReports) {
  // Comparing the dumped text checks the order of the keys as well as their values.
  EXPECT_EQ(encode(describe_local_system(sample_facts())).dump(),
            R"x({"computerName":"studio-host","operatingSystem":"Debian GNU/Linux 12 (bookworm)",)x"
            R"x("cpu":"AMD EPYC 7B13 (2 logical cores)","memory":"16.0 GB total / 6.0 GB available",)x"
            R"x("availableStorage":"100.0 GB free / 465.7 GB total"})x");
}

TEST(DescribeLocalSystem, WhatIsMissingReadsUnknownOrIsLeftOut) {
  struct Case {
    const char* label;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(SystemFacts&);
    const char* key;
    const char* text;
  };
  // Each row checks only the text its change affects. Blank brands still count, hence "8 logical
  // cores" without a name. With the root gone, the answer comes from /boot, the first disk left,
  // and "//" still counts as the root. In the last row free and total space pick their units
  // separately: TiB - 1 is 1024.0 GB beside 1.0 TB.
  const Case cases[] = {
      {"no host name", [](SystemFacts& f) { f.host_name.reset(); }, "computerName", "Unknown"},
      {"only the system name", [](SystemFacts& f) { f.os_long_version.reset(); }, "operatingSystem", "Debian GNU/Linux"},
      {"no system names",
       [](SystemFacts& f) {
         // Both names have to go, since os_name stands in when the long version is missing.
         f.os_long_version.reset();
         f.os_name.reset();
       },
       "operatingSystem", "Unknown"},
      {"empty brands", [](SystemFacts& f) { f.cpu_brands.assign(8, " "); }, "cpu", "8 logical cores"},
      {"no processors", [](SystemFacts& f) { f.cpu_brands.clear(); }, "cpu", "Unknown"},
      {"no available memory", [](SystemFacts& f) { f.available_memory_bytes = 0; }, "memory", "16.0 GB total"},
      {"no memory", [](SystemFacts& f) { f.total_memory_bytes = 0; }, "memory", "Unknown"},
      {"nothing mounted at the root", [](SystemFacts& f) { f.disks.erase(f.disks.begin() + 1); }, "availableStorage",
       "0.5 GB free / 1.0 GB total"},
      {"the root written with a trailing slash", [](SystemFacts& f) { f.disks[1].mount_point = "//"; },
       "availableStorage", "100.0 GB free / 465.7 GB total"},
      {"no disks", [](SystemFacts& f) { f.disks.clear(); }, "availableStorage", "Unknown"},
      {"a disk of exactly one TB",
       [](SystemFacts& f) { f.disks = {{"/", TiB, TiB - 1}}; }, "availableStorage", "1024.0 GB free / 1.0 TB total"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SystemFacts facts = sample_facts();
    c.change(facts);
    EXPECT_EQ(encode(describe_local_system(facts))[c.key], c.text);
  }
}

TEST(SystemFacts, ReadFromTheSystemsFiles) {
  // Escaped quotes inside a double-quoted value are unescaped, and the outer ones are dropped.
  EXPECT_EQ(os_release_value("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian \\\"x\\\" 12\"\nID=debian\n", "PRETTY_NAME"),
            "Debian \"x\" 12");
  EXPECT_EQ(os_release_value("NAME='Alpine Linux'\nID=alpine\n", "NAME"), "Alpine Linux");
  EXPECT_EQ(os_release_value("ID=arch\n", "NAME"), std::nullopt);
  EXPECT_EQ(os_release_value("PRETTY_NAME=\"\"\n", "PRETTY_NAME"), std::nullopt);

  EXPECT_EQ(cpu_brands_from_cpuinfo("processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD EPYC\n\n"
                                    "processor\t: 1\nmodel name\t: AMD EPYC\n\n"),
            (std::vector<std::string>{"AMD EPYC", "AMD EPYC"}));
  // A processor without a model name still yields an entry, which keeps the core count right.
  EXPECT_EQ(cpu_brands_from_cpuinfo("processor\t: 0\nBogoMIPS\t: 50.00\n\nprocessor\t: 1\n"),
            (std::vector<std::string>{"", ""}));

  // The file counts in kB of 1024 bytes. The pair is total then available, and MemFree is not used
  // for either.
  EXPECT_EQ(memory_from_meminfo("MemTotal:       24682080 kB\nMemFree:        13555632 kB\nMemAvailable:   "
                                "17995632 kB\n"),
            (std::pair<std::uint64_t, std::uint64_t>{24682080ull * 1024, 17995632ull * 1024}));
  // Missing figures become zero, which the description shows as "Unknown" for the total.
  EXPECT_EQ(memory_from_meminfo("MemFree: 1 kB\n"), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
}

TEST(LocalSystemInfoCommand, DescribesThisMachine) {
  auto result = test::run_program({STUDIO_INVOKE_PATH, "get_local_system_info"});
  ASSERT_EQ(result.status, 0) << result.err;
  // ordered_json keeps the keys as printed, which the order check below depends on.
  ordered_json answer = ordered_json::parse(result.out)["ok"];
  std::vector<std::string> keys;
  for (auto it = answer.begin(); it != answer.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"computerName", "operatingSystem", "cpu", "memory", "availableStorage"}));
  for (const auto& [key, value] : answer.items()) {
    EXPECT_TRUE(value.is_string()) << key;
    EXPECT_NE(value.get<std::string>(), "") << key;
    EXPECT_NE(value.get<std::string>(), "Unknown") << key;
  }

  auto hostname = test::run_program({"hostname"});
  EXPECT_EQ(answer["computerName"].get<std::string>() + "\n", hostname.out);
  // Accepts "NAME (N logical cores)" or just "N logical cores"; N cannot start with zero.
  EXPECT_TRUE(std::regex_match(answer["cpu"].get<std::string>(), std::regex(R"((.+ \()?[1-9][0-9]* logical cores\)?)")))
      << answer["cpu"];
  EXPECT_TRUE(std::regex_match(answer["memory"].get<std::string>(),
                               std::regex(R"([0-9]+\.[0-9] (GB|TB) total( / [0-9]+\.[0-9] (GB|TB) available)?)")))
      << answer["memory"];
  // The struct keyword is required because the function statvfs hides the type of the same name.
  struct statvfs root;
  ASSERT_EQ(::statvfs("/", &root), 0);
  // f_blocks counts units of f_frsize bytes; the cast widens it before the multiplication.
  const std::string total = format_size_text(static_cast<std::uint64_t>(root.f_blocks) * root.f_frsize);
  // Only the total is compared by value, since free space can change between the two readings. Its
  // dot is escaped so that it matches only a dot: "465.7 GB" becomes "465\.7 GB".
  EXPECT_TRUE(std::regex_match(answer["availableStorage"].get<std::string>(),
                               std::regex(R"([0-9]+\.[0-9] (GB|TB) free / )" + std::regex_replace(total, std::regex(R"(\.)"), R"(\.)") + " total")))
      << answer["availableStorage"] << " vs " << total;
}

}  // namespace
}  // namespace studio
