// Remote sign-ins against the test sshd, as a new user of the driver would
// run them (studio-invoke, one call a line): a fake runtime tool in the test
// account's ~/bin plays the sign-in on the SSH pseudo-terminal, curl plays the
// browser that comes back to the callback relay, and a recording `lsof` in
// ~/bin shows the port inspection. The remote host is this machine, so the
// tests can also watch the account's processes.
//
// Every test here holds the account lock: the fakes live in the shared
// account, and the relay's default port 1455 is used only under that lock.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/record.hpp"
#include "exec/remote_command.hpp"
#include "exec/ssh_session.hpp"
#include "harness/account_lock.hpp"
#include "harness/invoke_session.hpp"
#include "harness/process.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"
#include "sign_in_test_support.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::eventually;
using test::listening_on;
using test::test_sshd;

// The relay's port when a request names no remoteTunnelPort. A request with port 0 gets no relay
// at all.
constexpr std::uint16_t kDefaultRelayPort = 1455;
// The message of a session whose tool has printed nothing yet. The stale-listener test waits for
// it to know that the port inspection is over.
const std::string kStartingMessage =
    "Starting remote OAuth login. The app will open your browser and, if needed, ask you to paste the redirect URL.";
// The last message of a successful session, by which wait_until_finished tells the final outcome
// from an earlier one.
const std::string kCompleted = "Model auth login command completed.";

json key_connection() {
  const auto& sshd = test_sshd();
  return {{"host", sshd.host},
          {"port", sshd.port},
          {"username", sshd.user},
          {"authMethod", "ssh"},
          {"sshPrivateKey", sshd.key_text}};
}

// The blanks around the host are deliberate: sign-ins that use this connection succeed only if the
// host is trimmed before connecting.
json password_connection(const std::string& password) {
  const auto& sshd = test_sshd();
  return {{"host", " " + sshd.host + " "},
          {"port", sshd.port},
          {"username", sshd.user},
          {"authMethod", "password"},
          {"password", password}};
}

// A process of this machine that has not ended (a zombie has).
bool process_alive(pid_t pid) {
  // A process that is gone has no status file, and read_file then gives empty text. A zombie still
  // has one, so its state letter is checked too. The newline in the search text ties the match to
  // the start of a line.
  std::string status = test::read_file("/proc/" + std::to_string(pid) + "/status");
  return !status.empty() && status.find("\nState:\tZ") == std::string::npos;
}

