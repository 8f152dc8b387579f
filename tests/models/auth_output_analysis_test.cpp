// What a sign-in's terminal output turns into: the address, code and page the
// interface shows, the prompt it answers, the status and the kept log.

#include "models/auth_output_analysis.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace studio {
namespace {

using std::nullopt;
using Found = std::optional<std::string>;

// One input line and what a parser must return for it. nullopt demands no value at all, which an
// empty string would not match.
struct ParseCase {
  const char* line;
  Found expected;
};

TEST(ParseLoginUrl, FindsTheFirstAddressWithoutSurroundingPunctuation) {
  const ParseCase cases[] = {
      {"Open https://auth.example.com/authorize?x=1.", "https://auth.example.com/authorize?x=1"},
      {"Visit https://auth.example.com/a?b=c).", "https://auth.example.com/a?b=c"},
      {"(https://auth.example.com/p)", "https://auth.example.com/p"},
      {"see https://a.example/x, then https://b.example/y", "https://a.example/x"},
      {"local http://127.0.0.1:1455/cb then https://auth.example.com/z", "https://auth.example.com/z"},
      {"only http://localhost:1455/callback;", "http://localhost:1455/callback"},
      {"quoted \"https://q.example/p\" here", "https://q.example/p"},
      {"single 'https://q.example/s' here", "https://q.example/s"},
      {"bracket [https://q.example/b] here", "https://q.example/b"},
      {"ends with dots https://e.example/x.,;.", "https://e.example/x"},
      {"\x1b[4mhttps://colour.example/c\x1b[0m and more", "https://colour.example/c"},
      {"tab\thttps://t.example/x\tafter", "https://t.example/x"},
      {"no-break https://n.example/x\u00a0after", "https://n.example/x"},
      {"keeps a colon https://github.com/login/device:", "https://github.com/login/device:"},
      {"no address here", nullopt},
      {"ftp://files.example/x is not web", nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse_login_url(c.line), c.expected);
  }
}

// Plain http and other hosts are refused. The page matters more than its position: with /device
// first and /login/device second, the second is returned. Unlike parse_login_url, this parser also
// strips a closing colon, while a query stays, so "?skip=1:;,." becomes "?skip=1".
TEST(ParseDeviceVerificationUri, FindsGithubsDevicePage) {
  const ParseCase cases[] = {
      {"Open https://github.com/login/device: and enter code abcd-1234", "https://github.com/login/device"},
      {"Go to https://github.com/device.", "https://github.com/device"},
      {"Both https://github.com/device and https://github.com/login/device", "https://github.com/login/device"},
      {"Page (https://github.com/login/device);", "https://github.com/login/device"},
      {"https://github.com/login/device?skip=1:;,.", "https://github.com/login/device?skip=1"},
      {"Other https://auth.example.com/device", nullopt},
      {"Plain http://github.com/login/device", nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse_device_verification_uri(c.line), c.expected);
  }
}

// A line must mention a code or verification before a run of ASCII letters, digits and hyphens is
// considered. Hyphens count towards the total length, so ab-12 has five characters, but not
// towards the letters and digits: a-b-c-d-e is nine long and has five of them. In the last row the
// run restarts after the accented letter, and the six letters and digits of cd-1234 are just
// enough.
TEST(ParseDeviceUserCode, TakesTheFirstHyphenatedCodeInLinesAboutACode) {
  const ParseCase cases[] = {
      {"Open https://github.com/login/device: and enter code abcd-1234", "ABCD-1234"},
      {"ENTER CODE: wxyz-9876", "WXYZ-9876"},
      {"Your user code is 12ab-cd34", "12AB-CD34"},
      {"verification: a1b2-c3d4-e5 please", "A1B2-C3D4-E5"},
      {"Enter code ab-12 now", nullopt},                          // five characters: too short
      {"use the device-code flow", "DEVICE-CODE"},                // the word itself qualifies
      {"enter code abcd1234", nullopt},                           // no hyphen
      {"enter code a-b-c-d-e", nullopt},                          // fewer than six letters or digits
      {"enter code abcdefgh-1234567", nullopt},                   // sixteen characters: too long
      {"code: \x1b[1mqrst-5678\x1b[0m", "QRST-5678"},              // colour around the code
      {"Paste abcd-1234 here", nullopt},                          // no word about a code
      {"code:ab\u00e9cd-1234", "CD-1234"},                         // a letter outside ASCII splits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse_device_user_code(c.line), c.expected);
  }
}

// ---- append_model_auth_login_log ----

struct Seen {
  // Copies taken at one moment: later appends to the session do not show here, so a test calls
  // seen() again after each change.
  ModelAuthLoginStatus status;
  std::string message;
  Found login_url, verification_uri, user_code, input_prompt;
  bool awaiting_input, success, finished;
};

Seen seen(const ModelAuthLoginSession& session) {
  auto s = snapshot(session);
  // The braces fill Seen by position. The four optional strings share a type, so swapping two
  // would still compile and mix up the results.
  return {s.status,      s.message,        s.login_url, s.verification_uri, s.user_code,
          s.input_prompt, s.awaiting_input, s.success,   s.finished};
}

std::vector<std::string> logs_of(const ModelAuthLoginSession& session) {
  auto s = snapshot(session);
  return {s.logs.begin(), s.logs.end()};
}

class AppendLog : public testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so none sees a session another has used.
  SharedModelAuthLoginSession session_ = make_model_auth_login_session("openai-codex", "provider");
};

