// Provider plugin preparation on this machine: what the runtime's tool is
// asked, in order, and the answers and error texts, through studio-invoke.

#include "install/provider_plugin_prepare.hpp"

#include <gtest/gtest.h>

#include "exec/local_command.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/process.hpp"
#include "install_test_support.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::vector<std::string>>;

// Runs prepare_tarnwick_provider on this machine with a fake tool on PATH, and compares the final
// answer line and the exact sequence of tool calls. By default the fake lets calls succeed, so
// each test registers only the answers that matter to it, after SetUp and before invoking. Where a
// test needs a second round, it calls SetUp again for a new fake. Expected errors are built with
// error_line or taken from a direct run of the same tool call.
std::string error_line(const std::string& text) { return ordered_json{{"error", text}}.dump(); }

class ProviderLocal : public testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at once, so no fake is built and the test body does not run.
    if (test::gateway_port_taken()) GTEST_SKIP() << "something already listens on 127.0.0.1:18789";
    bin_ = env_.folder("bin");
    env_.set("PATH", bin_.string() + ":/usr/bin:/bin");
    scripts_ = env_.folder("scripts");
    // Replaces any earlier fake along with its answers and recorded calls.
    fake_.emplace(env_, bin_);
    // Preparation asks for the status after restarting the gateway, and this reports it as
    // running.
    fake_->answer("gateway status", {.out = "Runtime: running\n"});
    fake_->answer_default({});
  }

  std::vector<test::DriverLine> invoke(const ordered_json& request) {
    // Points the command at the scratch scripts folder, which is empty unless a test writes to it.
    return test::invoke_events("", "prepare_tarnwick_provider", ordered_json{{"request", request}}.dump(),
                               {{"STUDIO_SCRIPTS_DIR", scripts_.string()}});
  }

  // The answer is printed after any events, so it is the last line. No output gives an empty text
  // that fails the comparison instead of reading past the end.
  static std::string answer(const std::vector<test::DriverLine>& lines) {
    return lines.empty() ? std::string() : lines.back().text;
  }

  test::ScratchEnvironment env_;
  fs::path bin_, scripts_;
  std::optional<test::FakeTarnwick> fake_;
};

TEST_F(ProviderLocal, AProviderWithoutAPluginRunsNothing) {
  // Three forms with one result: no plugin id, a blank one whose install spec is then ignored, and
  // an array read by position. The blanks around " acme " are trimmed in the answer.
  for (const auto& request : {ordered_json{{"providerId", " acme "}},
                              ordered_json{{"providerId", "acme"}, {"pluginId", "  "}, {"pluginInstallSpec", "x"}},
                              ordered_json::array({"acme", nullptr, nullptr, nullptr})}) {
    SCOPED_TRACE(request.dump());
    auto lines = invoke(request);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(answer(lines),
              R"({"ok":{"providerId":"acme","pluginEnabled":false,"message":"No additional provider dependencies required."}})");
  }
  // Checked after the loop, so it covers all three requests.
  EXPECT_TRUE(fake_->calls().empty());
}

TEST_F(ProviderLocal, APluginAlreadyThereIsUpdatedThenEnabledAndTheGatewayRestarted) {
  // The spec is trimmed before use. This failure means the plugin is already there, so preparation
  // goes on to update it instead of stopping.
  fake_->answer("plugins install @acme/provider", {.err = "Plugin ALREADY EXISTS", .exit = 1});
  // A failed update is tolerated: the existing plugin is still enabled.
  fake_->answer("plugins update acme-plugin", {.err = "update failed", .exit = 1});
  auto lines = invoke({{"providerId", "acme"}, {"pluginId", "acme-plugin"}, {"pluginInstallSpec", " @acme/provider "}});
  EXPECT_EQ(answer(lines),
            R"({"ok":{"providerId":"acme","pluginEnabled":true,"message":"Provider dependencies are ready."}})");
  // Install uses the spec, while update and enable use the plugin id. The repair must not wait for
  // input, hence its two extra flags.
  EXPECT_EQ(fake_->calls(), (Calls{{"plugins", "install", "@acme/provider"},
                                   {"plugins", "update", "acme-plugin"},
                                   {"plugins", "enable", "acme-plugin"},
                                   {"doctor", "--repair", "--non-interactive", "--yes"},
                                   {"gateway", "restart"},
                                   {"gateway", "status"}}));
}