std::string without_line_end(std::string text) {
  // Takes off one newline only, so a surplus blank line in the output would still fail the
  // comparison.
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

// The members are destroyed in reverse order, so the account lock, declared first, is released
// last, after the environment and the driver are gone. TearDown does the account's cleanup while
// the lock is still held.
class RemoteSignIn : public testing::Test {
 protected:
  void SetUp() override {
    // The fixture directory comes first, so a terminal program started locally would be the fake
    // one found there. One test later checks that its log stayed empty.
    env_.set("PATH", std::string(STUDIO_SOURCE_DIR) + "/tests/fixtures/terminal:/usr/bin:/bin");
    env_.set("FAKE_TERMINAL_LOG", (env_.root() / "terminal.log").string());
    // Cleaned before the test as well as after it, because a run that was cut short never reaches
    // TearDown, and its logs would be taken for this test's.
    clean_account();
    // Creates the directory. The fake tools append to their logs with >>, which makes a missing
    // file but not a missing directory.
    test::write_account_file(".signin-test/.keep", "");
    // Records the arguments and then hands over to the real lsof, so the inspection still finds
    // real processes. The absolute path keeps the script from finding itself again in ~/bin.
    test::write_account_file("bin/lsof",
                             "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$HOME/.signin-test/lsof.log\"\n"
                             "exec /usr/bin/lsof \"$@\"\n",
                             0755);
  }

  void TearDown() override {
    driver_.reset();  // the driver's relays go with it
    // The listeners would otherwise keep their ports for up to 600 seconds. Only real process ids
    // may be in this list: kill with -1 would signal every process this user is allowed to signal.
    for (pid_t pid : started_) ::kill(pid, SIGKILL);
    clean_account();
  }

  static void clean_account() {
    for (const char* path : {".signin-test", "bin/tarnwick", "bin/lsof", ".tarnwick"}) test::remove_account_path(path);
  }

  // The remote runtime tool: logs its arguments, then runs `body`.
  static void install_fake(const std::string& body) {
    // The arguments are logged before the body runs, so a call is recorded even if the body fails.
    // The log is appended to, and installing another fake does not empty it. Bash is needed
    // because one body uses its /dev/tcp redirection.
    test::write_account_file("bin/tarnwick",
                             "#!/bin/bash\nprintf '%s\\n' \"$*\" >> \"$HOME/.signin-test/calls.log\"\n" + body, 0755);
  }

  // Reads straight from the disk, which works because the remote host is this machine. A missing
  // file gives empty text, and the tests use that to show that a tool was never called.
  static std::string account_file(const std::string& relative) {
    return test::read_file(fs::path(test_sshd().home) / relative);
  }

  // Started on first use, hence after SetUp has set PATH and the log variable for it. Later calls
  // go to the same process, which has to stay alive because it holds the sessions and their
  // relays.
  test::InvokeSession& driver() {
    if (!driver_) driver_.emplace();
    return *driver_;
  }

  json call(const std::string& name, const json& request) {
    // With exceptions switched off, output that is not JSON becomes a discarded value, which fails
    // the caller's comparison instead of throwing from here.
    return json::parse(driver().call(name, json{{"request", request}}.dump()), nullptr, false);
  }

  std::string start(const json& request) {
    auto answer = call("start_model_auth_login_session", request);
    // EXPECT, because the ASSERT macros return without a value and so cannot be used in a function
    // that returns one.
    EXPECT_EQ(answer.value("ok", json()).value("message", ""), "Model auth login session started.") << answer.dump();
    return answer.value("ok", json()).value("sessionId", "");
  }

  // An error answer has no "ok" member, so the result is null; wait_for takes that as "not yet"
  // and asks again.
  json status(const std::string& id) { return call("get_model_auth_login_session_status", {{"sessionId", id}})["ok"]; }

  // Returns the very snapshot that met the condition, so the caller checks members that belong
  // together. After 60 seconds it records a failure and returns the last snapshot seen, which may
  // be null.
  template <class Pred>
  json wait_for(const std::string& id, Pred done) {
    json current;
    EXPECT_TRUE(eventually(
        [&] {
          current = status(id);
          return current.is_object() && done(current);
        },
        60s))
        << current.dump();
    return current;
  }

  json wait_until_finished(const std::string& id) {
    // The worker's own outcome comes last: it also clears any success phrase's message.
    return wait_for(id, [](const json& s) {
      // "finished" alone is not enough. An error ends the wait with any message, but a success
      // only with kCompleted, and a session that still waits for input is asked about again.
      return s.value("finished", false) && s.value("status", "") != "waiting_input" &&
             (s.value("status", "") == "error" || s.value("message", "") == kCompleted);
    });
  }

  // A process of the test account, started over SSH, that listens on
  // address:port with `label` in its command line.
  pid_t start_account_listener(const std::string& address, std::uint16_t port, const std::string& label) {
    const auto& sshd = test_sshd();
    // The listener is started over a session of its own, so it belongs to the test account, whose
    // processes the port inspection can see and end.
    auto session = open_ssh_session_with_auth_timeout(sshd.host, sshd.port, sshd.user, "ssh", std::nullopt,
                                                      sshd.key_text, kSshCommandTimeout);
    EXPECT_TRUE(session.has_value()) << session.error();
    if (!session) return -1;
    // setsid and the three redirections detach the process, so the SSH command can return while it
    // goes on listening. A background command in a shell without job control leads no process
    // group, so setsid does not fork and $! is Python's own id. The script ignores the label,
    // which is there only to appear in the command line.
    auto started = ssh_exec_capture(
        *session, "setsid /usr/bin/python3 -c 'import socket,sys,time; s=socket.socket(); "
                  "s.bind((sys.argv[1], int(sys.argv[2]))); s.listen(); time.sleep(600)' " +
                      address + " " + std::to_string(port) + " " + label + " </dev/null >/dev/null 2>&1 & echo $!");
    EXPECT_TRUE(started.has_value()) << started.error();
    if (!started) return -1;
    pid_t pid = std::stoi(started->stdout_text);
    // Noted before the wait below, so that TearDown also ends a listener that never opened its
    // port. The early returns above keep -1 out of the list.
    started_.push_back(pid);
    EXPECT_TRUE(eventually([&] { return listening_on(address, port); })) << label << " never listened";
    return pid;
  }

  test::AccountLock account_;
  test::ScratchEnvironment env_;
  std::optional<test::InvokeSession> driver_;
  std::vector<pid_t> started_;
};

// Plays a sign-in that prints a link, asks for the redirect URL and reads one line. It stores that
// line without a newline, so the tests can compare exactly what was typed into the terminal.
const char* kBrowserSignIn = R"(echo "Visit https://auth.example.com/a"
echo "Paste the redirect URL here:"
IFS= read -r line
printf '%s' "$line" > "$HOME/.signin-test/received"
echo "Saved credentials"
)";

