// Sign-in sessions as the interface drives them through the four commands: a
// fake runtime tool plays the sign-in on a real pseudo-terminal, and the tests
// watch the answers, the session's states over time and what the tool got.

#include "models/auth_login_session.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include "harness/fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"
#include "models/auth_login_process.hpp"
#include "models/auth_output_analysis.hpp"
#include "shell/dispatcher.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeAnswer;

// Compared whole with the session's message once the fake tool has been removed.
const std::string kTarnwickNotFound =
    "failed to locate local tarnwick binary. The packaged app may not inherit your shell PATH; please ensure "
    "Tarnwick is installed in a standard location such as /opt/homebrew/bin or /usr/local/bin.";

class MemoryApp final : public AppHandle {
 public:
  void emit(std::string_view, const ordered_json&) override {}
  fs::path resource_dir() const override { return "/resources"; }
  fs::path local_data_dir() const override { return "/data"; }
  fs::path home_dir() const override { return "/home/probe"; }
  std::string version() const override { return "1.0.1"; }
};

// The answer as the interface gets it: the JSON text, or "error: TEXT".
std::string call(std::string_view name, const json& args) {
  std::promise<CommandAnswer> answered;
  auto future = answered.get_future();
  application_dispatcher().invoke(std::make_shared<MemoryApp>(), name, CommandArgs{.object = args},
                                  [&answered](CommandAnswer a) { answered.set_value(std::move(a)); });
  // Blocks until the callback delivers the answer, whichever thread it runs on. There is no time
  // limit, so each command called here has to answer.
  auto answer = future.get();
  // A command without a result gives "null". The prefix on errors keeps them from parsing as JSON,
  // which the status helpers below make use of.
  return answer ? answer->dump() : "error: " + answer.error();
}

json request(json body) { return json{{"request", std::move(body)}}; }

class SignInSessions : public testing::Test {
 protected:
  void SetUp() override {
    bin_ = env_.folder("bin");
    // The scratch folder comes first, so the fake tool wins over an installed one; the other two
    // supply the shell and its commands.
    env_.set("PATH", bin_.string() + ":/usr/bin:/bin");
    fake_.emplace(env_, bin_);
    received_ = env_.tmp() / "received";
  }

  // Starts a session and hands back its id.
  std::string start(json body) {
    std::string answer = call("start_model_auth_login_session", request(std::move(body)));
    auto parsed = json::parse(answer, nullptr, false);
    // A refused start is recorded as a failure and gives an empty id, so the test goes on but
    // can't pass.
    if (!parsed.is_object() || !parsed.contains("sessionId")) {
      ADD_FAILURE() << answer;
      return {};
    }
    return parsed["sessionId"].get<std::string>();
  }

  // An error answer isn't JSON, so it comes back as a discarded value and not as an exception;
  // predicates that may meet one must check is_object() first.
  static json status(const std::string& id) {
    return json::parse(call("get_model_auth_login_session_status", request({{"sessionId", id}})), nullptr, false);
  }

  // The unparsed answer, for checks that also cover the order of the keys.
  static std::string status_text(const std::string& id) {
    return call("get_model_auth_login_session_status", request({{"sessionId", id}}));
  }

  // Polls until the session's status record satisfies `done`; the last record.
  template <class Pred>
  static json wait_for(const std::string& id, Pred done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    json current = status(id);
    // Asks every 20ms and gives up after 30 seconds; the check after the loop turns a timeout into
    // a failure that shows the last record.
    while (!done(current) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      current = status(id);
    }
    EXPECT_TRUE(done(current)) << current.dump();
    return current;
  }

  static json wait_for_status(const std::string& id, const std::string& wanted) {
    // value() throws on anything but an object, so the type is checked before the field is read.
    return wait_for(id, [&](const json& s) { return s.is_object() && s.value("status", "") == wanted; });
  }

  // Both conditions are needed: a success phrase can set finished while the tool still runs, and
  // only the message tells that apart from the real end.
  static json wait_until_finished_with(const std::string& id, const std::string& message) {
    return wait_for(id, [&](const json& s) {
      return s.is_object() && s.value("finished", false) && s.value("message", "") == message;
    });
  }

