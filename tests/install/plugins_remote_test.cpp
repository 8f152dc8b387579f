// Runtime plugins on a real SSH host (the throwaway sshd and its test
// account): the Weixin channel script staged and run there, and provider
// plugin preparation, as studio-invoke shows them.

#include <gtest/gtest.h>

#include <regex>

#include "harness/account_lock.hpp"
#include "harness/sshd.hpp"
#include "install_test_support.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::test_sshd;
using test::write_account_file;

ordered_json remote_record() {
  const auto& sshd = test_sshd();
  ordered_json remote = ordered_json::object();
  // The leading blank has to be trimmed for the connection to succeed.
  remote["host"] = " " + sshd.host;
  remote["port"] = sshd.port;
  remote["username"] = sshd.user;
  remote["authMethod"] = "ssh";
  remote["sshPrivateKey"] = sshd.key_text;
  return remote;
}

// Building the line through JSON escapes quotes and newlines in the text just as the answer does.
std::string error_line(const std::string& text) { return ordered_json{{"error", text}}.dump(); }

class RemotePlugins : public testing::Test {
 protected:
  void SetUp() override {
    test::remove_account_path(".tarnwick");
    test::remove_account_path("bin/tarnwick");
    test::remove_account_path("tarnwick-calls.log");
    scripts_ = env_.folder("scripts");
  }
  void TearDown() override { SetUp(); }

  // A stand-in runtime tool on the host that logs each call's arguments.
  void install_tool(const std::string& body = "") {
    // The call is logged before body runs, so failing calls are recorded too. A body that exits
    // sets the status; otherwise the tool succeeds. "$*" joins the arguments with blanks, so the
    // log does not show where one argument ends.
    write_account_file("bin/tarnwick", "#!/bin/sh\necho \"$*\" >> \"$HOME/tarnwick-calls.log\"\n" + body + "exit 0\n", 0755);
  }
  // Reads the account's home through the local file system, which works because the sshd runs on
  // this machine.
  std::string calls() const { return read_file(test_sshd().home + "/tarnwick-calls.log"); }

  void write_script(const std::string& body) {
    test::write_file(scripts_ / "channel_plugins" / "linux" / "install_weixin_channel.sh", body, fs::perms(0644));
  }

  // studio-invoke --events; `own_scripts` points it at this test's scripts folder
  // instead of the shipped one.
  std::vector<test::DriverLine> invoke(const std::string& name, const ordered_json& request, bool own_scripts) {
    std::map<std::string, std::string> env;
    // Without this variable the command uses the shipped scripts.
    if (own_scripts) env["STUDIO_SCRIPTS_DIR"] = scripts_.string();
    return test::invoke_events("", name, ordered_json{{"request", request}}.dump(), env);
  }

  // Constructed before the other members and destroyed after them, so the cleanup in TearDown
  // still runs under the lock.
  test::AccountLock account_;
  test::ScratchEnvironment env_;
  fs::path scripts_;
};

// The number in the folder name differs between runs, so only its form can be checked.
const std::regex kStagedScript("/tmp/tarnwick-studio-install-weixin-[0-9]+/install_weixin_channel\\.sh");