TEST_F(RemoteSignIn, TheBrowserCallbackReachesTheRemoteSignInThroughTheRelay) {
  // Without this check a foreign listener would satisfy the wait for the relay, and curl would
  // talk to that program instead.
  ASSERT_FALSE(listening_on("127.0.0.1", kDefaultRelayPort)) << "something else holds 127.0.0.1:1455";
  install_fake(kBrowserSignIn);
  const std::string id = start({{"providerId", "openai-codex"}, {"remote", key_connection()}});

  auto s = wait_for(id, [](const json& j) { return j.value("status", "") == "waiting_input"; });
  EXPECT_EQ(s["loginUrl"], "https://auth.example.com/a");
  EXPECT_EQ(s["inputPrompt"], "Paste the redirect URL here:");
  EXPECT_EQ(s["awaitingInput"], true);
  EXPECT_EQ(s["logs"], json({"Visit https://auth.example.com/a", "Paste the redirect URL here:"}));
  // The waiting status does not show that the relay has its port open, and a browser that came too
  // early would be refused.
  ASSERT_TRUE(eventually([] { return listening_on("127.0.0.1", kDefaultRelayPort); }));

  // With -i the response headers are part of the output, so kRelayAnswer is compared with the
  // whole response, not just its body.
  auto browser = test::run_program({"curl", "-si", "--max-time", "20", "http://127.0.0.1:1455/auth/cb?code=abc&state=s"});
  EXPECT_EQ(browser.status, 0) << browser.err;
  EXPECT_EQ(browser.out, test::kRelayAnswer);

  s = wait_until_finished(id);
  EXPECT_EQ(s["status"], "success");
  EXPECT_EQ(s["success"], true);
  EXPECT_EQ(s["message"], kCompleted);
  EXPECT_EQ(account_file(".signin-test/received"), "http://localhost:1455/auth/cb?code=abc&state=s");
  EXPECT_EQ(account_file(".signin-test/calls.log"), "models auth login --provider openai-codex\n");
  // The relay's line, and the tool's output with the terminal's echo of what was typed.
  const std::string relay_line =
      "Received local browser callback on 127.0.0.1:1455 and sent it back to the active Tarnwick login session.";
  auto logs = s["logs"].get<std::vector<std::string>>();
  auto relay = std::find(logs.begin(), logs.end(), relay_line);
  ASSERT_NE(relay, logs.end()) << s.dump();
  // The relay's line and the tool's output come from different sources, so its place among them is
  // not fixed. It is taken out before the rest is compared in order. The assertion above has to
  // come first, as erasing end() is undefined.
  logs.erase(relay);
  EXPECT_EQ(logs, (std::vector<std::string>{"Visit https://auth.example.com/a", "Paste the redirect URL here:",
                                            "http://localhost:1455/auth/cb?code=abc&state=s", "Saved credentials"}));
  // No port was named: nothing was inspected on the host.
  EXPECT_EQ(account_file(".signin-test/lsof.log"), "");

  ASSERT_TRUE(eventually([] { return !listening_on("127.0.0.1", kDefaultRelayPort); }));
  auto second = test::run_program({"curl", "-si", "--max-time", "20", "http://127.0.0.1:1455/auth/cb?code=abc&state=s"});
  // Curl's status 7 means that it could not connect: the relay serves a single callback and then
  // gives up its port.
  EXPECT_EQ(second.status, 7) << second.out;
  EXPECT_EQ(call("submit_model_auth_login_session_input", {{"sessionId", id}, {"input", "late"}}),
            json({{"error", "model auth login session does not accept input"}}));
}

