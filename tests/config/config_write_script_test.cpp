// The pieces of the remote write that need no host: its script and the paths
// read back from the script's output.

#include <gtest/gtest.h>

#include "config/remote_config.hpp"

namespace studio {
namespace {

TEST(RemoteWriteScript, TakesTheTextFromStandardInputOnly) {
  std::string_view script = remote_config_write_script();
  EXPECT_TRUE(script.starts_with("umask 077; ")) << script;
  EXPECT_NE(script.find("cat > \"$CONFIG_PATH\" || exit; "), std::string_view::npos) << script;
  EXPECT_EQ(script.find("<<"), std::string_view::npos) << script;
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
