// The in-app Weixin sign-in driven as a new user of the headless driver would
// drive it: `studio-invoke --session` with a temporary HOME and TMPDIR, one
// start and then polls, against the fake runtime tool (which waits for a file
// the test creates where it must stay running) and the runtime's log folder.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>

#include "core/record.hpp"
#include "exec/temp_secret_file.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/invoke_session.hpp"
#include "harness/process.hpp"
#include "harness/scratch_env.hpp"
#include "models/sign_in_test_support.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::eventually;

const std::string kUrl = "https://login.weixin.qq.com/q/AbC123xyz789";
// The comma directly after the link is part of the test: the link taken from this line must end
// before it.
const std::string kScanLine = "Scan " + kUrl + ", then wait";
const std::string kStarted = "Started Weixin login session. Waiting for QR output...";

// The fake's body: waits until the test creates `go` in the fake's folder.
const std::string kWaitForGo = "while [ ! -e \"$FAKE_TARNWICK_DIR/go\" ]; do sleep 0.05; done\n";

// One driver process serves all calls of a test, so a session begun by one call can be polled by
// the next. Tests set the fake's behaviour and the environment first, then start, poll until a
// state is reached, and release the fake where it is waiting.
class WeixinLoginDriver : public test::FakeTarnwickTest {
 protected:
  // The base class is constructed first and must have set the variable by now. The folder is the
  // one where the fake looks for go.
  WeixinLoginDriver() : fake_dir_(std::getenv("FAKE_TARNWICK_DIR")) {}

  // Started at the first call, so that it sees what the test set up.
  json call(const std::string& name, const json& request) {
    if (!driver_) driver_.emplace();
    return driver_->call_with_request(name, request);
  }

  std::string start(const json& request) {
    auto answer = call("start_weixin_inline_login", request);
    EXPECT_EQ(answer.value("ok", json()).value("message", ""), kStarted) << answer.dump();
    return answer.value("ok", json()).value("sessionId", "");
  }

  // Returns the whole answer, holding either ok or error, so that tests can check refusals too.
  // The default scope is the one most tests start with.
  json status(const std::string& id, const std::string& scope = "w1") {
    return call("get_weixin_inline_login_status", {{"sessionId", id}, {"instanceScope", scope}});
  }

  // Polls until done accepts the state, and returns the last state seen even when time runs out,
  // after recording a failure that shows it. An error answer has no ok member, so current becomes
  // null and the is_object check keeps done from being called on it.
  template <class Pred>
  json wait_for(const std::string& id, Pred done) {
    json current;
    EXPECT_TRUE(eventually([&] {
      current = status(id)["ok"];
      return current.is_object() && done(current);
    })) << current.dump();
    return current;
  }

  json wait_until_finished(const std::string& id) {
    // A success phrase finishes the session before the worker gives its outcome.
    return wait_for(id, [](const json& s) {
      // An error is taken as soon as the session is finished. Anything else must also carry the
      // closing message, or a caller could compare a state that is still about to change.
      return s["finished"] == true && (s["status"] == "error" || s["message"] == "Weixin login finished.");
    });
  }

  // Ends the loop in kWaitForGo: the fake looks for the file every 0.05 seconds, then leaves the
  // loop and runs to its end.
  void let_the_fake_go() { test::write_file(fake_dir_ / "go", ""); }

  fs::path fake_dir_;
  // As a member of the derived class it is destroyed before the base's fake and environment, so
  // the driver goes while they still exist.
  std::optional<test::InvokeSession> driver_;
};