TEST_F(RemoteSignIn, AStaleRuntimeProcessOnTheTunnelPortIsEndedBeforeTheSignInStarts) {
  const std::uint16_t port = test::unused_loopback_port();
  const std::string p = std::to_string(port);
  // The relay takes 127.0.0.1 on this machine, so the "remote" listeners use other loopback addresses.
  const pid_t stale = start_account_listener("127.0.0.2", port, "tarnwick-gateway-stale");
  // The labels decide who is ended. The first listener carries the runtime's name and must go.
  // This one has nothing to do with it, and the next contains the name too but belongs to the
  // studio itself, so both must survive.
  const pid_t other = start_account_listener("127.0.0.3", port, "other-callback-listener");
  const pid_t ours = start_account_listener("127.0.0.4", port, "Tarnwick-Studio-helper");
  // The fake holds still until the file "go" appears, which gives the test time to look at the
  // processes before any output. It then tries to connect to the stale listener's address, so its
  // first line tells what a sign-in would have met on the port.
  install_fake("while [ ! -e \"$HOME/.signin-test/go\" ]; do sleep 0.05; done\n"
               "if (exec 3<>/dev/tcp/127.0.0.2/" + p + ") 2>/dev/null; then echo 'stale listener still there'; "
               "else echo 'stale listener gone'; fi\n" +
               kBrowserSignIn);

  const std::string id =
      start({{"providerId", "openai-codex"}, {"methodId", "oauth"}, {"remoteTunnelPort", port}, {"remote", key_connection()}});
  auto s = wait_for(id, [](const json& j) { return j.value("message", "") == kStartingMessage; });
  EXPECT_EQ(s["status"], "running");
  // The tool is still held back, so anything in the log here would come from the inspection
  // itself.
  EXPECT_EQ(s["logs"], json::array());
  EXPECT_FALSE(process_alive(stale));
  EXPECT_TRUE(process_alive(other));
  EXPECT_TRUE(process_alive(ours));
  // The log holds exactly one line: the port was inspected once, and only for listening sockets.
  EXPECT_EQ(account_file(".signin-test/lsof.log"), "-tiTCP:" + p + " -sTCP:LISTEN\n");

  test::write_account_file(".signin-test/go", "");
  s = wait_for(id, [](const json& j) { return j.value("status", "") == "waiting_input"; });
  EXPECT_EQ(s["logs"][0], "stale listener gone");
  ASSERT_TRUE(eventually([&] { return listening_on("127.0.0.1", port); }));
  auto browser = test::run_program({"curl", "-si", "--max-time", "20", "http://127.0.0.1:" + p + "/cb?code=xyz"});
  EXPECT_EQ(browser.out, test::kRelayAnswer);

  s = wait_until_finished(id);
  EXPECT_EQ(s["status"], "success");
  // The forwarded address carries the port named in the request, not the default one.
  EXPECT_EQ(account_file(".signin-test/received"), "http://localhost:" + p + "/cb?code=xyz");
  EXPECT_EQ(account_file(".signin-test/calls.log"), "models auth login --provider openai-codex --method oauth\n");
  // Checked again at the end, because finishing the sign-in must not end the other listeners
  // either.
  EXPECT_TRUE(process_alive(other));
  EXPECT_TRUE(process_alive(ours));
}

TEST_F(RemoteSignIn, WithoutARelayTheRedirectIsPastedByHand) {
  install_fake(kBrowserSignIn);
  // Port 0 is an explicit "no relay", unlike a missing port, which means the default.
  const std::string id = start({{"providerId", "openai-codex"}, {"remoteTunnelPort", 0}, {"remote", key_connection()}});
  wait_for(id, [](const json& j) { return j.value("status", "") == "waiting_input"; });
  EXPECT_FALSE(listening_on("127.0.0.1", kDefaultRelayPort));
  // The blanks around the pasted address are trimmed before it is typed: the file checked below
  // holds the bare URL.
  EXPECT_EQ(call("submit_model_auth_login_session_input", {{"sessionId", id}, {"input", "  http://localhost:1455/x?code=1 "}}),
            json({{"ok", nullptr}}));
  auto s = wait_until_finished(id);
  EXPECT_EQ(s["status"], "success");
  EXPECT_EQ(account_file(".signin-test/received"), "http://localhost:1455/x?code=1");
  EXPECT_EQ(account_file(".signin-test/lsof.log"), "");
}

