// Model sign-in sessions driven the way a new user of the headless driver
// would: `studio-invoke --session`, one call a line, with a fake runtime tool
// that plays the sign-in on the terminal it is given.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/record.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/invoke_session.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DriverSignIn : public testing::Test {
 protected:
  void SetUp() override {
    bin_ = env_.folder("bin");
    // The scratch folder comes first, so the fake tool is found before a real one; the system
    // folders supply the shell commands its scripts use.
    env_.set("PATH", bin_.string() + ":/usr/bin:/bin");
    fake_.emplace(env_, bin_);
    // The driver is created last, once PATH and the fake tool are in place for it.
    driver_.emplace();
  }

  // dump() without an indent gives a single line, with line breaks inside strings escaped, which
  // suits a driver that takes one call a line.
  std::string call(const std::string& name, const json& request) {
    return driver_->call(name, json{{"request", request}}.dump());
  }

  std::string start(const json& request) {
    // With exceptions turned off, unreadable text parses to a discarded value; contains() is false
    // on it, so the check below fails with the answer shown instead of the parser throwing.
    auto answer = json::parse(call("start_model_auth_login_session", request), nullptr, false);
    EXPECT_TRUE(answer.contains("ok")) << answer.dump();
    if (!answer.contains("ok")) return {};
    EXPECT_EQ(answer["ok"]["message"], "Model auth login session started.");
    return answer["ok"]["sessionId"].get<std::string>();
  }

  // Unwraps a good answer and hands an error answer back whole. Predicates that read fields with a
  // default then find nothing to match, and the error text shows up when the wait gives up.
  json status(const std::string& id) {
    auto answer = json::parse(call("get_model_auth_login_session_status", {{"sessionId", id}}), nullptr, false);
    return answer.contains("ok") ? answer["ok"] : answer;
  }

  template <class Pred>
  json wait_for(const std::string& id, Pred done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    json current = status(id);
    // Polls every 20ms for up to 30 seconds. The predicate is checked once more after the loop, so
    // a timeout fails the test with the last record printed.
    while (!done(current) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      current = status(id);
    }
    EXPECT_TRUE(done(current)) << current.dump();
    return current;
  }

  json wait_until_finished(const std::string& id) {
    return wait_for(id, [](const json& s) { return s.value("finished", false); });
  }

  // Members are destroyed in reverse order, so the driver goes before the fake tool and the
  // scratch folders it relies on.
  test::ScratchEnvironment env_;
  fs::path bin_;
  std::optional<test::FakeTarnwick> fake_;
  std::optional<test::InvokeSession> driver_;
};

TEST_F(DriverSignIn, BrowserSignInFromPromptToSuccess) {
  // The script writes down exactly what it was typed: IFS= and -r keep blanks and backslashes, and
  // printf adds no line end.
  fake_->answer("models auth login --provider openai-codex",
                {.run = "echo 'Open https://auth.example.com/authorize?x=1.'\n"
                        "echo 'Paste the redirect URL:'\n"
                        "IFS= read -r line\n"
                        "printf '%s' \"$line\" > \"$TMPDIR/received\"\n"
                        "echo 'OAuth login completed for openai-codex'\n"});
  const std::string id = start({{"providerId", "openai-codex"}});

  auto s = wait_for(id, [](const json& j) { return j.value("status", "") == "waiting_input"; });
  // The full stop that ends the sentence is not taken as part of the address.
  EXPECT_EQ(s["loginUrl"], "https://auth.example.com/authorize?x=1");
  EXPECT_EQ(s["inputPrompt"], "Paste the redirect URL:");
  EXPECT_EQ(s["awaitingInput"], true);

  EXPECT_EQ(call("submit_model_auth_login_session_input",
                 {{"sessionId", id}, {"input", "  http://localhost:1455/cb?code=9  "}}),
            R"({"ok":null})");
  // Waits for the message that comes with the end of the command, because finished alone can be
  // set by a success phrase while the tool still runs.
  s = wait_for(id, [](const json& j) { return j.value("message", "") == "Model auth login command completed."; });
  EXPECT_EQ(s["status"], "success");
  EXPECT_EQ(s["success"], true);
  EXPECT_EQ(s["finished"], true);
  // The blanks around the submitted address are gone by the time it reaches the tool.
  EXPECT_EQ(test::read_file(env_.tmp() / "received"), "http://localhost:1455/cb?code=9");

  EXPECT_EQ(call("submit_model_auth_login_session_input", {{"sessionId", id}, {"input", "again"}}),
            R"({"error":"model auth login session does not accept input"})");
}