TEST_F(WeixinLoginDriver, RefusesWhatItCannotStartOrFind) {
  struct Case {
    const char* command;
    json request;
    std::string error;
  };
  // The provider is checked before the scope, as the second case shows with both of them wrong. It
  // is trimmed but compared by case. For a poll, a blank session id or scope is refused before the
  // lookup, so the unknown id with an empty scope hears about the scope.
  const Case cases[] = {
      {"start_weixin_inline_login", {{"providerId", "Tarnwick-Weixin"}, {"instanceScope", "w1"}},
       "inline login is only supported for tarnwick-weixin"},
      {"start_weixin_inline_login", {{"providerId", " "}, {"instanceScope", ""}},
       "inline login is only supported for tarnwick-weixin"},
      {"start_weixin_inline_login", {{"providerId", " tarnwick-weixin "}, {"instanceScope", " "}},
       "instanceScope is required"},
      {"start_weixin_inline_login", "x",
       "invalid args `request` for command `start_weixin_inline_login`: invalid type: string \"x\", expected struct "
       "StartWeixinInlineLoginRequest"},
      {"get_weixin_inline_login_status", {{"sessionId", "weixin-inline-1-1"}, {"instanceScope", "w1"}},
       "Weixin login session not found"},
      {"get_weixin_inline_login_status", {{"sessionId", " "}, {"instanceScope", "w1"}}, "sessionId is required"},
      {"get_weixin_inline_login_status", {{"sessionId", "weixin-inline-1-1"}, {"instanceScope", ""}},
       "instanceScope is required"},
      {"get_weixin_inline_login_status", {{"sessionId", "weixin-inline-1-1"}},
       "invalid args `request` for command `get_weixin_inline_login_status`: missing field `instanceScope`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.dump());
    EXPECT_EQ(call(c.command, c.request), json({{"error", c.error}}));
  }
  EXPECT_TRUE(fake_->calls().empty());
}

TEST_F(WeixinLoginDriver, ALocalStartWithoutTheToolFailsAndLeavesNoSession) {
  // Leaves out the fake's folder. It has to happen before the first call, which starts the driver.
  env_.set("PATH", "/usr/bin:/bin");
  // A session id ends in its start time in milliseconds, so these two readings enclose every id
  // the failed start could have made.
  const auto before = unix_millis_now();
  EXPECT_EQ(call("start_weixin_inline_login", {{"providerId", "tarnwick-weixin"}, {"instanceScope", "w1"}}),
            json({{"error",
                   "failed to locate local tarnwick binary. The packaged app may not inherit your shell PATH; please "
                   "ensure Tarnwick is installed in a standard location such as /opt/homebrew/bin or /usr/local/bin."}}));
  const auto after = unix_millis_now();

  // A start that goes ahead (a remote one needs no local tool) shows the
  // driver's process id; no id the failed start could have had finds a session.
  const std::string started = start({{"providerId", "tarnwick-weixin"},
                                     {"instanceScope", "w1"},
                                     {"remote", {{"host", " "}, {"port", 22}, {"username", "me"}, {"authMethod", "password"}}}});
  std::smatch parts;
  // The captured prefix holds the process id, shared by all sessions of this driver. For instance,
  // weixin-inline-812-1700000000000 gives weixin-inline-812-, to which the loop adds each
  // candidate time.
  ASSERT_TRUE(std::regex_match(started, parts, std::regex(R"((weixin-inline-[0-9]+-)[0-9]+)"))) << started;
  for (auto millis = before; millis <= after; ++millis) {
    const std::string id = parts[1].str() + std::to_string(millis);
    // The second start may fall in the same millisecond as the after reading, and its session does
    // exist.
    if (id == started) continue;
    SCOPED_TRACE(id);
    EXPECT_EQ(status(id), json({{"error", "Weixin login session not found"}}));
  }
}

TEST_F(WeixinLoginDriver, TheStartAnswersAtOnceAndSaysSoOnStandardError) {
  fake_->answer_default({.out = "done\n"});
  const auto before = unix_millis_now();
  // A single run without --session: the process must answer, exit with 0 and leave its log line on
  // standard error. The padded provider and scope show up trimmed in both places.
  auto run = test::run_program(
      {STUDIO_INVOKE_PATH, "start_weixin_inline_login",
       R"({"request":{"providerId":" tarnwick-weixin ","instanceScope":" w1 "}})"});
  const auto after = unix_millis_now();
  EXPECT_EQ(run.status, 0) << run.err;
  auto answer = json::parse(run.out, nullptr, false);
  const std::string id = answer["ok"].value("sessionId", "");
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(id, parts, std::regex(R"(weixin-inline-([0-9]+)-([0-9]+))"))) << run.out;
  EXPECT_GE(std::stoull(parts[2]), before);
  EXPECT_LE(std::stoull(parts[2]), after);
  // Compared as text, so this also fixes the key order and the single line end.
  EXPECT_EQ(run.out, ordered_json({{"ok", {{"sessionId", id}, {"providerId", "tarnwick-weixin"}, {"message", kStarted}}}})
                             .dump() +
                         "\n");
  EXPECT_NE(run.err.find("[weixin-login] start invoke provider_id='tarnwick-weixin' instance_scope='w1' "
                         "remote='false'\n"),
            std::string::npos)
      << run.err;
}