TEST_F(RemoteSignIn, TheDeviceSignInStreamsWholeLinesAndTakesNoInput) {
  // The pause splits the link in the middle of "device", so the two halves can arrive as separate
  // pieces. The log must still hold one whole line, and no link cut off at "dev" may be reported.
  install_fake("printf 'Open https://github.com/login/dev'; sleep 0.5\n"
               "printf 'ice and enter code abcd-1234\\n'\n"
               "while [ ! -e \"$HOME/.signin-test/go\" ]; do sleep 0.05; done\n"
               "echo \"$TERM $NO_COLOR $(stty size)\"\n"
               "printf 'Logged in successfully'\n");
  // The login mode alone picks the tool's command here. The odd provider id is accepted but does
  // not appear in the recorded call.
  const std::string id = start({{"providerId", "whatever/id"}, {"loginMode", "github-copilot"}, {"remote", key_connection()}});
  auto s = wait_for(id, [](const json& j) { return j["userCode"].is_string(); });
  EXPECT_EQ(s["status"], "waiting");
  EXPECT_EQ(s["verificationUri"], "https://github.com/login/device");
  // The tool printed the code in small letters; the session reports it in capitals.
  EXPECT_EQ(s["userCode"], "ABCD-1234");
  EXPECT_EQ(s["logs"], json({"Open https://github.com/login/device and enter code abcd-1234"}));
  EXPECT_EQ(call("submit_model_auth_login_session_input", {{"sessionId", id}, {"input", "x"}}),
            json({{"error", "model auth login session does not accept input"}}));
  EXPECT_FALSE(listening_on("127.0.0.1", kDefaultRelayPort));

  // Lets the fake print its terminal settings. In "dumb 1 80 240" the first two words are TERM and
  // NO_COLOR, followed by the size from stty, which names rows before columns: 80 rows and 240
  // columns.
  test::write_account_file(".signin-test/go", "");
  s = wait_until_finished(id);
  EXPECT_EQ(s["status"], "success");
  // The last piece had no line end; it still counts.
  EXPECT_EQ(s["logs"], json({"Open https://github.com/login/device and enter code abcd-1234", "dumb 1 80 240",
                             "Logged in successfully"}));
  EXPECT_EQ(account_file(".signin-test/calls.log"), "models auth login-github-copilot --yes\n");
}

