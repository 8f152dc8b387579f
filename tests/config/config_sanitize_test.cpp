// The gateway defaults and the local sanitiser as the runtime finds the file
// afterwards: the bytes written, or the file left exactly as it was.

#include "config/config_sanitize.hpp"

#include <gtest/gtest.h>

#include <set>

#include "config_test_support.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// The three keys follow different rules. Mode is overwritten whatever it held, even a number,
// while bind and port are filled in only when the key is absent.
TEST(GatewayDefaults, ForceLocalModeAndFillOnlyMissingBindAndPort) {
  struct Case {
    const char* before;
    const char* after;
    bool changed;
  };
  // A null bind or a text port counts as present and stays. A gateway that is no object is
  // replaced as a whole, so "on" becomes the three defaults. A root that is no object is left
  // alone and reported as unchanged.
  const Case cases[] = {
      {"{}", R"({"gateway": {"bind": "loopback", "mode": "local", "port": 18789}})", true},
      {R"({"gateway": {"mode": "local", "bind": "0.0.0.0", "port": 1}})",
       R"({"gateway": {"mode": "local", "bind": "0.0.0.0", "port": 1}})", false},
      {R"({"gateway": {"mode": "remote", "bind": "lan", "port": 2}})",
       R"({"gateway": {"mode": "local", "bind": "lan", "port": 2}})", true},
      {R"({"gateway": {"mode": 1, "bind": null, "port": "x"}})",
       R"({"gateway": {"mode": "local", "bind": null, "port": "x"}})", true},
      {R"({"gateway": "on"})", R"({"gateway": {"bind": "loopback", "mode": "local", "port": 18789}})", true},
      {R"({"gateway": {"mode": "local", "port": 3, "auth": {"token": "t"}}})",
       R"({"gateway": {"mode": "local", "bind": "loopback", "port": 3, "auth": {"token": "t"}}})", true},
      {"[1]", "[1]", false},
      {"5", "5", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    json document = json::parse(c.before);
    // The document is edited in place, and the returned flag says whether anything differs from
    // before.
    EXPECT_EQ(ensure_gateway_runtime_defaults(document), c.changed);
    EXPECT_EQ(document, json::parse(c.after));
  }
}

// The test framework builds a new fixture for each test, so each one starts with its own scratch
// home.
class LocalSanitize : public testing::Test {
 protected:
  fs::path config() const { return env_.home() / ".tarnwick" / "tarnwick.json"; }
  test::ScratchEnvironment env_;
};

TEST_F(LocalSanitize, RewritesOnlyWhatNeedsAChangeWithoutABackup) {
  // Comments, bare keys and single quotes would all be lost in a rewrite, so equal bytes
  // afterwards show that the file was left as it was. The nested accept_tos must not trigger a
  // change either.
  const std::string complete_with_comment =
      "// kept\n{gateway: {mode: 'local', bind: 'lan', port: 1}, nested: {accept_tos: true}}\n";
  struct Case {
    const char* label;
    std::string before;
    std::string after;
  };
  // A blank file is treated as an empty object and gets the gateway defaults. The onboarding keys
  // are dropped at the root whatever their value, but the same key inside x stays. A list root
  // passes through without an error.
  const Case cases[] = {
      {"blank file", "  \n",
       "{\n  \"gateway\": {\n    \"bind\": \"loopback\",\n    \"mode\": \"local\",\n    \"port\": 18789\n  }\n}\n"},
      {"nothing to change", complete_with_comment, complete_with_comment},
      {"onboarding switch at the top",
       "{accept_tos: true, skip_onboarding: 1, gateway: {mode: 'local', bind: 'lan', port: 1}, x: {accept_tos: 2}}",
       "{\n  \"gateway\": {\n    \"bind\": \"lan\",\n    \"mode\": \"local\",\n    \"port\": 1\n  },\n"
       "  \"x\": {\n    \"accept_tos\": 2\n  }\n}\n"},
      {"list root", "[1, 2]", "[1, 2]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // 0640 differs from the 0600 a newly made configuration gets, so a rewrite that lost the old
    // mode would show.
    write_file(config(), c.before, fs::perms(0640));
    ASSERT_EQ(sanitize_local_tarnwick_config(), Result<void>());
    EXPECT_EQ(read_file(config()), c.after);
    EXPECT_EQ(test::mode_of(config()), 0640u);
    // A set, because a directory is listed in no fixed order. Comparing all the names also catches
    // a leftover temporary file.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(config().parent_path()))
      names.insert(entry.path().filename().string());
    // No backup copy; the lock file of the change stays beside the file.
    EXPECT_EQ(names, (std::set<std::string>{".tarnwick.json.lock", "tarnwick.json"}));
  }
}

// A missing file is a success and not an error, and no folder or lock file is created for it. An
// unset HOME is treated the same way.
TEST_F(LocalSanitize, DoesNothingWithoutHomeOrFile) {
  EXPECT_EQ(sanitize_local_tarnwick_config(), Result<void>());
  EXPECT_FALSE(fs::exists(env_.home() / ".tarnwick"));
  env_.set("HOME", std::nullopt);
  EXPECT_EQ(sanitize_local_tarnwick_config(), Result<void>());
}

// Unlike a missing file, a broken one is an error for the caller. It is not replaced by defaults,
// which would lose what the user wrote.
TEST_F(LocalSanitize, AFileThatDoesNotParseIsReportedAndLeftAlone) {
  write_file(config(), "{gateway: ");
  auto result = sanitize_local_tarnwick_config();
  // Has to stop here on success, since the checks below read the error text.
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("failed to parse config '" + config().string() + "': ")) << result.error();
  EXPECT_NE(result.error().find("parse error"), std::string::npos) << result.error();  // the strict reader's reason
  EXPECT_EQ(read_file(config()), "{gateway: ");
}

}  // namespace
}  // namespace studio