TEST_F(AppendLog, AFreshSessionIsStarting) {
  auto s = seen(*session_);
  EXPECT_EQ(s.status, ModelAuthLoginStatus::starting);
  EXPECT_EQ(s.message, "Starting model auth login...");
  EXPECT_TRUE(logs_of(*session_).empty());
}

// The status after a sequence of lines, from a fresh session.
struct StatusCase {
  const char* name;
  std::vector<std::string> lines;
  ModelAuthLoginStatus status;
};

// Rows are judged after their last line, so they cover transitions too: an address gives waiting,
// and a prompt after it moves that on to waiting_input. Upper and lower case make no difference,
// as "LOGIN SUCCESSFUL" and "PASTE THE REDIRECT URL" show.
TEST_F(AppendLog, StatusFollowsTheOutput) {
  using enum ModelAuthLoginStatus;
  const StatusCase cases[] = {
      {"plain first line runs", {"Preparing login"}, running},
      {"an address first waits", {"Open https://auth.example.com/a"}, waiting},
      {"a device code first waits", {"enter code abcd-1234"}, waiting},
      {"a prompt first waits for input", {"PASTE THE REDIRECT URL here:"}, waiting_input},
      {"a plain line keeps running", {"Preparing", "still preparing"}, running},
      {"a later address waits", {"Preparing", "Open https://auth.example.com/a"}, waiting},
      {"a later prompt waits for input", {"Open https://auth.example.com/a", "Paste the authorization code:"},
       waiting_input},
      {"other prompt words", {"x", "Paste the auth code"}, waiting_input},
      {"full redirect url words", {"x", "Enter the full redirect URL"}, waiting_input},
      {"success phrase", {"Open https://auth.example.com/a", "OAuth login completed"}, success},
      {"default model phrase", {"x", "Default model available: gpt"}, success},
      {"authentication complete", {"Authentication complete."}, success},
      {"authentication successful", {"x", "authentication successful"}, success},
      {"login successful", {"LOGIN SUCCESSFUL"}, success},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows run inside one test, so using session_ would let one row's success spill over into
    // the next.
    auto session = make_model_auth_login_session("p", "provider");
    for (const auto& line : c.lines) append_model_auth_login_log(*session, line);
    EXPECT_EQ(snapshot(*session).status, c.status);
    EXPECT_EQ(snapshot(*session).message, c.lines.back());
  }
}

