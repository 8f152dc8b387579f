// The QR sign-in and the logout of a messaging channel on this machine,
// called through studio-invoke as the interface would: the parameters the
// runtime's tool receives, how its reply is read, and what is refused before
// the tool runs.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/record.hpp"
#include "core/text.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/process.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::vector<std::string>>;

// Exercises the QR sign-in and logout commands as a separate process, with a fake tool first on
// PATH. A request is checked, its waiting time is clamped and turned into the tool's own timeout,
// and the tool's reply is reduced to a fixed answer with defaults for what is missing or of the
// wrong type. The fake is scripted before each call and its log is compared afterwards, so a test
// sees both the arguments sent and the answer built from the reply.
std::vector<std::string> gateway_args(const std::string& timeout, const std::string& params,
                                      const std::string& method) {
  return {"gateway", "call", "--json", "--timeout", timeout, "--params", params, method};
}

std::string error(const std::string& text) { return ordered_json{{"error", text}}.dump(); }

class ChannelQrLogin : public testing::Test {
 protected:
  // The child process inherits this PATH, so its search for the tool ends at the fake. The fake
  // can be made only once the bin folder exists, hence the optional member.
  void SetUp() override {
    fs::path bin = env_.folder("bin");
    env_.set("PATH", bin.string() + ":/usr/bin:/bin");
    fake_.emplace(env_, bin);
  }

  // The answer line of one call, without its line feed.
  static std::string call(const std::string& command, const json& request) {
    // Only the output is kept. A refusal is printed there as an error object, so callers compare
    // it just like a success.
    auto result = test::run_program({STUDIO_INVOKE_PATH, command, json{{"request", request}}.dump()});
    std::string line = result.out;
    if (line.ends_with('\n')) line.pop_back();
    return line;
  }

  test::ScratchEnvironment env_;
  std::optional<test::FakeTarnwick> fake_;
};

TEST_F(ChannelQrLogin, StartHandsBackTheQrCodeAndTheTrimmedSessionKey) {
  // The requested 200000 is cut to 180000, the longest wait for a start, and 15000 is added for
  // the tool: 195000. A reply is given for exactly this command line.
  fake_->answer(R"(gateway call --json --timeout 195000 --params {"force":false,"timeoutMs":180000} web.login.start)",
                {.out = "[gateway] starting web login\n"
                        R"({"result":{"qrDataUrl":"data:image/png;base64,AA","sessionKey":" k1 "}})"
                        "\n"});
  // The log line before the JSON is skipped, the fields are taken from inside result, and " k1 "
  // loses its blanks. The reply has no message, so the default one is used.
  EXPECT_EQ(call("start_tarnwick_channel_qr_login", {{"providerId", " whatsapp "}, {"timeoutMs", 200000}}),
            R"({"ok":{"providerId":"whatsapp","qrDataUrl":"data:image/png;base64,AA","sessionKey":"k1",)"
            R"("message":"QR login started."}})");
  EXPECT_EQ(fake_->calls(),
            (Calls{gateway_args("195000", R"({"force":false,"timeoutMs":180000})", "web.login.start")}));

  fake_->answer(R"(gateway call --json --timeout 135000 --params {"sessionKey":"k1","timeoutMs":120000} web.login.wait)",
                {.out = R"({"connected":"true"})"});
  // The text "true" is not the boolean true, so the channel counts as not connected. The session
  // key is trimmed before it is sent, as the scripted command line requires.
  EXPECT_EQ(call("wait_tarnwick_channel_qr_login", {{"providerId", "whatsapp"}, {"sessionKey", " k1 "}}),
            R"({"ok":{"providerId":"whatsapp","connected":false,"message":"Waiting for QR scan finished."}})");
  EXPECT_EQ(fake_->calls().back(),
            gateway_args("135000", R"({"sessionKey":"k1","timeoutMs":120000})", "web.login.wait"));
}