TEST_F(WeixinLoginDriver, FromQrCodeToSuccessWithTheRuntimeLogWatched) {
  const auto log = env_.tmp() / "tarnwick" / "tarnwick-2.log";
  // This line names the provider, so the filter alone would let it through. That it never appears
  // in the logs shows that reading begins after what the file held at the start.
  test::write_file(log, "tarnwick-weixin old\n");
  fake_->answer_default({.run = "printf '%s\\n' '" + kScanLine + "'\n" + kWaitForGo});
  const std::string id = start({{"providerId", " tarnwick-weixin "}, {"instanceScope", " w1 "}});

  auto s = wait_for(id, [](const json& j) { return j["message"] == kScanLine; });
  // The link is logged on a line of its own before the line it was found in. It ends before the
  // comma and leaves the session waiting, not finished.
  EXPECT_EQ(s, json({{"sessionId", id},
                     {"providerId", "tarnwick-weixin"},
                     {"status", "waiting"},
                     {"message", kScanLine},
                     {"logs", kUrl + "\n" + kScanLine},
                     {"loginUrl", kUrl},
                     {"success", false},
                     {"finished", false}}));

  // Opened to append, since the default mode would empty the file. The temporary stream is closed
  // at the end of this statement, so both lines are in the file before the next poll.
  std::ofstream(log, std::ios::app) << "[gateway] tarnwick-weixin: qr ready\n[gateway] heartbeat\n";
  // One poll is enough, without waiting, because the runtime's log is read as part of answering
  // it. Only the line naming tarnwick-weixin is taken; the heartbeat is left out.
  s = status(id)["ok"];
  EXPECT_EQ(s["message"], "[gateway] tarnwick-weixin: qr ready");
  const std::string logs = s["logs"];
  EXPECT_TRUE(logs.starts_with(kUrl + "\n" + kScanLine + "\n[gateway] tarnwick-weixin: qr ready")) << logs;
  EXPECT_EQ(logs.find("heartbeat"), std::string::npos) << logs;
  EXPECT_EQ(logs.find("old"), std::string::npos) << logs;
  EXPECT_EQ(s["status"], "waiting");

  // The session belongs to its own instance, and is refreshed all the same.
  EXPECT_EQ(status(id, "w2"), json({{"error", "Weixin login session belongs to a different instance"}}));

  let_the_fake_go();
  s = wait_until_finished(id);
  EXPECT_EQ(s["status"], "success");
  EXPECT_EQ(s["message"], "Weixin login finished.");
  EXPECT_EQ(s["success"], true);
  EXPECT_EQ(s["loginUrl"], kUrl);
  // A finished session stays and answers the same every time.
  EXPECT_EQ(status(id)["ok"], s);
  EXPECT_EQ(status(id)["ok"], s);
}

TEST_F(WeixinLoginDriver, ALinkWithoutALineEndReachesTheSessionWhileTheToolWaits) {
  const std::string url = "https://login.weixin.qq.com/q/abc123xyz?x=1";
  // There is no line end, and the fake then waits, so a reader that holds text back until a line
  // is complete would not find the link before go is created.
  fake_->answer_default({.run = "printf '%s' 'Scan: " + url + "'\n" + kWaitForGo});
  const std::string id = start({{"providerId", "tarnwick-weixin"}, {"instanceScope", "w1"}});
  auto s = wait_for(id, [](const json& j) { return !j["loginUrl"].is_null(); });
  EXPECT_EQ(s["loginUrl"], url);
  EXPECT_EQ(s["status"], "waiting");
  EXPECT_EQ(s["finished"], false);
  let_the_fake_go();
  // The unfinished line must be logged once, with its link above it, and not again when the output
  // ends.
  EXPECT_EQ(wait_until_finished(id)["logs"], url + "\nScan: " + url);
}

TEST_F(WeixinLoginDriver, ASessionWithoutOutputIsStillStarting) {
  fake_->answer_default({.run = kWaitForGo});
  const std::string id = start({{"providerId", "tarnwick-weixin"}, {"instanceScope", "w1"}});
  // A single poll is steady here: the fake prints nothing and cannot exit before go is created.
  EXPECT_EQ(status(id), json({{"ok",
                               {{"sessionId", id},
                                {"providerId", "tarnwick-weixin"},
                                {"status", "starting"},
                                {"message", "Preparing Weixin login session..."},
                                {"logs", ""},
                                {"loginUrl", nullptr},
                                {"success", false},
                                {"finished", false}}}}));
  let_the_fake_go();
  // No success phrase was printed, so a normal exit of the tool is enough for success.
  EXPECT_EQ(wait_until_finished(id)["status"], "success");
}

TEST_F(WeixinLoginDriver, AFailingToolEndsTheSessionInError) {
  fake_->answer_default({.run = "echo 'plugin tarnwick-weixin not ready'\nexit 3\n"});
  const std::string id = start({{"providerId", "tarnwick-weixin"}, {"instanceScope", "w1"}});
  auto s = wait_until_finished(id);
  EXPECT_EQ(s["status"], "error");
  // The closing message gives the exit code in place of the tool's last line, which stays readable
  // in the logs.
  EXPECT_EQ(s["message"], "login process exited with code 3");
  EXPECT_EQ(s["success"], false);
  EXPECT_EQ(s["logs"], "plugin tarnwick-weixin not ready");
}

TEST_F(WeixinLoginDriver, ARemoteStartWithoutAHostStartsAndEndsInError) {
  const std::string id =
      start({{"providerId", "tarnwick-weixin"},
             {"instanceScope", "server-1"},
             {"remote", {{"host", "  "}, {"port", 22}, {"username", "me"}, {"authMethod", "password"}}}});
  json s;
  // Written out because wait_for polls with scope w1, which this session would refuse. The start
  // itself succeeds, and the blank host is reported only through the session's state.
  EXPECT_TRUE(eventually([&] {
    s = status(id, "server-1")["ok"];
    return s.is_object() && s["finished"] == true;
  })) << s.dump();
  EXPECT_EQ(s["status"], "error");
  EXPECT_EQ(s["message"], "remote host is required");
  EXPECT_EQ(s["success"], false);
  // A remote sign-in must not fall back to the local tool, though one is on the path here.
  EXPECT_TRUE(fake_->calls().empty());
}

}  // namespace
}  // namespace studio