TEST_F(ProviderLocal, RefusedRequestsRunNothing) {
  struct Case {
    ordered_json request;
    std::string error;
  };
  // Ids are checked after trimming, so "  " counts as missing, while a blank inside an id is
  // refused. A leading dash is refused because the tool would read the value as an option; "
  // --link=/x" shows that the spec is trimmed before that check.
  const Case cases[] = {
      {{{"providerId", "  "}}, "providerId is required"},
      {{{"providerId", "ac me"}}, "providerId contains unsupported characters"},
      {{{"providerId", "acme"}, {"pluginId", "acme;rm"}}, "pluginId contains unsupported characters"},
      {{{"providerId", "acme"}, {"pluginId", "--help"}}, "pluginId must not begin with '-'"},
      {{{"providerId", "acme"}, {"pluginId", "acme"}, {"pluginInstallSpec", " --link=/x"}},
       "pluginInstallSpec must not begin with '-'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.dump());
    EXPECT_EQ(answer(invoke(c.request)), error_line(c.error));
  }
  // Only the part naming the field is compared, not the whole message.
  auto missing = invoke({{"pluginId", "acme"}});
  EXPECT_NE(answer(missing).find("missing field `providerId`"), std::string::npos) << answer(missing);
  EXPECT_TRUE(fake_->calls().empty());
}

TEST_F(ProviderLocal, TheDiagnosticLineComesAfterTheChecksWithControlCharactersEscaped) {
  auto run = [&](const ordered_json& request) {
    // Calls the program directly because invoke_events returns only standard output, and the
    // diagnostic line goes to standard error.
    return test::run_program({STUDIO_INVOKE_PATH, "prepare_tarnwick_provider", ordered_json{{"request", request}}.dump()},
                             "", {{"STUDIO_SCRIPTS_DIR", scripts_.string()}});
  };
  // The newline would start a forged diagnostic line and the escape sequence would clear the
  // terminal if the id were printed raw.
  auto forged = run({{"providerId", "acme"}, {"pluginId", "x\n[prepare-provider] provider_id='forged'\x1b[2J"}});
  EXPECT_EQ(forged.out, error_line("pluginId contains unsupported characters") + "\n");
  // The refusal comes before the diagnostic line, so not even an escaped one appears.
  EXPECT_EQ(forged.err.find("[prepare-provider]"), std::string::npos) << forged.err;

  // Blanks around a good id are trimmed for the work; the line shows what came, escaped.
  auto padded = run({{"providerId", "acme"}, {"pluginId", " \tacme\n"}});
  EXPECT_EQ(padded.status, 0) << padded.out;
  std::vector<std::string> lines;
  for (const auto& line : test::lines_of(padded.err))
    if (line.starts_with("[prepare-provider]")) lines.push_back(line);
  // One element means one line: the tab and newline in the id are printed as the two-character
  // texts \t and \n.
  EXPECT_EQ(lines, std::vector<std::string>{
                       "[prepare-provider] provider_id='acme' remote='false' plugin_id=' \\tacme\\n'"});
  EXPECT_EQ(fake_->calls().front(), (std::vector<std::string>{"plugins", "install", "acme"}));
}

TEST_F(ProviderLocal, ToolFailuresEndThePreparation) {
  struct Case {
    std::string failing;  // the call that fails
    Calls calls;
    std::string prefix;  // before the tool's own text, if any
  };
  // A failed install stops before enable, and a failed enable stops before the repair and restart.
  const Case cases[] = {
      {"plugins install acme-plugin", {{"plugins", "install", "acme-plugin"}}, ""},
      {"plugins enable acme-plugin",
       {{"plugins", "install", "acme-plugin"}, {"plugins", "enable", "acme-plugin"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    SetUp();
    fake_->answer(c.failing, {.out = "", .err = "registry unreachable", .exit = 2});
    std::vector<std::string> args;
    // Splits the call at its blanks. For "plugins install acme-plugin", from goes 0, 8, 16; no
    // blank is found after 16, so the rest is taken and from becomes npos, which ends the loop.
    for (std::size_t from = 0, to; from != std::string::npos; from = to == std::string::npos ? to : to + 1) {
      to = c.failing.find(' ', from);
      args.push_back(c.failing.substr(from, to == std::string::npos ? to : to - from));
    }
    auto direct = run_tarnwick_command(args);
    ASSERT_FALSE(direct);
    // The direct run above was recorded too, so the calls made by the command start after this
    // count.
    const std::size_t before = fake_->calls().size();
    auto lines = invoke({{"providerId", "acme"}, {"pluginId", "acme-plugin"}});
    EXPECT_EQ(answer(lines), error_line(c.prefix + direct.error()));
    auto calls = fake_->calls();
    // Iterator arithmetic takes a signed offset, hence the cast.
    EXPECT_EQ(Calls(calls.begin() + static_cast<long>(before), calls.end()), c.calls);
  }
}

TEST_F(ProviderLocal, TheWeixinPluginGoesToItsChannelScript) {
  fake_->answer("plugins list", {.out = "tarnwick-weixin  loaded\n"});
  auto lines = invoke({{"providerId", "weixin"}, {"pluginId", "Tarnwick-WEIXIN"}});
  EXPECT_EQ(answer(lines),
            R"({"ok":{"providerId":"weixin","pluginEnabled":true,"message":"Provider dependencies are ready."}})");
  // The list already shows the plugin loaded, so two listings are all that happens: no install,
  // enable or restart.
  EXPECT_EQ(fake_->calls(), (Calls{{"plugins", "list"}, {"plugins", "list"}}));

  // Installed by the script, but the list still does not show it loaded.
  SetUp();
  // "installed" does not count as loaded, so the channel script runs this time. The answer stays
  // the same afterwards, so the final check fails.
  fake_->answer("plugins list", {.out = "tarnwick-weixin  installed\n"});
  test::write_file(scripts_ / "channel_plugins" / "linux" / "install_weixin_channel.sh", "echo installed\n",
                   fs::perms(0644));
  lines = invoke({{"providerId", "weixin"}, {"pluginId", "tarnwick-weixin"}});
  ASSERT_FALSE(lines.empty());
  // The script's output arrives as log events ahead of the answer, which shows that it ran.
  EXPECT_EQ(lines.front().event, "channel-plugin:log");
  EXPECT_EQ(answer(lines),
            error_line("Tarnwick plugin 'tarnwick-weixin' was found, but its load state could not be confirmed."));
}

}  // namespace
}  // namespace studio
