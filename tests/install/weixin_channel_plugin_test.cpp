// The Weixin channel plugin install on this machine, as studio-invoke shows
// it: the skip when the plugin is loaded, the events of a script run, and the
// error texts.

#include "install/weixin_channel_plugin.hpp"

#include <gtest/gtest.h>

#include "harness/fake_tarnwick.hpp"
#include "install_test_support.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;

// Builds the expected text of one log event. The ordered JSON type keeps the fields as they are
// added, so their order here is part of what the tests demand.
std::string plugin_log(const std::string& target, const std::string& stream, const std::string& line) {
  ordered_json p = ordered_json::object();
  p["scriptId"] = "install_weixin_channel";
  p["targetOs"] = target;
  p["stream"] = stream;
  p["line"] = line;
  return "channel-plugin:log " + p.dump();
}

// Fixture with a fake `tarnwick` on PATH and a script folder of its own. A test decides what the
// runtime answers and what the install script does, then compares the lines that studio-invoke
// prints, the answer being the last.
class WeixinLocal : public testing::Test {
 protected:
  void SetUp() override {
    bin_ = env_.folder("bin");
    env_.set("PATH", bin_.string() + ":/usr/bin:/bin");
    scripts_ = env_.folder("scripts");
    fake_.emplace(env_, bin_);
  }

  // The list the runtime answers while the Weixin plugin is not there.
  void plugin_absent() { fake_->answer("plugins list", {.out = "other-plugin  loaded\n"}); }

  // Follows the layout the app searches: `channel_plugins`, the target, then the script with
  // `.ps1` for Windows and `.sh` otherwise. The path is returned because it appears in events and
  // errors.
  fs::path write_script(const std::string& target, const std::string& body) {
    const std::string ext = target == "windows" ? "ps1" : "sh";
    fs::path path = scripts_ / "channel_plugins" / target / ("install_weixin_channel." + ext);
    // Not executable on purpose of the mode 0644, so the script runs only if it is handed to an
    // interpreter.
    test::write_file(path, body, fs::perms(0644));
    return path;
  }

  std::vector<test::DriverLine> invoke(const std::string& request) {
    // The script folder is set for this one call only. A test that calls `invoke_events` without
    // it gets the shipped scripts.
    return test::invoke_events("", "install_weixin_channel_plugin", R"({"request":)" + request + "}",
                               {{"STUDIO_SCRIPTS_DIR", scripts_.string()}});
  }

  static std::vector<std::string> texts(const std::vector<test::DriverLine>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(line.text);
    return out;
  }

  test::ScratchEnvironment env_;
  fs::path bin_, scripts_;
  std::optional<test::FakeTarnwick> fake_;
};

// The plugin list alone decides. The script would leave a file named `ran` in home, so its absence
// and the single recorded call show that the install was skipped.
TEST_F(WeixinLocal, ALoadedPluginIsNotInstalledAgain) {
  fake_->answer("plugins list", {.out = "tarnwick-weixin  0.3.1  loaded\n"});
  write_script("linux", "echo ran > \"$HOME/ran\"\n");
  auto lines = invoke("{}");
  EXPECT_EQ(texts(lines), std::vector<std::string>{
                              R"({"ok":{"targetOs":"linux","scriptPath":"already-installed","output":"Tarnwick Weixin plugin is already installed and loaded; skipped reinstall."}})"});
  EXPECT_FALSE(fs::exists(env_.home() / "ran"));
  EXPECT_EQ(fake_->calls(), (std::vector<std::vector<std::string>>{{"plugins", "list"}}));
}

// A null target means this machine. With no output the error ends after the exit code; when the
// script printed something, that follows after a full stop, as the next test shows.
TEST_F(WeixinLocal, ASilentScriptThatFailsEndsWithTheFailedLine) {
  plugin_absent();
  const fs::path script = write_script("linux", "exit 3\n");
  auto lines = invoke(R"({"targetOs":null})");
  EXPECT_EQ(texts(lines),
            (std::vector<std::string>{
                plugin_log("linux", "system", "Starting install_weixin_channel on linux: " + script.string()),
                plugin_log("linux", "system", "Failed install_weixin_channel on linux with exit code 3."),
                ordered_json{{"error", "channel plugin script '" + script.string() + "' failed (exit code: 3)"}}.dump()}));
}