TEST_F(RemotePlugins, TheWeixinScriptIsStagedRunAndRemoved) {
  // Reports the working folder and the user, and writes to both streams to show how they are
  // joined.
  write_script("echo \"in $PWD as $(id -un)\"\necho 'note' >&2\n");
  auto lines = invoke("install_weixin_channel_plugin", {{"remote", remote_record()}}, true);
  ASSERT_EQ(lines.size(), 1u) << lines.front().text;  // no events for a remote run
  const json ok = lines[0].payload["ok"];
  ASSERT_TRUE(ok.is_object()) << lines[0].text;
  // The request names no target, so this one was found or assumed by the command.
  EXPECT_EQ(ok["targetOs"], "linux");
  const std::string staged = ok["scriptPath"];
  EXPECT_TRUE(std::regex_match(staged, kStagedScript)) << staged;
  const std::string folder = fs::path(staged).parent_path().string();
  // Standard output comes first, then standard error, with the final newline removed.
  EXPECT_EQ(ok["output"], "in " + folder + " as " + test_sshd().user + "\nnote");
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(RemotePlugins, AFailedOrKilledWeixinScriptFailsAndIsStillRemoved) {
  struct Case {
    std::string body;
    std::string tail;  // after the staged path
  };
  // The detail after the status is standard error, or standard output when that is all there is,
  // and is left out when the script printed nothing. A signal leaves no exit code, hence
  // "unknown".
  const Case cases[] = {
      {"echo 'oops' >&2\nexit 1\n", "' failed (exit code: 1). oops"},
      {"exit 5\n", "' failed (exit code: 5)"},
      // A script ended by a signal has not done its work.
      {"echo before\nkill -KILL $$\n", "' failed (exit code: unknown). before"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    write_script(c.body);
    auto lines = invoke("install_weixin_channel_plugin", {{"targetOs", "linux"}, {"remote", remote_record()}}, true);
    ASSERT_EQ(lines.size(), 1u);
    const std::string error = lines[0].payload.value("error", "");
    const std::string prefix = "remote channel plugin script '";
    ASSERT_TRUE(error.starts_with(prefix)) << lines[0].text;
    // Takes the path between the quotes: the prefix ends with the opening one, and the search for
    // the closing one starts right after it.
    const std::string staged = error.substr(prefix.size(), error.find('\'', prefix.size()) - prefix.size());
    EXPECT_TRUE(std::regex_match(staged, kStagedScript)) << staged;
    EXPECT_EQ(error.substr(prefix.size() + staged.size()), c.tail);
    EXPECT_FALSE(fs::exists(fs::path(staged).parent_path()));
  }
}

TEST_F(RemotePlugins, TheShippedWeixinScriptUpdatesAnInstalledPluginAndRestartsTheGateway) {
  // Only the install call fails, and its text says the plugin exists, which sends the script on to
  // the update.
  install_tool("case \"$*\" in \"plugins install tarnwick-weixin\") echo 'Plugin already exists' >&2; exit 1;; esac\n");
  auto lines = invoke("prepare_tarnwick_provider",
                      {{"providerId", "weixin"}, {"pluginId", "TARNWICK-Weixin"}, {"remote", remote_record()}}, false);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text,
            R"({"ok":{"providerId":"weixin","pluginEnabled":true,"message":"Provider dependencies are ready."}})");
  // The id was sent in mixed case but reaches the tool in lower case.
  EXPECT_EQ(calls(),
            "plugins install tarnwick-weixin\nplugins update tarnwick-weixin\nplugins enable tarnwick-weixin\n"
            "gateway restart\n");
}

TEST_F(RemotePlugins, AProviderPluginIsInstalledOrUpdatedThenEnabled) {
  struct Case {
    std::string tool;
    std::string spec;
    std::string answer;
    std::string calls;
  };
  const std::string ready =
      R"({"ok":{"providerId":"acme","pluginEnabled":true,"message":"Provider dependencies are ready."}})";
  // The calls that follow a successful enable, in order.
  const std::string gateway = "doctor --repair\ngateway install --force\ngateway restart\ngateway status\n";
  // In the second row the install text matches in any case and on standard output, and the failed
  // update is ignored. Its stub also fails "gateway install --force", whose second argument is
  // install too, yet the restart follows and the answer is ready. The quote in "it's/acme" must
  // survive the remote shell. In the third row the colour codes are stripped; in the fourth there
  // is no output, so no colon follows.
  const Case cases[] = {
      {"", "", ready, "plugins install acme-plugin\nplugins enable acme-plugin\n" + gateway},
      {"case \"$2\" in install) echo 'Plugin ALREADY EXISTS'; exit 1;; update) exit 3;; esac\n", "it's/acme", ready,
       "plugins install it's/acme\nplugins update acme-plugin\nplugins enable acme-plugin\n" + gateway},
      {"case \"$1\" in plugins) [ \"$2\" = install ] && { echo '\033[31mboom\033[0m' >&2; exit 1; };; esac\n", "",
       error_line("failed to install remote Tarnwick plugin 'acme-plugin': boom"), "plugins install acme-plugin\n"},
      {"[ \"$2\" = install ] && exit 1\n", "", error_line("failed to install remote Tarnwick plugin 'acme-plugin'"),
       "plugins install acme-plugin\n"},
      {"[ \"$2\" = enable ] && { echo 'not allowed' >&2; exit 2; }\n", "",
       error_line("failed to enable remote Tarnwick plugin 'acme-plugin': not allowed"),
       "plugins install acme-plugin\nplugins enable acme-plugin\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    // Empties the call log and removes the previous row's tool.
    SetUp();
    install_tool(c.tool);
    ordered_json request{{"providerId", "acme"}, {"pluginId", "acme-plugin"}, {"remote", remote_record()}};
    // Without a spec, the plugin id itself is what gets installed.
    if (!c.spec.empty()) request["pluginInstallSpec"] = c.spec;
    auto lines = invoke("prepare_tarnwick_provider", request, false);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, c.answer);
    EXPECT_EQ(calls(), c.calls);
  }
}

}  // namespace
}  // namespace studio