TEST_F(DriverSignIn, AFakeThatExits2LeavesTheSessionInError) {
  fake_->answer("models auth login --provider anthropic", {.run = "echo 'Starting'\nexit 2\n"});
  const std::string id = start({{"providerId", "anthropic"}});
  auto s = wait_until_finished(id);
  EXPECT_EQ(s["status"], "error");
  EXPECT_EQ(s["message"], "model auth login process exited with code 2");
  EXPECT_EQ(s["success"], false);
}

TEST_F(DriverSignIn, DeviceCodeSignInOnA180By50Terminal) {
  // stty prints rows before columns, so 180 columns by 50 rows reads "50 180".
  fake_->answer("models auth login-github-copilot --yes",
                {.run = "echo \"terminal $(stty size)\"\n"
                        "echo 'Open https://github.com/login/device: and enter code abcd-1234'\n"});
  const std::string id = start({{"providerId", "github-copilot"}, {"loginMode", "github-copilot"}});
  auto s = wait_until_finished(id);
  EXPECT_EQ(s["status"], "success");
  EXPECT_EQ(s["message"], "Model auth login command completed.");
  // The colon after the address is dropped, and the code below is put in capitals.
  EXPECT_EQ(s["verificationUri"], "https://github.com/login/device");
  EXPECT_EQ(s["userCode"], "ABCD-1234");
  EXPECT_EQ(s["logs"], json({"terminal 50 180", "Open https://github.com/login/device: and enter code abcd-1234"}));
}

TEST_F(DriverSignIn, TheSessionAfter25FinishedOnesLeaves20) {
  // The default answer serves every provider id, so the 26 sessions need no scripts of their own.
  fake_->answer_default({.out = "done\n"});
  std::vector<std::string> ids;
  for (int i = 0; i < 25; ++i) ids.push_back(start({{"providerId", "p" + std::to_string(i)}}));
  // All 25 must have finished before the next start, because unfinished sessions are never
  // dropped.
  for (const auto& id : ids) wait_until_finished(id);

  const std::string newest = start({{"providerId", "p25"}});
  for (std::size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(ids[i]);
    auto answer = json::parse(call("get_model_auth_login_session_status", {{"sessionId", ids[i]}}));
    // The 26th start drops 26 - 20 = 6 sessions, the oldest first: indices 0 to 5. The 19 others
    // and the newest make up the 20 that remain.
    if (i < 6) {
      EXPECT_EQ(answer, json({{"error", "model auth login session not found: " + ids[i]}}));
    } else {
      EXPECT_EQ(answer["ok"]["sessionId"], ids[i]);
    }
  }
  EXPECT_EQ(status(newest)["sessionId"], newest);
  // A dropped session is unknown to the other commands too, not just to the status call.
  EXPECT_EQ(call("complete_model_auth_login_session", {{"sessionId", ids[0]}, {"success", true}}),
            R"({"error":"model auth login session not found: )" + ids[0] + "\"}");
}

TEST_F(DriverSignIn, CompleteAnswersNullAndEndsTheSession) {
  fake_->answer("models auth login --provider openai-codex",
                {.run = "echo 'Paste the redirect URL:'\nIFS= read -r line\necho 'Logged in successfully'\n"});
  const std::string id = start({{"providerId", "openai-codex"}});
  wait_for(id, [](const json& j) { return j.value("status", "") == "waiting_input"; });

  // No message is given, so the session gets the default text for a failure.
  EXPECT_EQ(call("complete_model_auth_login_session", {{"sessionId", id}, {"success", false}}), R"({"ok":null})");
  auto s = status(id);
  EXPECT_EQ(s["status"], "error");
  EXPECT_EQ(s["message"], "Model auth login stopped.");
  EXPECT_EQ(s["finished"], true);
  EXPECT_EQ(s["awaitingInput"], false);

  // The sign-in itself runs on and still takes the redirect.
  EXPECT_EQ(call("submit_model_auth_login_session_input", {{"sessionId", id}, {"input", "http://localhost/cb"}}),
            R"({"ok":null})");
  // The outcome set by hand isn't final: when the tool exits cleanly, its result replaces the
  // error with success.
  s = wait_for(id, [](const json& j) { return j.value("message", "") == "Model auth login command completed."; });
  EXPECT_EQ(s["status"], "success");
}

}  // namespace
}  // namespace studio