// The second and fourth lines offer another address, page and code, and none replaces the value
// already held. The message works the other way and follows the newest line.
TEST_F(AppendLog, APromptIsRememberedAndTheFoundFieldsKeepTheirFirstValue) {
  append_model_auth_login_log(*session_, "Open https://auth.example.com/first?x=1.");
  append_model_auth_login_log(*session_, "Or https://auth.example.com/second");
  append_model_auth_login_log(*session_, "Visit https://github.com/login/device and enter code abcd-1234");
  append_model_auth_login_log(*session_, "Visit https://github.com/device and enter code wxyz-9876");
  append_model_auth_login_log(*session_, "Paste the redirect URL:");
  auto s = seen(*session_);
  EXPECT_EQ(s.login_url, "https://auth.example.com/first?x=1");
  EXPECT_EQ(s.verification_uri, "https://github.com/login/device");
  EXPECT_EQ(s.user_code, "ABCD-1234");
  EXPECT_TRUE(s.awaiting_input);
  EXPECT_EQ(s.input_prompt, "Paste the redirect URL:");
  EXPECT_EQ(s.status, ModelAuthLoginStatus::waiting_input);
  EXPECT_EQ(s.message, "Paste the redirect URL:");
}

// A success phrase ends the session by itself: success and finished are set without a call to
// finalize_model_auth_login_session. It also drops input_prompt, which that function keeps.
TEST_F(AppendLog, SuccessClearsThePrompt) {
  append_model_auth_login_log(*session_, "Paste the redirect URL:");
  append_model_auth_login_log(*session_, "Logged in successfully as ada");
  auto s = seen(*session_);
  EXPECT_EQ(s.status, ModelAuthLoginStatus::success);
  EXPECT_TRUE(s.success);
  EXPECT_TRUE(s.finished);
  EXPECT_FALSE(s.awaiting_input);
  EXPECT_EQ(s.input_prompt, nullopt);
  EXPECT_EQ(s.message, "Logged in successfully as ada");
}

TEST_F(AppendLog, ColouredSuccessIsFoundAndShownWithoutItsColours) {
  append_model_auth_login_log(*session_, "\x1b[32mLogin Successful\x1b[0m\n");
  auto s = seen(*session_);
  EXPECT_EQ(s.status, ModelAuthLoginStatus::success);
  EXPECT_EQ(s.message, "Login Successful");
  EXPECT_EQ(logs_of(*session_), std::vector<std::string>{"Login Successful"});
}

// Cut at each carriage return, the text gives "first line", an empty piece, two spaces, " second
// line " and an empty end. Pieces are trimmed and blank ones dropped, so two entries remain and
// the last of them becomes the message.
TEST_F(AppendLog, CarriageReturnsSplitTheTextIntoLines) {
  append_model_auth_login_log(*session_, "first line\r\r  \r second line \r");
  EXPECT_EQ(logs_of(*session_), (std::vector<std::string>{"first line", "second line"}));
  EXPECT_EQ(seen(*session_).message, "second line");
}

// A text holding only a colour sequence is blank once that is removed. The echo is known by the
// word spawn followed by ssh or expect, with or without a folder path. Such lines must not touch
// the session at all, or the first would already move it from starting to running.
TEST_F(AppendLog, BlankTextAndTheSshWrappersEchoAreLeftOut) {
  append_model_auth_login_log(*session_, "   \n");
  append_model_auth_login_log(*session_, "\x1b[0m");
  append_model_auth_login_log(*session_, "spawn ssh -tt user@host");
  append_model_auth_login_log(*session_, "spawn expect /tmp/x.exp");
  append_model_auth_login_log(*session_, "spawn /usr/bin/ssh -p 22 host");
  EXPECT_TRUE(logs_of(*session_).empty());
  EXPECT_EQ(seen(*session_).status, ModelAuthLoginStatus::starting);
  EXPECT_EQ(seen(*session_).message, "Starting model auth login...");
  append_model_auth_login_log(*session_, "spawned ssh is fine");
  EXPECT_EQ(logs_of(*session_), std::vector<std::string>{"spawned ssh is fine"});
}