// Each body is run as a script, and the events, the answer and any error are worked out from the
// table. The request says "Ubuntu", which has to be taken as linux.
TEST_F(WeixinLocal, ScriptOutputBecomesEventsAndTheAnswer) {
  plugin_absent();
  struct Case {
    std::string body;
    std::vector<std::pair<std::string, std::string>> lines;  // stream, line
    std::optional<std::string> failure;                       // the error after "failed (exit code: "
  };
  // In order: spaces are trimmed and a line of colour codes alone disappears; stderr output does
  // not make a run fail; a byte that is not UTF-8 ends the reading of that stream, so "later" is
  // lost but the run still succeeds; a script killed by a signal has no exit code and reports
  // "unknown"; a failed run repeats its output in the error.
  const Case cases[] = {
      {"echo '  first  '\nprintf '\\033[31m\\033[0m\\n'\necho second\n",
       {{"stdout", "first"}, {"stdout", "second"}}, std::nullopt},
      {"echo 'warn: careful' >&2\n", {{"stderr", "warn: careful"}}, std::nullopt},
      {"printf 'bad \\377 byte\\nlater\\n' >&2\n",
       {{"reader", "failed to read stderr for '<script>': stream did not contain valid UTF-8"}},
       std::nullopt},
      {"echo partial\nkill -KILL $$\n", {{"stdout", "partial"}}, "unknown). partial"},
      {"echo why >&2\nexit 4\n", {{"stderr", "why"}}, "4). why"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const fs::path script = write_script("linux", c.body);
    auto lines = invoke(R"({"targetOs":"Ubuntu"})");
    std::vector<std::string> expected{
        plugin_log("linux", "system", "Starting install_weixin_channel on linux: " + script.string())};
    std::string output;
    // Taken by value, because the placeholder is replaced in the copy while the table stays
    // constant.
    for (auto [stream, line] : c.lines) {
      // 8 is the length of `<script>`. The real path is known only after the script has been
      // written, so the table holds this mark instead.
      if (auto at = line.find("<script>"); at != std::string::npos) line.replace(at, 8, script.string());
      expected.push_back(plugin_log("linux", stream, line));
      // The answer joins the lines of both streams, and the reader's message too, with newlines:
      // "first" and "second" become "first\nsecond".
      output += (output.empty() ? "" : "\n") + line;
    }
    if (c.failure) {
      // The table holds the tail of the error, such as "4). why"; the part before the bracket is
      // the code that the event names.
      const std::string code = c.failure->substr(0, c.failure->find(')'));
      expected.push_back(plugin_log("linux", "system", "Failed install_weixin_channel on linux with exit code " + code + "."));
      expected.push_back(ordered_json{{"error", "channel plugin script '" + script.string() + "' failed (exit code: " + *c.failure}}.dump());
    } else {
      expected.push_back(plugin_log("linux", "system", "Finished install_weixin_channel on linux successfully."));
      ordered_json ok = ordered_json::object();
      ok["targetOs"] = "linux";
      ok["scriptPath"] = script.string();
      ok["output"] = output;
      expected.push_back(ordered_json{{"ok", ok}}.dump());
    }
    EXPECT_EQ(texts(lines), expected);
  }
}

// The script prints where it finds `tarnwick`, which must be the folder this test put first on
// PATH.
TEST_F(WeixinLocal, TheToolsSearchPathReachesTheScript) {
  plugin_absent();
  const fs::path script = write_script("linux", "command -v tarnwick\n");
  auto lines = invoke("{}");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().payload["ok"]["output"], (bin_ / "tarnwick").string());
}

