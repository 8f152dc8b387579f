// The runtime's models catalogue of a remote host (the throwaway sshd and its
// test account with a stand-in runtime tool): the answer, the command line the
// host ran, and the failure texts.

#include <gtest/gtest.h>

#include "config/config_test_support.hpp"
#include "harness/account_lock.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"
#include "models/models_catalog.hpp"

namespace studio {
namespace {

using test::invoke;
using test::read_file;
using test::key_connection;
using test::test_sshd;
using test::write_account_file;

// Checks the catalogue fetched over SSH by planting a shell script as the host's runtime tool and
// comparing what comes back. install_tool clears the call log and writes the script, the lookup
// runs it in a real session, and calls() reads the log straight from the account's home folder.
// Script and log are shared by the whole account, so the fixture holds a lock and TearDown removes
// both.
class RemoteModelsCatalog : public testing::Test {
 protected:
  void TearDown() override {
    test::remove_account_path("bin/tarnwick");
    test::remove_account_path("tarnwick-calls.log");
  }
  // A stand-in runtime tool on the host that logs each call's arguments.
  void install_tool(const std::string& body) {
    // Clearing the log first makes calls() cover just the tool installed last, which the loops
    // below rely on.
    test::remove_account_path("tarnwick-calls.log");
    write_account_file("bin/tarnwick",
                       "#!/bin/sh\nprintf '%s|' \"$@\" >> \"$HOME/tarnwick-calls.log\"\necho >> "
                       "\"$HOME/tarnwick-calls.log\"\n" +
                           body,
                       0755);
  }
  std::string calls() const { return read_file(test_sshd().home + "/tarnwick-calls.log"); }

  // Declared first, so it is destroyed last; TearDown runs before that, so the cleanup still
  // happens under the lock.
  test::AccountLock account_;  // ~/bin/tarnwick is the account's only copy
  test::ScratchEnvironment env_;
};

TEST_F(RemoteModelsCatalog, TheHostsListingIsReadWhetherBareOrWrapped) {
  // Two of the four entries survive. The first gpt-5 counts through its tag, whatever its case,
  // and takes its id as name; the later gpt-5 is a duplicate and o3 is neither available nor
  // tagged.
  const std::string entries =
      R"([{"key":"zai/glm-4.6","name":"GLM 4.6","available":true},)"
      R"({"key":"openai/gpt-5","available":false,"tags":["CONFIGURED"]},)"
      R"({"key":"openai/gpt-5","name":"later","available":true},)"
      R"({"key":"openai/o3","available":false}])";
  const std::string catalog =
      R"({"providers":[{"providerId":"openai","models":[{"id":"gpt-5","name":"gpt-5"}]},)"
      R"({"providerId":"zai","models":[{"id":"glm-4.6","name":"GLM 4.6"}]}]})";
  // The second tool writes coloured noise to stderr and a note line ahead of the object on stdout;
  // neither may disturb the parsing.
  const std::string tools[] = {
      "printf '%s\\n' '" + entries + "'\n",
      "printf '\\033[2mloading\\033[0m\\r\\n' >&2\nprintf '%s\\n' 'note: 4 models' '{\"models\":" + entries + "}'\n",
  };
  ordered_json request{{"request", {{"remote", ordered_json::object()}}}};
  const auto& sshd = test_sshd();
  // The blanks around host and user name must be trimmed, or the session could not be opened.
  request["request"]["remote"] = ordered_json{{"host", " " + sshd.host + " "}, {"port", sshd.port},
                                               {"username", sshd.user + " "}, {"authMethod", "ssh"},
                                               {"password", nullptr}, {"sshPrivateKey", sshd.key_text}};
  for (const auto& tool : tools) {
    SCOPED_TRACE(tool);
    install_tool(tool);
    auto answer = invoke("load_tarnwick_runtime_models_catalog", request.dump());
    EXPECT_EQ(answer.out, R"({"ok":)" + catalog + "}\n");
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(calls(), "models|list|--all|--json|\n");
  }
}

TEST_F(RemoteModelsCatalog, FailuresOnTheHostSayWhy) {
  struct Case {
    const char* label;
    std::string tool;
    std::string error;
  };
  // Stderr comes before stdout in the message, each trimmed and joined by a line break: ' no
  // gateway ' and ' listing... ' give "no gateway\nlisting...". Blank output counts as none, and a
  // death by signal has no exit code to report.
  const Case cases[] = {
      {"exit 1 without output", "exit 1\n", "Tarnwick models list failed (exit code: 1)."},
      {"exit 2 with both streams", "echo ' listing... '\necho ' no gateway ' >&2\nexit 2\n",
       "Tarnwick models list failed (exit code: 2). no gateway\nlisting..."},
      {"exit 3 with only blanks", "echo '   '\nexit 3\n", "Tarnwick models list failed (exit code: 3)."},
      {"killed by a signal", "kill -TERM $$\n", "Tarnwick models list failed (exit code: unknown)."},
      {"success without output", "exit 0\n", "Tarnwick command returned empty output"},
      {"success without JSON", "echo 'no models'\n", "failed to parse JSON from Tarnwick output"},
      {"an object without models", "echo '{\"items\":[]}'\n", "invalid models list response payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    install_tool(c.tool);
    auto catalog = load_tarnwick_runtime_models_catalog_impl(LoadRuntimeModelsCatalogRequest{key_connection()});
    ASSERT_FALSE(catalog);
    EXPECT_EQ(catalog.error(), c.error);
  }
}

TEST_F(RemoteModelsCatalog, ASessionThatCannotSignInFailsWithItsOwnText) {
  install_tool("echo '[]'\n");
  auto wrong = key_connection();
  wrong.auth_method = "password";
  wrong.password = "not-the-password";
  auto catalog = load_tarnwick_runtime_models_catalog_impl(LoadRuntimeModelsCatalogRequest{wrong});
  ASSERT_FALSE(catalog);
  EXPECT_EQ(catalog.error(), "ssh password auth failed: Access denied for 'password'. Authentication that can continue: publickey,password");
  // The tool would have answered with a valid empty list, so an empty log shows that the failed
  // sign-in stopped the lookup before the command.
  EXPECT_EQ(calls(), "");
}

}  // namespace
}  // namespace studio
