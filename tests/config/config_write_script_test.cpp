// The pieces of the remote write that need no host: its script, run by the
// shells a host offers, and the paths read back from the script's output.

#include <gtest/gtest.h>

#include "config/remote_config.hpp"

#include <set>

#include "config_test_support.hpp"
#include "harness/process.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;

// The script run by the shells a host offers, in a home folder of its own.
class RemoteWriteScript : public testing::TestWithParam<const char*> {
 protected:
  fs::path folder() const { return env_.home() / ".tarnwick"; }
  fs::path config() const { return folder() / "tarnwick.json"; }
  // The script goes in as the argument of -c, which leaves standard input free for the
  // configuration text. HOME is the scratch home, so config() names the file the script is
  // expected to write.
  test::ProcessResult run(const std::string& input) {
    return test::run_program({GetParam(), "-c", std::string(remote_config_write_script())}, input,
                             {{"HOME", env_.home().string()}});
  }
  // A set makes the comparison independent of the order in which the directory lists its entries.
  // The folder must exist, or the iterator throws.
  std::set<std::string> names_in(const fs::path& at) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(at)) names.insert(entry.path().filename().string());
    return names;
  }
  test::ScratchEnvironment env_;
};

TEST_P(RemoteWriteScript, WritesANewOwnerOnlyFileFromTheTextOnStandardInput) {
  // Quotes, $HOME and backquotes would change if a shell evaluated the text, so finding them
  // unaltered in the file shows that it passed as plain data.
  auto result = run(remote_config_write_input("{\n  \"a\": \"it's $HOME `x`\"\n}"));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "__CONFIG_PATH__" + config().string() + "\n");
  EXPECT_EQ(test::read_file(config()), "{\n  \"a\": \"it's $HOME `x`\"\n}\n");
  EXPECT_EQ(test::mode_of(config()), 0600u);
  EXPECT_EQ(test::mode_of(folder()), 0700u);
  // A leftover temporary file or a needless backup would show up here as a second name.
  EXPECT_EQ(names_in(folder()), std::set<std::string>{"tarnwick.json"});
}

TEST_P(RemoteWriteScript, AnExistingFileIsCopiedWholeAndKeepsItsMode) {
  // The mode 0640 differs from the 0600 of a new file, so the checks below notice both a
  // replacement that loses the old mode and a backup that takes it over.
  test::write_file(config(), "{\"old\": 1}\n", fs::perms(0640));
  auto result = run(remote_config_write_input("{\"new\": 2}"));
  ASSERT_EQ(result.status, 0) << result.err;
  auto written = parse_remote_config_write_output(result.out);
  ASSERT_TRUE(written.backup_path);
  EXPECT_EQ(test::read_file(*written.backup_path), "{\"old\": 1}\n");
  EXPECT_EQ(test::mode_of(*written.backup_path), 0600u);
  EXPECT_EQ(test::read_file(config()), "{\"new\": 2}\n");
  EXPECT_EQ(test::mode_of(config()), 0640u);
  EXPECT_EQ(names_in(folder()),
            (std::set<std::string>{"tarnwick.json", fs::path(*written.backup_path).filename().string()}));
}

TEST_P(RemoteWriteScript, ALinkStaysALinkAndTheFileItPointsToIsReplaced) {
  const fs::path real = env_.home() / "kept" / "real.json";
  test::write_file(real, "{\"old\": 1}\n", fs::perms(0604));
  // The write above made the folder of the target; the link needs .tarnwick to exist as well.
  fs::create_directories(folder());
  // The target is relative to the link's own folder: .tarnwick/../kept/real.json is the file
  // above. The script has to resolve it from there.
  fs::create_symlink("../kept/real.json", config());
  auto result = run(remote_config_write_input("{\"new\": 2}"));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::is_symlink(config()));
  EXPECT_EQ(fs::read_symlink(config()), "../kept/real.json");
  EXPECT_EQ(test::read_file(real), "{\"new\": 2}\n");
  EXPECT_EQ(test::mode_of(real), 0604u);
  // Neither a backup nor a temporary file may remain beside the target.
  EXPECT_EQ(names_in(real.parent_path()), std::set<std::string>{"real.json"});
}

TEST_P(RemoteWriteScript, ATextCutShortReplacesNothingAndLeavesNothingBehind) {
  test::write_file(config(), "{\"old\": 1}\n", fs::perms(0600));
  const std::string whole = remote_config_write_input("{\"new\": 2, \"more\": \"text\"}");
  struct Case {
    const char* label;
    std::string input;
    std::string error;
  };
  // Dropping the last 8 bytes cuts into the JSON text but leaves the length line at the front
  // whole, so the script can tell that too little came. Empty input fails as well, though without
  // a message.
  const Case cases[] = {
      {"connection dropped half way", whole.substr(0, whole.size() - 8), "the configuration text arrived incomplete\n"},
      {"nothing arrived", "", ""},
      {"no length line", "{\"new\": 2}\n", "missing length of the configuration text\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto result = run(c.input);
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.error);
    // The old file is written once, before the loop. As no case may change it, the next one starts
    // from the same content.
    EXPECT_EQ(test::read_file(config()), "{\"old\": 1}\n");
    // Only the backup copy of a write that began may stay beside the file.
    for (const auto& name : names_in(folder()))
      EXPECT_TRUE(name == "tarnwick.json" || name.starts_with("tarnwick.backup-")) << name;
  }
}

// The shell's name becomes the suffix of the test name, where gtest accepts letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Shells, RemoteWriteScript, testing::Values("dash", "bash"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(RemoteWriteOutput, ReadsTheReportedPaths) {
  struct Case {
    const char* output;
    std::string config_path;
    std::optional<std::string> backup_path;
  };
  // Paths are trimmed, and the first of repeated markers wins. Without a marker the config path
  // falls back to the default under ~, but a marker with nothing after it gives an empty config
  // path and no backup. A last line without a line feed still counts.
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
  // Strict JSON allows neither the bare key nor the comment, so this text can succeed through the
  // JSON5 reader alone.
  EXPECT_EQ(parse_remote_tarnwick_config_text("{a: 1, // c\n}"), Result<json>(json{{"a", 1}}));
  auto broken = parse_remote_tarnwick_config_text("{a: }");
  ASSERT_FALSE(broken);
  // Four characters stand before the closing brace in "{a: }", hence column 5.
  EXPECT_EQ(broken.error(), "failed to parse remote tarnwick config: unexpected character '}' at line 1, column 5");
}

}  // namespace
}  // namespace studio