  static std::string submit(const std::string& id, const std::string& input) {
    return call("submit_model_auth_login_session_input", request({{"sessionId", id}, {"input", input}}));
  }

  // A script line that waits until the test creates `name` in the scratch TMPDIR.
  std::string wait_for_file(const std::string& name) const {
    // Holds the fake tool at one point until the test has seen the state it wants. Without such
    // gates a short-lived state could pass between two polls.
    return "while [ ! -e '" + (env_.tmp() / name).string() + "' ]; do sleep 0.02; done\n";
  }
  // An empty file will do, since the script only tests that it exists.
  void create_file(const std::string& name) const { test::write_file(env_.tmp() / name, ""); }

  // Destroyed last, because members go in reverse order: the fake tool is gone before its folders
  // are.
  test::ScratchEnvironment env_;
  fs::path bin_, received_;
  std::optional<test::FakeTarnwick> fake_;
};

std::string record_text(const std::string& id, const std::string& status, const std::string& message,
                        json login_url, json verification_uri, json user_code, bool awaiting_input,
                        json input_prompt, bool success, bool finished, std::vector<std::string> logs) {
  // An ordered object keeps keys in the order they are added, so the order of the lines below is
  // the order the real answer must have. Sorting or moving them would break the text comparisons.
  ordered_json r = ordered_json::object();
  r["sessionId"] = id;
  r["status"] = status;
  r["message"] = message;
  r["loginUrl"] = codec::to_ordered(login_url);
  r["verificationUri"] = codec::to_ordered(verification_uri);
  r["userCode"] = codec::to_ordered(user_code);
  r["awaitingInput"] = awaiting_input;
  r["inputPrompt"] = codec::to_ordered(input_prompt);
  r["success"] = success;
  r["finished"] = finished;
  r["logs"] = logs;
  return r.dump();
}

// Prints an address and a prompt, then waits for one line and stores it without a line end, so the
// file can be compared with the exact text typed. The last line is a success phrase.
const char* kBrowserSignIn = R"(echo "Open https://auth.example.com/authorize?x=1."
echo "Paste the redirect URL:"
IFS= read -r line
printf '%s' "$line" > "$TMPDIR/received"
echo "Logged in successfully"
)";