TEST_F(ChannelQrLogin, TheWaitsAreClampedAndBecomeTheToolsTimeout) {
  fake_->answer_default({.out = "{}\n"});
  struct Case {
    const char* command;
    json request;
    std::vector<std::string> args;
  };
  // The wait is held between 1000 and an upper bound, then 15000 is added: 500 becomes 1000 and
  // the tool gets 16000. For the wait command 400000 becomes 300000, and the tool's timeout stops
  // at 300000 too instead of reaching 315000. A null force means false and a null timeoutMs means
  // the default of 35000. A session key of blanks is left out of the parameters altogether.
  const Case cases[] = {
      {"start_tarnwick_channel_qr_login", {{"providerId", "whatsapp"}, {"timeoutMs", 500}},
       gateway_args("16000", R"({"force":false,"timeoutMs":1000})", "web.login.start")},
      {"start_tarnwick_channel_qr_login", {{"providerId", "whatsapp"}, {"force", true}, {"timeoutMs", nullptr}},
       gateway_args("50000", R"({"force":true,"timeoutMs":35000})", "web.login.start")},
      {"start_tarnwick_channel_qr_login", {{"providerId", "whatsapp"}, {"force", nullptr}, {"timeoutMs", 60000}},
       gateway_args("75000", R"({"force":false,"timeoutMs":60000})", "web.login.start")},
      {"wait_tarnwick_channel_qr_login", {{"providerId", "whatsapp"}, {"timeoutMs", 400000}},
       gateway_args("300000", R"({"timeoutMs":300000})", "web.login.wait")},
      {"wait_tarnwick_channel_qr_login", {{"providerId", "whatsapp"}, {"timeoutMs", 0}, {"sessionKey", "  "}},
       gateway_args("16000", R"({"timeoutMs":1000})", "web.login.wait")},
      {"wait_tarnwick_channel_qr_login", {{"providerId", "whatsapp"}, {"sessionKey", "it's"}, {"timeoutMs", 5000}},
       gateway_args("20000", R"({"sessionKey":"it's","timeoutMs":5000})", "web.login.wait")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.dump());
    std::string line = call(c.command, c.request);
    // The reply is an empty object, which still counts as success; only the arguments differ
    // between rows.
    EXPECT_TRUE(line.starts_with(R"({"ok":)")) << line;
    EXPECT_EQ(fake_->calls().back(), c.args);
  }
  // Each command runs the tool exactly once, with no retry or preliminary call.
  EXPECT_EQ(fake_->calls().size(), std::size(cases));
}

TEST_F(ChannelQrLogin, RepliesAreReadLeniently) {
  struct Case {
    const char* command;
    const char* reply;
    std::string answer;
  };
  // Fields may sit at the top or inside result. An empty qrDataUrl, or a number where text
  // belongs, becomes null instead of an error, and a blank message gives way to the default.
  // connected must be the boolean true, so 1 does not count. A null result or a list at the root
  // reads as a reply without fields.
  const Case cases[] = {
      {"start_tarnwick_channel_qr_login", R"({"qrDataUrl":"","sessionKey":7,"message":" Scan it "})",
       R"({"ok":{"providerId":"whatsapp","qrDataUrl":null,"sessionKey":null,"message":"Scan it"}})"},
      {"start_tarnwick_channel_qr_login", R"({"result":{"qrDataUrl":42,"message":"  "}})",
       R"({"ok":{"providerId":"whatsapp","qrDataUrl":null,"sessionKey":null,"message":"QR login started."}})"},
      {"start_tarnwick_channel_qr_login", R"({"result":null})",
       R"({"ok":{"providerId":"whatsapp","qrDataUrl":null,"sessionKey":null,"message":"QR login started."}})"},
      {"wait_tarnwick_channel_qr_login", R"({"result":{"connected":true,"message":"Linked."}})",
       R"({"ok":{"providerId":"whatsapp","connected":true,"message":"Linked."}})"},
      {"wait_tarnwick_channel_qr_login", R"({"connected":1})",
       R"({"ok":{"providerId":"whatsapp","connected":false,"message":"Waiting for QR scan finished."}})"},
      {"wait_tarnwick_channel_qr_login", R"(["connected"])",
       R"({"ok":{"providerId":"whatsapp","connected":false,"message":"Waiting for QR scan finished."}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // Replaces the previous row's reply, so the same command can be answered differently each
    // time.
    fake_->answer_default({.out = c.reply});
    EXPECT_EQ(call(c.command, {{"providerId", "whatsapp"}}), c.answer);
  }
}

TEST_F(ChannelQrLogin, LogoutReportsWhetherASessionWasCleared) {
  struct Case {
    const char* provider;
    const char* reply;
    std::string answer;
  };
  // The reply's message is ignored; the text depends only on whether cleared is the boolean true,
  // so a missing cleared or the text "true" both report no session. A channel name in the reply
  // replaces the requested id, but an empty one does not. The last id shows that underscore, dot
  // and hyphen are accepted in a name.
  const Case cases[] = {
      {" telegram ", R"({"cleared":true,"channel":" tg-main ","message":"ignored"})",
       R"({"ok":{"providerId":"tg-main","cleared":true,"message":"Channel session cleared."}})"},
      {"telegram", R"({"result":{"cleared":true,"channel":""}})",
       R"({"ok":{"providerId":"telegram","cleared":true,"message":"Channel session cleared."}})"},
      {"signal", R"({"channel":"signal","message":"done"})",
       R"({"ok":{"providerId":"signal","cleared":false,"message":"No active channel session found."}})"},
      {"my_bot.v2-x", R"({"cleared":"true"})",
       R"({"ok":{"providerId":"my_bot.v2-x","cleared":false,"message":"No active channel session found."}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider);
    fake_->answer_default({.out = c.reply});
    EXPECT_EQ(call("logout_tarnwick_channel", {{"providerId", c.provider}, {"remote", nullptr}}), c.answer);
    // The padding must be gone before the id reaches the tool, so " telegram " is expected as
    // {"channel":"telegram"}. Logout has a fixed timeout of 25000.
    json params = {{"channel", trimmed(c.provider)}};
    EXPECT_EQ(fake_->calls().back(), gateway_args("25000", params.dump(), "channels.logout"));
  }
}

TEST_F(ChannelQrLogin, RefusedRequestsRunNothing) {
  struct Case {
    const char* command;
    json request;
    std::string answer;
  };
  // QR sign-in accepts by provider name, case-sensitively, so "a/b" is reported as unsupported
  // there while logout complains about its characters. Errors quote the trimmed id, as " telegram
  // " shows, and an id of blanks counts as missing. Logout takes no inner blanks, quotes or
  // non-ASCII letters; the escaped bytes are UTF-8 for an accented e. A timeoutMs of -1 fails in
  // decoding and is not clamped to 1000 as 0 is.
  const Case cases[] = {
      {"start_tarnwick_channel_qr_login", {{"providerId", "WhatsApp"}},
       error("provider 'WhatsApp' does not support in-app QR binding")},
      {"wait_tarnwick_channel_qr_login", {{"providerId", " telegram "}, {"sessionKey", "k"}},
       error("provider 'telegram' does not support in-app QR binding")},
      {"start_tarnwick_channel_qr_login", {{"providerId", "a/b"}},
       error("provider 'a/b' does not support in-app QR binding")},
      {"start_tarnwick_channel_qr_login", {{"providerId", " \t "}}, error("providerId is required")},
      {"wait_tarnwick_channel_qr_login", {{"providerId", ""}}, error("providerId is required")},
      {"logout_tarnwick_channel", {{"providerId", "  "}}, error("providerId is required")},
      {"logout_tarnwick_channel", {{"providerId", "a/b"}}, error("providerId contains unsupported characters")},
      {"logout_tarnwick_channel", {{"providerId", "tele gram"}}, error("providerId contains unsupported characters")},
      {"logout_tarnwick_channel", {{"providerId", "t\xc3\xa9l\xc3\xa9gram"}},
       error("providerId contains unsupported characters")},
      {"logout_tarnwick_channel", {{"providerId", "x';id;'"}}, error("providerId contains unsupported characters")},
      {"start_tarnwick_channel_qr_login", {{"force", false}},
       error("invalid args `request` for command `start_tarnwick_channel_qr_login`: missing field `providerId`")},
      {"wait_tarnwick_channel_qr_login", {{"providerId", "whatsapp"}, {"timeoutMs", -1}},
       error("invalid args `request` for command `wait_tarnwick_channel_qr_login`: invalid value: integer `-1`, "
             "expected u64")},
      {"logout_tarnwick_channel", "telegram",
       error("invalid args `request` for command `logout_tarnwick_channel`: invalid type: string \"telegram\", "
             "expected struct LogoutTarnwickChannelRequest")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.dump());
    EXPECT_EQ(call(c.command, c.request), c.answer);
  }
  // Checked after all the rows: a refusal that came too late would have left its call in the log.
  EXPECT_TRUE(fake_->calls().empty());
}

TEST_F(ChannelQrLogin, AFailedCallAnswersTheGatewaysOwnWords) {
  // Three lines could be reported: a plugin notice on standard output, the error itself and a
  // stack line under it. The answer must carry only the middle one.
  fake_->answer_default({.out = "[plugins] whatsapp: Registered channel\n",
                         .err = "Error: web login provider is not available\n    at run (cli.js:1:1)\n",
                         .exit = 1});
  EXPECT_EQ(call("start_tarnwick_channel_qr_login", {{"providerId", "whatsapp"}}),
            error("Error: web login provider is not available"));
  // With the fake gone, none of the folders on the test's PATH supplies a tool, so the failure is
  // in finding it and the answer explains where it should be installed.
  fs::remove(fake_->tool());
  EXPECT_EQ(call("logout_tarnwick_channel", {{"providerId", "whatsapp"}}),
            error("failed to locate local tarnwick binary. The packaged app may not inherit your shell PATH; please "
                  "ensure Tarnwick is installed in a standard location such as /opt/homebrew/bin or /usr/local/bin."));
}

}  // namespace
}  // namespace studio