// Both sides of the limit are checked: the 400th line pushes nothing out, and the 401st drops
// exactly one, from the front.
TEST_F(AppendLog, TheLogKeepsTheNewest400Lines) {
  for (int i = 1; i <= 400; ++i) append_model_auth_login_log(*session_, "line " + std::to_string(i));
  auto logs = logs_of(*session_);
  ASSERT_EQ(logs.size(), 400u);
  EXPECT_EQ(logs.front(), "line 1");
  append_model_auth_login_log(*session_, "line 401");
  logs = logs_of(*session_);
  ASSERT_EQ(logs.size(), 400u);
  EXPECT_EQ(logs.front(), "line 2");
  EXPECT_EQ(logs.back(), "line 401");
}

// After a failed end, a prompt still updates message, input_prompt and awaiting_input while the
// status stays error. A success phrase is stronger and turns error into success, so output that
// arrives after the stop can change the outcome.
TEST_F(AppendLog, AFinishedSessionKeepsItsStatusButASuccessPhraseStillCounts) {
  append_model_auth_login_log(*session_, "Open https://auth.example.com/a");
  finalize_model_auth_login_session(*session_, false, "Model auth login stopped.");

  append_model_auth_login_log(*session_, "Paste the redirect URL:");
  auto s = seen(*session_);
  EXPECT_EQ(s.status, ModelAuthLoginStatus::error);
  EXPECT_TRUE(s.awaiting_input);
  EXPECT_EQ(s.input_prompt, "Paste the redirect URL:");
  EXPECT_EQ(s.message, "Paste the redirect URL:");

  append_model_auth_login_log(*session_, "LOGGED IN SUCCESSFULLY");
  s = seen(*session_);
  EXPECT_EQ(s.status, ModelAuthLoginStatus::success);
  EXPECT_TRUE(s.success);
  EXPECT_FALSE(s.awaiting_input);
}

// The first half is the usual round: prompt, written answer, back to running. The second shows
// that clearing the prompt does not depend on the status, which stays error once the session is
// finished.
TEST_F(AppendLog, WrittenInputClearsThePromptAndRunsAgainUnlessFinished) {
  append_model_auth_login_log(*session_, "Paste the redirect URL:");
  note_model_auth_login_input_written(*session_);
  auto s = seen(*session_);
  EXPECT_EQ(s.status, ModelAuthLoginStatus::running);
  EXPECT_FALSE(s.awaiting_input);
  EXPECT_EQ(s.input_prompt, nullopt);

  append_model_auth_login_log(*session_, "Paste the redirect URL:");
  finalize_model_auth_login_session(*session_, false, "Model auth login stopped.");
  // Finalizing has already reset awaiting_input, so the prompt is sent again; otherwise the
  // awaiting_input check below would pass even if the next call did nothing.
  append_model_auth_login_log(*session_, "Paste the redirect URL:");
  note_model_auth_login_input_written(*session_);
  s = seen(*session_);
  EXPECT_EQ(s.status, ModelAuthLoginStatus::error);
  EXPECT_FALSE(s.awaiting_input);
  EXPECT_EQ(s.input_prompt, nullopt);
}

// Finalizing resets awaiting_input but leaves input_prompt and login_url in place, so whether
// input is wanted must be read from awaiting_input, not from the presence of a prompt text.
TEST_F(AppendLog, FinalizeSetsTheOutcomeAndKeepsWhatWasFound) {
  append_model_auth_login_log(*session_, "Open https://auth.example.com/a");
  append_model_auth_login_log(*session_, "Paste the redirect URL:");
  finalize_model_auth_login_session(*session_, true, "done");
  auto s = seen(*session_);
  EXPECT_EQ(s.status, ModelAuthLoginStatus::success);
  EXPECT_EQ(s.message, "done");
  EXPECT_TRUE(s.success);
  EXPECT_TRUE(s.finished);
  EXPECT_FALSE(s.awaiting_input);
  EXPECT_EQ(s.input_prompt, "Paste the redirect URL:");
  EXPECT_EQ(s.login_url, "https://auth.example.com/a");

  // A second call is not ignored: its outcome and message replace the earlier ones, even success
  // by error.
  finalize_model_auth_login_session(*session_, false, "later");
  s = seen(*session_);
  EXPECT_EQ(s.status, ModelAuthLoginStatus::error);
  EXPECT_FALSE(s.success);
  EXPECT_EQ(s.message, "later");
}

}  // namespace
}  // namespace studio