TEST_F(SignInSessions, BrowserSignInWaitsForTheRedirectTakesItAndSucceeds) {
  fake_->answer("models auth login --provider openai-codex", {.run = kBrowserSignIn});
  std::string answer = call("start_model_auth_login_session", request({{"providerId", " openai-codex "}}));
  std::smatch match;
  // The pattern captures the whole id, process number included. The raw strings need the "re"
  // delimiter because the pattern itself contains a bracket followed by a quote, which would end a
  // plain raw string.
  ASSERT_TRUE(std::regex_match(answer, match,
                               std::regex(R"re(\{"sessionId":"(model-auth-)re" + std::to_string(getpid()) +
                                          R"re(-\d+)","message":"Model auth login session started\."\})re")))
      << answer;
  const std::string id = match[1];

  wait_for_status(id, "waiting_input");
  // The full record while the tool waits. The log keeps the line as printed, full stop and all,
  // while loginUrl leaves the full stop out.
  EXPECT_EQ(status_text(id),
            record_text(id, "waiting_input", "Paste the redirect URL:", "https://auth.example.com/authorize?x=1",
                        nullptr, nullptr, true, "Paste the redirect URL:", false, false,
                        {"Open https://auth.example.com/authorize?x=1.", "Paste the redirect URL:"}));

  // Submitted with blanks on both sides; the echo in the log and the stored file both show it
  // trimmed.
  EXPECT_EQ(submit(id, "  http://localhost:1455/cb?code=9  "), "null");
  // Once this message is there the tool has ended, so the log is complete and the file is written.
  wait_until_finished_with(id, "Model auth login command completed.");
  // The terminal echoes what was typed, as it would for a person.
  EXPECT_EQ(status_text(id),
            record_text(id, "success", "Model auth login command completed.",
                        "https://auth.example.com/authorize?x=1", nullptr, nullptr, false, nullptr, true, true,
                        {"Open https://auth.example.com/authorize?x=1.", "Paste the redirect URL:",
                         "http://localhost:1455/cb?code=9", "Logged in successfully"}));
  EXPECT_EQ(test::read_file(received_), "http://localhost:1455/cb?code=9");
  // The provider was given with blanks around it, but the tool gets it trimmed, and it is run just
  // once.
  EXPECT_EQ(fake_->calls(),
            (std::vector<std::vector<std::string>>{{"models", "auth", "login", "--provider", "openai-codex"}}));

  // Input closes with the process, so a late line is refused.
  EXPECT_EQ(submit(id, "again"), "error: model auth login session does not accept input");
}

TEST_F(SignInSessions, StatusMovesWithTheOutputAndASuccessPhraseWinsBeforeTheEnd) {
  // Each gate stops the tool before its next line of output, so the test can look at one state at
  // a time: starting, running, waiting, success.
  fake_->answer("models auth login --provider qwen --method device", {.run = wait_for_file("step0") +
                                                                               "echo 'Preparing login'\n" +
                                                                               wait_for_file("step1") +
                                                                               "echo 'Open https://auth.example.com/q'\n" +
                                                                               wait_for_file("step2") +
                                                                               "echo 'Authentication complete.'\n" +
                                                                               wait_for_file("step3")});
  const std::string id = start({{"providerId", "qwen"}, {"methodId", "device"}, {"loginMode", " provider "}});
  // The tool is still held at the first gate and has printed nothing, so this record can't have
  // moved on yet.
  EXPECT_EQ(status_text(id), record_text(id, "starting", "Starting model auth login...", nullptr, nullptr, nullptr,
                                         false, nullptr, false, false, {}));
  create_file("step0");

  // Ordinary output becomes the message and moves the session from starting to running.
  auto s = wait_for(id, [](const json& j) { return j.value("message", "") == "Preparing login"; });
  EXPECT_EQ(s["status"], "running");
  create_file("step1");
  // loginUrl is null until an address has been printed, and its arrival moves the status to
  // waiting.
  s = wait_for(id, [](const json& j) { return j.value("loginUrl", json()).is_string(); });
  EXPECT_EQ(s["status"], "waiting");
  EXPECT_EQ(s["loginUrl"], "https://auth.example.com/q");
  create_file("step2");
  // The tool is held at the last gate here, so this success comes from the phrase in its output
  // and not from its exit.
  s = wait_for_status(id, "success");
  EXPECT_EQ(s["message"], "Authentication complete.");
  EXPECT_EQ(s["finished"], true);
  EXPECT_EQ(s["success"], true);
  // The tool still runs, and still takes input.
  EXPECT_EQ(submit(id, "extra"), "null");
  // Opened only after the extra line was accepted, so the tool is still there to be typed to.
  create_file("step3");
  s = wait_until_finished_with(id, "Model auth login command completed.");
  EXPECT_EQ(s["status"], "success");
  // The script never reads "extra"; it is in the log because the terminal echoes it.
  EXPECT_EQ(s["logs"], json({"Preparing login", "Open https://auth.example.com/q", "Authentication complete.",
                             "extra"}));
}

TEST_F(SignInSessions, AFailingProcessEndsTheSessionInError) {
  struct Case {
    const char* provider;
    FakeAnswer answer;
    std::string message;
  };
  // A process killed by a signal has no exit code, so the message says "unknown" in its place.
  const Case cases[] = {
      {"exits-2", {.out = "Opening browser\n", .exit = 2}, "model auth login process exited with code 2"},
      {"killed", {.signal = std::string("KILL")}, "model auth login process exited with code unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider);
    // Each case has a provider name of its own, which ties the fake's answer to that case.
    fake_->answer(std::string("models auth login --provider ") + c.provider, c.answer);
    const std::string id = start({{"providerId", c.provider}});
    auto s = wait_for(id, [](const json& j) { return j.value("finished", false); });
    EXPECT_EQ(s["status"], "error");
    EXPECT_EQ(s["message"], c.message);
    EXPECT_EQ(s["success"], false);
    // A failed process closes the input just as a successful one does.
    EXPECT_EQ(submit(id, "late"), "error: model auth login session does not accept input");
  }
}

TEST_F(SignInSessions, OutputIsLoggedLineByLineWhateverItsLineEnds) {
  // A carriage return ends a line as a line feed does, so one progress line becomes three entries.
  // Colour codes are removed, each entry is trimmed (" 55%" becomes "55%"), and blank lines are
  // left out. The last text has no line end and must still be logged when the process ends. The
  // doubled percent signs are for printf.
  fake_->answer("models auth login --provider p",
                {.run = "printf 'Downloading 10%%\\r 55%%\\r100%%\\n'\n"
                        "printf '\\033[1mbold\\033[0m line\\n\\n   \\n'\n"
                        "printf 'no line end at all'\n"});
  const std::string id = start({{"providerId", "p"}});
  auto s = wait_until_finished_with(id, "Model auth login command completed.");
  EXPECT_EQ(s["logs"], json({"Downloading 10%", "55%", "100%", "bold line", "no line end at all"}));
}

TEST_F(SignInSessions, DeviceSignInRunsOnA180By50TerminalAndShowsTheCode) {
  // The script reports the terminal it was given: rows and columns, then the two variables. The
  // gate at the end keeps it alive while the test looks at the code.
  fake_->answer("models auth login-github-copilot --yes",
                {.run = "stty size\necho \"$TERM $NO_COLOR\"\n"
                        "echo 'Open https://github.com/login/device: and enter code abcd-1234'\n" +
                        wait_for_file("approved")});
  // Any provider id will do in this mode.
  const std::string id = start({{"providerId", "copilot/any"}, {"loginMode", "github-copilot"}});
  // userCode is null until a code has been read from the output, so a string there means the line
  // has been handled.
  auto s = wait_for(id, [](const json& j) { return j.value("userCode", json()).is_string(); });
  EXPECT_EQ(s["status"], "waiting");
  // The colon after the address isn't part of it, and abcd-1234 is shown in capitals.
  EXPECT_EQ(s["verificationUri"], "https://github.com/login/device");
  EXPECT_EQ(s["userCode"], "ABCD-1234");
  // In this mode a session takes no input even while its tool is running.
  EXPECT_EQ(submit(id, "anything"), "error: model auth login session does not accept input");

  create_file("approved");
  // The tool could not end before the gate opened, so the command's end message belongs to what
  // happens after the approval.
  wait_until_finished_with(id, "Model auth login command completed.");
  EXPECT_EQ(status_text(id),
            record_text(id, "success", "Model auth login command completed.", "https://github.com/login/device:",
                        "https://github.com/login/device", "ABCD-1234", false, nullptr, true, true,
                        {"50 180", "xterm-256color 1", "Open https://github.com/login/device: and enter code abcd-1234"}));
  EXPECT_EQ(fake_->calls(), (std::vector<std::vector<std::string>>{{"models", "auth", "login-github-copilot", "--yes"}}));
}

TEST_F(SignInSessions, DeviceSignInFailureGivesItsExitCode) {
  // Error output goes to the same terminal, so it lands in the log like any other line.
  fake_->answer("models auth login-github-copilot --yes", {.err = "device flow refused\n", .exit = 7});
  const std::string id = start({{"providerId", "github-copilot"}, {"loginMode", "github-copilot"}});
  auto s = wait_for(id, [](const json& j) { return j.value("finished", false); });
  EXPECT_EQ(s["status"], "error");
  // The text for a failed device sign-in differs from the one in provider mode, so the two can't
  // share an expected message.
  EXPECT_EQ(s["message"], "local auth login failed (exit code: 7)");
  EXPECT_EQ(s["logs"], json({"device flow refused"}));
}

TEST_F(SignInSessions, CompleteGivesTheInterfacesOutcomeAndTheSignInRunsOn) {
  fake_->answer("models auth login --provider openai-codex", {.run = kBrowserSignIn});
  const std::string id = start({{"providerId", "openai-codex"}});
  // The tool has to be at its prompt first, so that the outcome given below meets a session that
  // is waiting for input.
  wait_for_status(id, "waiting_input");

  EXPECT_EQ(call("complete_model_auth_login_session", request({{"sessionId", id}, {"success", false}})), "null");
  auto s = status(id);
  EXPECT_EQ(s["status"], "error");
  EXPECT_EQ(s["message"], "Model auth login stopped.");
  EXPECT_EQ(s["finished"], true);
  // Completing by hand stops the waiting but leaves the prompt text in the record.
  EXPECT_EQ(s["awaitingInput"], false);
  EXPECT_EQ(s["inputPrompt"], "Paste the redirect URL:");

  // Neither the process nor its input is gone: the sign-in can still finish.
  EXPECT_EQ(submit(id, "http://localhost:1455/cb?code=1"), "null");
  // The end of the process overrides the outcome given by hand, so error turns into success.
  s = wait_until_finished_with(id, "Model auth login command completed.");
  EXPECT_EQ(s["status"], "success");
  EXPECT_EQ(test::read_file(received_), "http://localhost:1455/cb?code=1");
}

TEST_F(SignInSessions, CompleteMessages) {
  fake_->answer("models auth login --provider p", {});
  const std::string id = start({{"providerId", "p"}});
  // The process must be over before the cases start; its end would otherwise overwrite a message
  // set by one of them.
  wait_until_finished_with(id, "Model auth login command completed.");
  struct Case {
    json body;
    std::string status, message;
  };
  // A missing message and a null one both get a default text that depends on success. A given
  // message is trimmed, and an empty one stays empty and doesn't fall back to the default. All
  // cases share one session, so each new outcome has to replace the one before.
  const Case cases[] = {
      {{{"success", true}}, "success", "Model auth login completed."},
      {{{"success", false}, {"message", nullptr}}, "error", "Model auth login stopped."},
      {{{"success", true}, {"message", "  Done by hand  "}}, "success", "Done by hand"},
      {{{"success", false}, {"message", ""}}, "error", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    json body = c.body;
    // Blanks around the id are added on purpose; the command has to trim them to find the session.
    body["sessionId"] = " " + id + " ";
    EXPECT_EQ(call("complete_model_auth_login_session", request(body)), "null");
    auto s = status(id);
    EXPECT_EQ(s["status"], c.status);
    EXPECT_EQ(s["message"], c.message);
    EXPECT_EQ(s["finished"], true);
  }
}

TEST_F(SignInSessions, StartRefusesBadRequestsBeforeRunningAnything) {
  struct Case {
    json args;
    std::string answer;
  };
  // Ends at the opening quote; each case adds the mode as it should be shown, trimmed, and the
  // closing part.
  const std::string unsupported = "error: start_model_auth_login_session currently supports provider|github-copilot "
                                  "modes only (got '";
  // This command is stricter than the argument builder behind it: a blank mode is refused and not
  // read as provider, and a blank provider is refused even for github-copilot. 65536 is the first
  // number that no longer fits a 16-bit port. Missing fields and a missing request object fail
  // while the arguments are decoded, so their texts name the command.
  const Case cases[] = {
      {request({{"providerId", "p"}, {"loginMode", "Provider"}}), unsupported + "Provider')"},
      {request({{"providerId", "p"}, {"loginMode", "  "}}), unsupported + "')"},
      {request({{"providerId", "p"}, {"loginMode", " device "}}), unsupported + "device')"},
      {request({{"providerId", "   "}}), "error: providerId is required"},
      {request({{"providerId", "   "}, {"loginMode", "github-copilot"}}), "error: providerId is required"},
      {request({{"providerId", "open/ai"}}), "error: providerId contains unsupported characters"},
      {request({{"providerId", "openai"}, {"methodId", "o auth"}}), "error: methodId contains unsupported characters"},
      {request({{"methodId", "x"}}),
       "error: invalid args `request` for command `start_model_auth_login_session`: missing field `providerId`"},
      {request({{"providerId", "p"}, {"remoteTunnelPort", 65536}}),
       "error: invalid args `request` for command `start_model_auth_login_session`: invalid value: integer `65536`, "
       "expected u16"},
      {json::object(),
       "error: invalid args `request` for command `start_model_auth_login_session`: command "
       "start_model_auth_login_session missing required key request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(call("start_model_auth_login_session", c.args), c.answer);
  }
  // Checked once for all cases: none of the refused requests may have run the tool.
  EXPECT_TRUE(fake_->calls().empty());
}

TEST_F(SignInSessions, TheFiveValuesAlsoComeAsAnArray) {
  fake_->answer("models auth login --provider arr --method m", {.out = "Login successful\n"});
  // The values stand in the fixed order provider, method, mode, tunnel port, remote; the last
  // three may be null but must be there.
  const std::string id = start(json::array({"arr", "m", nullptr, nullptr, nullptr}));
  auto s = wait_until_finished_with(id, "Model auth login command completed.");
  EXPECT_EQ(s["logs"], json({"Login successful"}));
}

TEST_F(SignInSessions, SessionCommandsRefuseMissingOrUnknownSessions) {
  // The tool waits at a gate, so its session stays open for input. The blank input below is
  // therefore refused for being blank and not because the session has ended.
  fake_->answer("models auth login --provider p", {.run = wait_for_file("never")});
  const std::string id = start({{"providerId", "p"}});
  struct Case {
    const char* name;
    json args;
    std::string answer;
  };
  // The id is trimmed before it is looked up and quoted, so " nope " is reported as nope.
  // Submitting to an unknown session gives the same text as submitting to one that takes no input,
  // while the other two commands say that it wasn't found.
  const Case cases[] = {
      {"get_model_auth_login_session_status", request({{"sessionId", "  "}}), "error: sessionId is required"},
      {"get_model_auth_login_session_status", request({{"sessionId", " nope "}}),
       "error: model auth login session not found: nope"},
      {"complete_model_auth_login_session", request({{"sessionId", ""}, {"success", true}}),
       "error: sessionId is required"},
      {"complete_model_auth_login_session", request({{"sessionId", "nope"}, {"success", true}}),
       "error: model auth login session not found: nope"},
      {"complete_model_auth_login_session", request({{"sessionId", id}}),
       "error: invalid args `request` for command `complete_model_auth_login_session`: missing field `success`"},
      {"submit_model_auth_login_session_input", request({{"sessionId", " "}, {"input", "x"}}),
       "error: sessionId is required"},
      {"submit_model_auth_login_session_input", request({{"sessionId", id}, {"input", " \t "}}),
       "error: input is required"},
      {"submit_model_auth_login_session_input", request({{"sessionId", "nope"}, {"input", "x"}}),
       "error: model auth login session does not accept input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args.dump());
    EXPECT_EQ(call(c.name, c.args), c.answer);
  }
  // Blanks around a known id find it; the answer carries the trimmed id.
  EXPECT_EQ(status("  " + id + "  ")["sessionId"], id);
  // Lets the script leave its loop; without this the tool would go on waiting for a file that
  // never comes.
  create_file("never");
}

TEST_F(SignInSessions, AMissingToolEndsTheSessionWithTheLookupText) {
  // The folder stays on PATH but no longer holds the tool. The start still hands out an id, and
  // the failed lookup shows only in the session's status.
  fs::remove(fake_->tool());
  const std::string id = start({{"providerId", "openai"}});
  auto s = wait_for(id, [](const json& j) { return j.value("finished", false); });
  EXPECT_EQ(s["status"], "error");
  EXPECT_EQ(s["message"], kTarnwickNotFound);
}

// ---- the local runner on its own ----

TEST(ModelAuthLoginProcess, TheSpecIsALoginBashKeepingOurPath) {
  test::ScratchEnvironment env;
  // The quote inside the path is there to test the escaping.
  env.set("PATH", "/opt/it's/bin:/usr/bin");
  auto spec = build_local_model_auth_login_process_spec("'/x/tarnwick' 'models'");
  EXPECT_EQ(spec.program, "/bin/bash");
  // PATH is set inside the command because a login shell (-l) reads profile files, which may
  // replace the one it inherits. A single quote can't stand inside single quotes, so the text is
  // closed, the quote is added in double quotes, and the text is opened again: it's becomes
  // 'it'"'"'s.
  EXPECT_EQ(spec.args, (std::vector<std::string>{
                           "-lc", "PATH='/opt/it'\"'\"'s/bin:/usr/bin'; export PATH; '/x/tarnwick' 'models'"}));
  EXPECT_TRUE(spec.cleanup_paths.empty());
}

TEST(ModelAuthLoginProcess, RemovesItsCleanupPathsWhenTheProcessEndsOrCannotStart) {
  test::ScratchEnvironment env;
  const auto ended = env.tmp() / "ended.tmp";
  const auto unstarted = env.tmp() / "unstarted.tmp";
  test::write_file(ended, "secret");
  test::write_file(unstarted, "secret");
  auto session = make_model_auth_login_session("p", "provider");

  auto [sender, input] = make_channel<std::string>();
  // The process does start here and fails later; its cleanup path has to be gone by the time the
  // runner returns.
  auto result = run_model_auth_login_process(
      {.program = "/bin/bash", .args = {"-c", "echo done; exit 4"}, .cleanup_paths = {ended}}, session,
      std::move(input));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "model auth login process exited with code 4");
  EXPECT_FALSE(fs::exists(ended));
  // The runner returns the exit code as its error and leaves the session's message at the last
  // output line.
  EXPECT_EQ(snapshot(*session).message, "done");

  // The first receiver was moved into the first run, so the second run needs a channel of its own.
  auto [sender2, input2] = make_channel<std::string>();
  // Nothing can be started here, yet the file must still be removed; it would stay behind if
  // cleanup were tied to the end of a process.
  result = run_model_auth_login_process({.program = "/nonexistent/script", .args = {}, .cleanup_paths = {unstarted}},
                                        session, std::move(input2));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "failed to start process '/nonexistent/script': No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(unstarted));
}

TEST(ModelAuthLoginProcess, InputIsTypedWithOneCarriageReturnAndTheSessionRunsAgain) {
  test::ScratchEnvironment env;
  auto session = make_model_auth_login_session("p", "provider");
  // Logging this prompt puts the session in the waiting state, so the checks at the end can show
  // that typing takes it out again.
  append_model_auth_login_log(*session, "Paste the redirect URL:");
  auto channel = make_channel<std::string>();
  // A raw terminal hands the program the bytes as typed; once the first one
  // comes, it reads on for a second.
  auto running = std::async(std::launch::async, [session, input = std::move(channel.second)]() mutable {
    // The runner blocks until the process ends, so it runs on a thread of its own while the test
    // waits and types.
    return run_model_auth_login_process(
        {.program = "/bin/bash",
         .args = {"-c", "stty raw -echo; echo ready; { head -c 1; timeout --foreground 1 cat; } | od -An -c"}},
        session, std::move(input));
  });
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // "ready" is printed after stty has run; text sent earlier could still be echoed or translated
  // by the terminal.
  while (snapshot(*session).message != "ready" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(channel.first.send("typed text"));
  // Waits for the runner to return, so the state read below is complete.
  auto result = running.get();
  ASSERT_TRUE(result) << result.error();
  auto state = snapshot(*session);
  EXPECT_FALSE(state.awaiting_input);
  EXPECT_EQ(state.input_prompt, std::nullopt);
  // A clean exit leaves the status at running: the runner reports success through its result and
  // doesn't settle the session's outcome.
  EXPECT_EQ(state.status, ModelAuthLoginStatus::running);
  // od -c shows one column per byte: the ten characters of "typed text", with the blank as a wider
  // gap, and then one \r. A second \r or a \n would show up as a further column.
  EXPECT_EQ(std::vector<std::string>(state.logs.begin(), state.logs.end()),
            (std::vector<std::string>{"Paste the redirect URL:", "ready", "t   y   p   e   d       t   e   x   t  \\r"}));
}

}  // namespace
}  // namespace studio
