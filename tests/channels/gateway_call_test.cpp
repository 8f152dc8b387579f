// Gateway calls made by the runtime's tool on this machine: the tool's
// arguments, the `--timeout` it is given, the reply's envelope, and the
// failure output shortened to what a user should read.

#include "channels/gateway_call.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "harness/fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::vector<std::string>>;

// The expected value is timeoutMs plus 15000, never above 300000. Parameters without a usable
// timeoutMs, or that are not an object at all, give 25000.
TEST(GatewayCallTimeout, TheToolWaitsFifteenSecondsLongerThanTheMethodAtMostFiveMinutes) {
  struct Case {
    const char* label;
    json params;
    std::uint64_t timeout;
  };
  // The cap is met exactly at 285000 + 15000 = 300000, and 285001 is held there. The largest
  // unsigned number must be capped without wrapping, since adding 15000 to it in 64 bits would
  // give 14999. A plain int is stored as a signed JSON number and that largest one as unsigned, so
  // both kinds have to be read. Zero is a valid wait and gives 15000, while 35000.0 counts as a
  // fraction and is ignored.
  const Case cases[] = {
      {"a wait of 35 s", {{"force", false}, {"timeoutMs", 35000}}, 50000},
      {"no timeoutMs", {{"force", false}}, 25000},
      {"zero", {{"timeoutMs", 0}}, 15000},
      {"negative", {{"timeoutMs", -5}}, 25000},
      {"fractional", {{"timeoutMs", 35000.5}}, 25000},
      {"a whole number written as a fraction", {{"timeoutMs", 35000.0}}, 25000},
      {"a text", {{"timeoutMs", "35000"}}, 25000},
      {"null", {{"timeoutMs", nullptr}}, 25000},
      {"the last wait that fits", {{"timeoutMs", 285000}}, 300000},
      {"one more", {{"timeoutMs", 285001}}, 300000},
      {"a wait of 400 s", {{"timeoutMs", 400000}}, 300000},
      {"the largest unsigned number", {{"timeoutMs", std::numeric_limits<std::uint64_t>::max()}}, 300000},
      {"not an object", json::array({35000}), 25000},
      {"null parameters", nullptr, 25000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(gateway_call_timeout_ms(c.params), c.timeout);
  }
}

// What counts is that a top-level result member exists, not what it holds: null and false replace
// the reply too. A result nested deeper, or inside an array, leaves the reply as it is.
TEST(GatewayResultEnvelope, AResultMemberStandsForTheReply) {
  struct Case {
    const char* reply;
    const char* payload;
  };
  const Case cases[] = {
      {R"({"result": {"qrDataUrl": "data:x", "extra": [1]}, "id": 3})", R"({"qrDataUrl": "data:x", "extra": [1]})"},
      {R"({"result": null, "ok": true})", "null"},
      {R"({"result": false})", "false"},
      {R"({"result": [1, 2]})", "[1, 2]"},
      {R"({"connected": true})", R"({"connected": true})"},
      {R"({"payload": {"result": 1}})", R"({"payload": {"result": 1}})"},
      {R"([{"result": 1}])", R"([{"result": 1}])"},
      {R"("result")", R"("result")"},
      {"42", "42"},
      {"null", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // Both sides are parsed before comparing, so spacing and key order in the texts do not matter.
    EXPECT_EQ(unwrap_gateway_result_payload(json::parse(c.reply)), json::parse(c.payload));
  }
}

// Three steps show in the cases. The text is cleaned of colour codes, outer blanks and empty
// lines; then noise is dropped, meaning plugin lines and the echoed command; then, if some
// remaining lines hold a known phrase, only those are kept.
TEST(GatewayErrorText, KeepsTheLinesThatNameTheFailure) {
  struct Case {
    const char* label;
    std::string text;
    std::string shown;
  };
  // Each filter gives way when it would leave nothing. With no phrase found, all lines that are
  // not noise stay; with nothing but noise, all cleaned lines stay. Noise goes before phrases are
  // sought: "plugin x: Registered channel web login" holds the phrase web login, yet the answer is
  // "Error: bad params". Phrases match by case, so GATEWAY CLOSED is dropped.
  const Case cases[] = {
      {"plugin noise and a stack around the cause",
       "[plugins] loaded whatsapp\nError: gateway closed (1006): abnormal closure\n    at Socket.<anonymous> (x.js:1:2)",
       "Error: gateway closed (1006): abnormal closure"},
      {"only the echoed command", "tarnwick gateway call --json --timeout 25000 failed (exit code: 1)",
       "tarnwick gateway call --json --timeout 25000 failed (exit code: 1)"},
      {"none of the phrases: everything, cleaned",
       "\x1b[31mError:\x1b[0m something broke  \r\n\n   details here  ", "Error: something broke\ndetails here"},
      {"every phrase, in the order of the text, same case only",
       "Gateway call failed: 1\nGATEWAY CLOSED\ngateway timeout after 5000ms\nweb login pending\n"
       "provider is not available\nrequest timed out\nnothing here",
       "Gateway call failed: 1\ngateway timeout after 5000ms\nweb login pending\nprovider is not available\n"
       "request timed out"},
      {"registrations dropped but a matching line among them does not count",
       "plugin x: Registered channel web login\nError: bad params", "Error: bad params"},
      {"nothing but noise: all of it is kept", "[plugins] a\nplugin b: Registered c",
       "[plugins] a\nplugin b: Registered c"},
      {"the command's own line dropped, the cause kept",
       "tarnwick gateway call --json failed (exit code: 1). [plugins] up\nGateway call failed: Error: no session\nhint",
       "Gateway call failed: Error: no session"},
      {"a command line without the blank is no echo", "tarnwick gateway calls\nboom",
       "tarnwick gateway calls\nboom"},
      {"blank", " \r\n\t\n", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(simplify_gateway_error_text(c.text), c.shown);
  }
}

// Runs the calls against a fake tool that is found through PATH. Unlike the remote tests, this
// needs no account or lock, since each test has its own folder and environment.
class LocalGatewayCall : public testing::Test {
 protected:
  void SetUp() override {
    fs::path bin = env_.folder("bin");
    // The fake's folder leads, so it is found before a tool of the same name in the system
    // folders.
    env_.set("PATH", bin.string() + ":/usr/bin:/bin");
    fake_.emplace(env_, bin);
  }
  test::ScratchEnvironment env_;
  std::optional<test::FakeTarnwick> fake_;
};

TEST_F(LocalGatewayCall, RunsTheToolWithTheEightArgumentsAndReadsTheReplyAfterLogLines) {
  // The timeout is 35000 + 15000, and the keys are sorted, so force precedes timeoutMs whatever
  // order the caller used. The coloured log line begins with a bracket, as a JSON array would, so
  // the reader has to get past it to the real reply and then ignore the line after it.
  fake_->answer(R"(gateway call --json --timeout 50000 --params {"force":false,"timeoutMs":35000} web.login.start)",
                {.out = "\x1b[2m[gateway] connecting\x1b[0m\n{\"result\":{\"qrDataUrl\":\"data:image/png;base64,AA\"}}\n"
                        "trailing log line\n",
                 .err = "[plugins] whatsapp ready\n"});
  auto reply = run_gateway_call_local("web.login.start", json{{"timeoutMs", 35000}, {"force", false}});
  // ASSERT ends the test here, because the next line reads the value and there is none after an
  // error.
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, json({{"qrDataUrl", "data:image/png;base64,AA"}}));
  EXPECT_EQ(fake_->calls(), (Calls{{"gateway", "call", "--json", "--timeout", "50000", "--params",
                                    R"({"force":false,"timeoutMs":35000})", "web.login.start"}}));
}

TEST_F(LocalGatewayCall, FailuresAnswerTheShortenedOutputOrTheParseError) {
  struct Case {
    const char* method;
    test::FakeAnswer answer;
    std::string error;  // "ARGS" stands for the call's arguments
  };
  // The first two failures keep only the line with the cause. Without output there is nothing to
  // shorten, so the answer names the whole command and its exit code. The last two exit normally
  // and fail on reading the reply.
  const Case cases[] = {
      {"gateway.went.away",
       {.out = "[plugins] telegram: Registered channel\n",
        .err = "Error: gateway closed (1006)\n    at Object.call (gateway.js:10:3)\n",
        .exit = 1},
       "Error: gateway closed (1006)"},
      {"cause.deep.in.long.output",
       {.err = test::node_stack_lines(3000) + "Error: gateway closed (1006)\n" + test::node_stack_lines(3000),
        .exit = 1},
       "Error: gateway closed (1006)"},
      {"failure.without.output", {.exit = 3}, "tarnwick ARGS failed (exit code: 3)"},
      {"killed", {.signal = "KILL"}, "tarnwick ARGS failed (exit code: unknown)"},
      {"blank.reply", {.out = "  \n"}, "Tarnwick command returned empty output"},
      {"no.json", {.out = "gateway says hello\n"}, "failed to parse JSON from Tarnwick output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // This text serves twice: as the key under which the fake finds its answer, and as the command
    // expected in the error.
    const std::string args =
        std::string(R"(gateway call --json --timeout 25000 --params {"channel":"telegram"} )") + c.method;
    fake_->answer(args, c.answer);
    auto reply = run_gateway_call_local(c.method, json{{"channel", "telegram"}});
    ASSERT_FALSE(reply.has_value());
    std::string expected = c.error;
    // For exit code 3 the result reads "tarnwick gateway call --json ... failure.without.output
    // failed (exit code: 3)". Errors without ARGS are compared as they stand.
    if (auto at = expected.find("ARGS"); at != std::string::npos) expected.replace(at, 4, args);
    EXPECT_EQ(reply.error(), expected);
  }
  // One call per case: a failed call is not tried again.
  EXPECT_EQ(fake_->calls().size(), std::size(cases));
}

TEST_F(LocalGatewayCall, ParametersThatCannotBeWrittenAndAMissingToolRunNothing) {
  // The byte \xff cannot occur in UTF-8, so writing the parameters fails. The answer has to keep
  // the JSON library's reason after its own prefix.
  auto bad = run_gateway_call_local("web.login.wait", json{{"sessionKey", "\xff"}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with("failed to serialize gateway params: ")) << bad.error();
  EXPECT_NE(bad.error().find("invalid UTF-8"), std::string::npos) << bad.error();

  // The parameters of the next call can be written, so its error comes from the search for the
  // tool.
  fs::remove(fake_->tool());
  auto missing = run_gateway_call_local("web.login.wait", json{{"timeoutMs", 1000}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(),
            "failed to locate local tarnwick binary. The packaged app may not inherit your shell PATH; please ensure "
            "Tarnwick is installed in a standard location such as /opt/homebrew/bin or /usr/local/bin.");
  EXPECT_TRUE(fake_->calls().empty());
}

}  // namespace
}  // namespace studio