TEST_F(RemoteSignIn, AFailedRemoteSignInEndsTheSessionInError) {
  struct Case {
    const char* label;
    std::string body;
    json connection;
    std::string message;
  };
  // A tool killed by a signal leaves no exit code, so the message says "unknown". With the wrong
  // password the connection already fails, and the session carries the SSH error without a prefix
  // of its own.
  const Case cases[] = {
      {"non-zero exit", "echo 'Token exchange failed'\nexit 3\n", key_connection(),
       "remote auth login failed (exit code: 3)"},
      {"killed by a signal", "echo 'going'\nkill -KILL $$\n", key_connection(),
       "remote auth login failed (exit code: unknown)"},
      {"wrong password", "echo never\n", password_connection("not-the-password"),
       "ssh password auth failed: Access denied for 'password'. Authentication that can continue: publickey,password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    install_fake(c.body);
    // Both login modes must end with the same message, so a failure does not depend on how the
    // session was started.
    for (const char* mode : {"provider", "github-copilot"}) {
      SCOPED_TRACE(mode);
      const std::string id = start(
          {{"providerId", "openai"}, {"loginMode", mode}, {"remoteTunnelPort", 0}, {"remote", c.connection}});
      auto s = wait_until_finished(id);
      EXPECT_EQ(s["status"], "error");
      EXPECT_EQ(s["message"], c.message);
      EXPECT_EQ(s["success"], false);
    }
  }
}

// ---- the sign-in status check on the remote host ----

class RemoteAuthStatus : public RemoteSignIn {
 protected:
  // Runs a fresh process for each check instead of the shared driver and returns the raw line, so
  // the order of the members is compared too.
  std::string check(const json& request) {
    auto result = test::run_program({STUDIO_INVOKE_PATH, "check_model_auth_status", json{{"request", request}}.dump()});
    return without_line_end(result.out);
  }
  // Builds the expected line. ordered_json keeps the members in the order they are added here,
  // while plain json would sort them by name.
  static std::string verdict(bool verified, const std::string& message, const json& status, std::uint64_t count) {
    ordered_json answer = ordered_json::object();
    answer["verified"] = verified;
    answer["message"] = message;
    answer["status"] = codec::to_ordered(status);
    answer["profileCount"] = count;
    return ordered_json{{"ok", answer}}.dump();
  }
  static std::string error(const std::string& text) { return ordered_json{{"error", text}}.dump(); }
};

TEST_F(RemoteAuthStatus, VerdictsFromTheRemoteReport) {
  // The report stands between two lines that contain braces of their own, "{beta}" and "done }".
  // Taking everything from the first brace to the last would not parse, so the check has to find
  // the real JSON in between.
  install_fake(R"(echo 'Tarnwick 2026.3 {beta} [plugins]'
echo '{"auth":{"oauth":{"providers":[{"provider":"anthropic","status":"ok","profiles":["a"]}]},"providers":[{"provider":"anthropic","profiles":{"oauth":1,"token":2}},{"provider":"github-copilot","profiles":{"token":1}}]}}'
echo 'done }'
)");
  // The count adds up the profiles of the provider: 1 oauth and 2 token make 3. "Any" is accepted
  // with its capital letter.
  EXPECT_EQ(check({{"providerId", "anthropic"}, {"expectedAuthMode", "Any"}, {"remote", key_connection()}}),
            verdict(true, "Auth profile is active for provider 'anthropic'.", "ok", 3));
  EXPECT_EQ(check({{"providerId", "github-copilot"}, {"expectedAuthMode", "token"}, {"remote", password_connection(test_sshd().password)}}),
            verdict(true, "Token profile is active for provider 'github-copilot'.", "ok", 1));
  // One call of the tool for each check. This is looked at before the failing fakes below add
  // further lines to the same log.
  EXPECT_EQ(account_file(".signin-test/calls.log"), "models status --json\nmodels status --json\n");

  struct Case {
    const char* label;
    std::string body;
    std::string answer;
  };
  // Output and error output are trimmed separately and joined with a newline, so " half " and "
  // broken " become "half\nbroken". If both are empty, the message ends after the exit code.
  const Case cases[] = {
      {"failing with output", "echo ' half '\necho ' broken ' >&2\nexit 3\n",
       error("Tarnwick models status failed (exit code: 3). half\nbroken")},
      {"failing silently", "exit 4\n", error("Tarnwick models status failed (exit code: 4).")},
      {"no JSON", "echo 'not configured'\n",
       error("failed to parse Tarnwick models status JSON: [json.exception.parse_error.101] parse error at line 1, "
             "column 2: syntax error while parsing value - invalid literal; last read: 'no'")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    install_fake(c.body);
    EXPECT_EQ(check({{"providerId", "anthropic"}, {"remote", key_connection()}}), c.answer);
  }
  EXPECT_EQ(check({{"providerId", "anthropic"}, {"remote", password_connection("not-the-password")}}),
            error("ssh password auth failed: Access denied for 'password'. Authentication that can continue: publickey,password"));
}

TEST_F(RemoteAuthStatus, TheDeviceSignInFileIsReadOnTheHost) {
  // This fake would answer with an empty report. The last line of the test shows that it was never
  // called: for this provider the file decides.
  install_fake("echo '{}'\n");
  const json request = {{"providerId", "github-copilot"}, {"remote", key_connection()}};
  EXPECT_EQ(check(request), verdict(false, "GitHub Copilot device auth token is not available yet.", "missing", 0));

  // The file may be JSON5. Two tokens are stored, but with an "operator" entry among them the
  // expected count is 1; the next file has no such entry, and both of its tokens are counted.
  test::write_account_file(".tarnwick/identity/device-auth.json",
                           "{\n  // JSON5\n  tokens: {operator: {token: 'gho_1'}, other: {token: 'x',},},\n}\n", 0600);
  EXPECT_EQ(check(request), verdict(true, "GitHub Copilot device auth token is available.", "ok", 1));
  test::write_account_file(".tarnwick/identity/device-auth.json", R"({"tokens":{"a":{"token":"1"},"b":{"token":"2"}}})",
                           0600);
  EXPECT_EQ(check(request), verdict(true, "GitHub Copilot device auth token is available.", "ok", 2));

  // Mode 0000 makes the file unreadable for the account. That must be reported as an error and not
  // be mistaken for a missing file, which is a normal "not available yet".
  test::write_account_file(".tarnwick/identity/device-auth.json", "{}", 0000);
  EXPECT_EQ(check(request), error("failed to inspect GitHub Copilot device auth status (exit code: 1). cat: " +
                                  test_sshd().home + "/.tarnwick/identity/device-auth.json: Permission denied"));
  EXPECT_EQ(account_file(".signin-test/calls.log"), "");
}

// ---- the one-shot sign-in on the remote host ----

TEST_F(RemoteSignIn, OneShotSignInRunsOverSshAndAnswersWithItsOutcome) {
  auto sign_in = [](const json& request) {
    auto result = test::run_program({STUDIO_INVOKE_PATH, "run_model_auth_login", json{{"request", request}}.dump()});
    return without_line_end(result.out);
  };
  // The output is null, not an empty text, when the tool printed nothing.
  auto answer = [](bool success, const std::string& message, const json& output) {
    ordered_json body = ordered_json::object();
    body["success"] = success;
    body["message"] = message;
    body["output"] = codec::to_ordered(output);
    return ordered_json{{"ok", body}}.dump();
  };
  struct Case {
    const char* label;
    std::string body;
    json request;
    std::string answer;
  };
  // A tool that fails still gives an "ok" answer with success false, and its output appears both
  // in the message and in its own member. The row about the TTY makes sure that such a complaint
  // does not open a terminal window on this machine when the sign-in is remote.
  const Case cases[] = {
      {"success with output", "echo ' Logged in '\necho 'note' >&2\n",
       {{"providerId", "openai-codex"}, {"methodId", "oauth"}, {"remote", key_connection()}},
       answer(true, "Remote auth login completed.", "Logged in\nnote")},
      {"success without output, tunnel port 0", "",
       {{"providerId", "openai-codex"}, {"methodId", "oauth"}, {"remoteTunnelPort", 0}, {"remote", password_connection(test_sshd().password)}},
       answer(true, "Remote auth login completed.", nullptr)},
      {"a terminal wanted: no window for remote runs", "echo 'needs an interactive TTY' >&2\nexit 5\n",
       {{"providerId", "openai-codex"}, {"methodId", "oauth"}, {"remote", key_connection()}},
       answer(false, "Remote auth login failed (exit code: 5). needs an interactive TTY", "needs an interactive TTY")},
      {"failing silently", "exit 1\n", {{"providerId", "openai-codex"}, {"methodId", "oauth"}, {"remote", key_connection()}},
       answer(false, "Remote auth login failed (exit code: 1).", nullptr)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The log is appended to, so without this the second row would find two calls where one is
    // expected.
    test::remove_account_path(".signin-test/calls.log");
    install_fake(c.body);
    EXPECT_EQ(sign_in(c.request), c.answer);
    EXPECT_EQ(account_file(".signin-test/calls.log"), "models auth login --provider openai-codex --method oauth\n");
  }
  // Covers all rows at once: no local terminal was started for any of them.
  EXPECT_EQ(test::read_file(env_.root() / "terminal.log"), "");
  // A connection that fails gives an error answer rather than "ok" with success false, since the
  // tool never ran.
  EXPECT_EQ(sign_in({{"providerId", "openai-codex"}, {"remote", password_connection("not-the-password")}}),
            ordered_json({{"error", "ssh password auth failed: Access denied for 'password'. Authentication that can continue: publickey,password"}}).dump());
}

}  // namespace
}  // namespace studio