// Only a Windows script exists here, so macOS and the default target fail for want of one. For
// Windows the script is found and the start is announced, but the program to run it is not there,
// hence error 2. A remote Windows host is refused before anything starts.
TEST_F(WeixinLocal, ErrorsBeforeAnyScriptRuns) {
  plugin_absent();
  const fs::path ps1 = write_script("windows", "Write-Output hi\n");
  struct Case {
    std::string request;
    std::string error;
    bool started;
  };
  const Case cases[] = {
      {R"({"targetOs":"macOS"})", "missing channel plugin install script for target 'macos'", false},
      {R"({})", "missing channel plugin install script for target 'linux'", false},
      {R"({"targetOs":"Windows"})",
       "failed to run channel plugin script '" + ps1.string() + "': No such file or directory (os error 2)", true},
      {R"({"targetOs":"windows","remote":{"host":"127.0.0.1","username":"nobody"}})",
       "remote windows channel plugin install is not supported in this flow", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto lines = invoke(c.request);
    std::vector<std::string> expected;
    if (c.started)
      expected.push_back(plugin_log("windows", "system", "Starting install_weixin_channel on windows: " + ps1.string()));
    expected.push_back(ordered_json{{"error", c.error}}.dump());
    EXPECT_EQ(texts(lines), expected);
  }
}

// Runs the real script against the fake runtime and checks which plugin commands it gives.
TEST_F(WeixinLocal, TheShippedScriptInstallsOrUpdatesEnablesAndRestarts) {
  struct Case {
    std::vector<std::pair<std::string, test::FakeAnswer>> answers;
    std::vector<std::vector<std::string>> calls;  // after the readiness check's list
    std::string last_line;                        // the answer's last output line
  };
  const std::vector<std::string> install{"plugins", "install", "tarnwick-weixin"};
  const std::vector<std::string> update{"plugins", "update", "tarnwick-weixin"};
  const std::vector<std::string> enable{"plugins", "enable", "tarnwick-weixin"};
  const std::vector<std::string> restart{"gateway", "restart"};
  // Where all commands succeed the order is install, enable, restart. An install that fails
  // because the plugin is already present, in whatever mix of capitals is shown here, goes on with
  // an update. Another failure ends the script, with no enable and no restart.
  const Case cases[] = {
      {{}, {install, enable, restart}, "[install_weixin_channel] plugin tarnwick-weixin is installed and enabled"},
      {{{"plugins install tarnwick-weixin", {.err = "Error: plugin Is Already Present", .exit = 1}}},
       {install, update, enable, restart},
       "[install_weixin_channel] plugin tarnwick-weixin is installed and enabled"},
      {{{"plugins install tarnwick-weixin", {.err = "network down", .exit = 1}}},
       {install},
       "[install_weixin_channel] error: installing tarnwick-weixin failed: network down"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last_line);
    // Run again for each case to get a new fake, so answers and calls of the case before do not
    // carry over.
    SetUp();
    plugin_absent();
    for (const auto& [args, answer] : c.answers) fake_->answer(args, answer);
    fake_->answer_default({});
    auto lines = test::invoke_events("", "install_weixin_channel_plugin", R"({"request":{}})");
    ASSERT_FALSE(lines.empty());
    const json& answer = lines.back().payload;
    // A success has the output under `ok`, a failure has it at the end of the error text; either
    // way it must close with the expected line.
    const std::string output = answer.contains("ok") ? answer["ok"]["output"].get<std::string>()
                                                     : answer.value("error", std::string());
    EXPECT_TRUE(output.ends_with(c.last_line)) << output;
    auto calls = fake_->calls();
    ASSERT_FALSE(calls.empty());
    // The first call is the plugin list that the app itself asks for before running the script;
    // the rest were made by the script.
    EXPECT_EQ(std::vector<std::vector<std::string>>(calls.begin() + 1, calls.end()), c.calls);
  }
}

// The request is refused while it is decoded, so no fake runtime is needed. In the array form
// fields go by position, and one element is too few.
TEST(WeixinRequest, AWrongTypeOrLengthIsRefused) {
  test::ScratchEnvironment env;
  auto wrong = test::run_program({STUDIO_INVOKE_PATH, "install_weixin_channel_plugin", R"({"request":{"targetOs":5}})"});
  EXPECT_NE(wrong.out.find("invalid type: integer `5`, expected a string"), std::string::npos) << wrong.out;
  auto length = test::run_program({STUDIO_INVOKE_PATH, "install_weixin_channel_plugin", R"({"request":["linux"]})"});
  EXPECT_NE(length.out.find("invalid length 1"), std::string::npos) << length.out;
}

}  // namespace
}  // namespace studio
