// The pieces of the remote write that need no host: the here-document's end
// marker and the paths read back from the script's output.

#include <gtest/gtest.h>

#include "config/remote_config.hpp"

namespace studio {
namespace {

TEST(RemoteWriteMarker, GrowsUntilTheTextNoLongerHoldsIt) {
  EXPECT_EQ(remote_config_heredoc_marker("{}\n", 1700000000123), "__TARNWICK_REMOTE_CONFIG_1700000000123__");
  EXPECT_EQ(remote_config_heredoc_marker("{\"a\": \"__TARNWICK_REMOTE_CONFIG_7__\"}", 7),
            "__TARNWICK_REMOTE_CONFIG_7___X");
  EXPECT_EQ(remote_config_heredoc_marker("x __TARNWICK_REMOTE_CONFIG_7___X y __TARNWICK_REMOTE_CONFIG_7__", 7),
            "__TARNWICK_REMOTE_CONFIG_7___X_X");
}

TEST(RemoteWriteScript, KeepsTheTextOutOfTheShellsReach) {
  std::string script = remote_config_write_script("{\"k\": \"$HOME `id` '\\n\"}\n", "__M__");
  EXPECT_TRUE(script.starts_with("umask 077; ")) << script;
  EXPECT_NE(script.find("<<'__M__' || exit\n{\"k\": \"$HOME `id` '\\n\"}\n\n__M__\n"), std::string::npos) << script;
}

TEST(RemoteWriteOutput, ReadsTheReportedPaths) {
  struct Case {
    const char* output;
    std::string config_path;
    std::optional<std::string> backup_path;
  };
  const Case cases[] = {
      {"__CONFIG_PATH__/home/u/.tarnwick/tarnwick.json\n__BACKUP_PATH__/home/u/.tarnwick/tarnwick.backup-9.json\n",
       "/home/u/.tarnwick/tarnwick.json", "/home/u/.tarnwick/tarnwick.backup-9.json"},
      {"motd line\r\n__CONFIG_PATH__ /srv/c.json \r\n", "/srv/c.json", std::nullopt},
      {"nothing useful\n", "~/.tarnwick/tarnwick.json", std::nullopt},
      {"", "~/.tarnwick/tarnwick.json", std::nullopt},
      {"__CONFIG_PATH__\n__BACKUP_PATH__  \n", "", std::nullopt},
      {"__CONFIG_PATH__/a\n__CONFIG_PATH__/b\n__BACKUP_PATH__/x\n__BACKUP_PATH__/y", "/a", "/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    auto write = parse_remote_config_write_output(c.output);
    EXPECT_EQ(write.config_path, c.config_path);
    EXPECT_EQ(write.backup_path, c.backup_path);
  }
}

TEST(RemoteConfigText, StrictJsonFirstThenJson5WithTheJson5ReadersReason) {
  EXPECT_EQ(parse_remote_tarnwick_config_text(R"({"a": [1]})"), Result<json>(json{{"a", {1}}}));
  EXPECT_EQ(parse_remote_tarnwick_config_text("{a: 1, // c\n}"), Result<json>(json{{"a", 1}}));
  auto broken = parse_remote_tarnwick_config_text("{a: }");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "failed to parse remote tarnwick config: unexpected character '}' at line 1, column 5");
}

}  // namespace
}  // namespace studio
