// The one-shot sign-in on this machine, and its hand-overs to a Terminal
// window, through studio-invoke as a user of the driver would call it: a fake
// runtime tool plays the sign-in, the recording terminal stand-in shows what
// the window would have run.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/record.hpp"
#include "core/shell_quote.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/process.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::vector<std::string>>;

const std::string kTerminalHint =
    "Opened terminal for OAuth login. Complete the authorization there, then return to Tarnwick.";
const std::string kTunnelHint =
    "Opened local SSH tunnel terminal for OAuth login. Complete the authorization in your local browser and keep that "
    "terminal open until the login finishes.";

// A failed sign-in is still an "ok" body with success false; error() below is for requests that
// end without such a body. The comparison is textual, so the keys must be added in this order, and
// a null output is written out as null.
std::string answer(bool success, const std::string& message, const json& output) {
  ordered_json body = ordered_json::object();
  body["success"] = success;
  body["message"] = message;
  body["output"] = codec::to_ordered(output);
  return ordered_json{{"ok", body}}.dump();
}

std::string error(const std::string& text) { return ordered_json{{"error", text}}.dump(); }

class OneShotSignIn : public testing::Test {
 protected:
  void SetUp() override {
    bin_ = env_.folder("bin");
    terminal_log_ = (env_.root() / "terminal.log").string();
    // The terminal fixtures come first, so a program of the same name in /usr/bin is not started
    // in their place.
    env_.set("PATH", std::string(STUDIO_SOURCE_DIR) + "/tests/fixtures/terminal:" + bin_.string() + ":/usr/bin:/bin");
    env_.set("FAKE_TERMINAL_LOG", terminal_log_);
    fake_.emplace(env_, bin_);
  }

  static std::string sign_in(const json& request) {
    auto result =
        test::run_program({STUDIO_INVOKE_PATH, "run_model_auth_login", json{{"request", request}}.dump()});
    // Removes one line feed only, so an extra blank line in the output would still fail the
    // comparison.
    std::string line = result.out;
    if (line.ends_with('\n')) line.pop_back();
    return line;
  }

  // The arguments of every terminal window opened, in order.
  std::vector<std::string> terminal_calls() const {
    // Each argument ends in a NUL, so spaces and line feeds inside one survive: "-e", NUL, "sh",
    // NUL gives two entries. Nothing marks where one window ends and the next begins, which is why
    // tests delete the log before they expect another window.
    std::vector<std::string> args;
    auto text = test::read_file(terminal_log_);
    for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
      args.push_back(text.substr(start, end - start));
    return args;
  }

  // What the window runs for the local sign-in of `provider`.
  std::vector<std::string> local_window(const std::string& provider) const {
    // sh -c takes the whole command as one argument, so each word is quoted within that string.
    // The command is the last element, and a test can append further options to it.
    return {"-e", "sh", "-c",
            shell_single_quote(fake_->tool().string()) + " 'models' 'auth' 'login' '--provider' " +
                shell_single_quote(provider)};
  }

  test::ScratchEnvironment env_;
  fs::path bin_;
  std::string terminal_log_;
  // Optional because it needs bin_, which is only set in SetUp, and because a table test replaces
  // it for each case. Declared after env_, it is destroyed first.
  std::optional<test::FakeTarnwick> fake_;
};

TEST_F(OneShotSignIn, ASignInThatWantsAnInteractiveTerminalGoesToATerminalWindow) {
  const std::string said = "Error: OAuth login needs an interactive TTY; run it in a terminal.";
  // The tool exits with 1, yet the answer reports success, because opening the window is what
  // counts here. The output is the tool's text without its final line feed.
  fake_->answer("models auth login --provider openai-codex", {.err = said + "\n", .exit = 1});
  EXPECT_EQ(sign_in({{"providerId", "openai-codex"}}), answer(true, kTerminalHint, said));
  EXPECT_EQ(terminal_calls(), local_window("openai-codex"));
  EXPECT_EQ(fake_->calls(), (Calls{{"models", "auth", "login", "--provider", "openai-codex"}}));
}

TEST_F(OneShotSignIn, TheRunsOutcomeIsTheAnswer) {
  // `window` says whether the terminal was started, not whether it succeeded: in the last case it
  // is logged and then exits with 3.
  struct Case {
    const char* label;
    test::FakeAnswer run;
    std::optional<std::string> terminal_status;
    std::string answer;
    bool window;
  };
  const Case cases[] = {
      {"success with output on both streams", {.out = "  Logged in as ada\n\n", .err = "\nnote: token saved \n"}, {},
       answer(true, "OAuth login completed.", "Logged in as ada\nnote: token saved"), false},
      {"success without output", {}, {}, answer(true, "OAuth login completed.", nullptr), false},
      {"failure with output", {.out = "Bad \xff state\n", .exit = 2}, {},
       answer(false, "OAuth login failed (exit code: 2). Bad \uFFFD state", "Bad \uFFFD state"), false},
      {"killed by a signal without output", {.signal = std::string("KILL")}, {},
       answer(false, "OAuth login failed (exit code: unknown).", nullptr), false},
      {"terminal wanted, window cannot open", {.out = "needs an Interactive TTY\n", .exit = 1}, "3",
       answer(false,
              "OAuth login requires terminal interaction, but failed to open terminal: failed to open Terminal for "
              "OAuth login (exit code: 3)",
              "needs an Interactive TTY"),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh log and a fresh fake, so the window and call checks see this case alone.
    fs::remove(terminal_log_);
    fake_.emplace(env_, bin_);
    fake_->answer("models auth login --provider qwen --method device", c.run);
    env_.set("FAKE_TERMINAL_STATUS", c.terminal_status);
    // The spaces around the method must be gone by the time the tool is called; the calls below
    // show a bare "device".
    EXPECT_EQ(sign_in({{"providerId", "qwen"}, {"methodId", " device "}}), c.answer);
    EXPECT_EQ(fake_->calls(), (Calls{{"models", "auth", "login", "--provider", "qwen", "--method", "device"}}));
    if (c.window) {
      auto expected = local_window("qwen");
      expected.back() += " '--method' 'device'";
      EXPECT_EQ(terminal_calls(), expected);
    } else {
      EXPECT_TRUE(terminal_calls().empty());
    }
  }
}

TEST_F(OneShotSignIn, AToolThatCannotStartIsHandedToATerminalWindow) {
  // The tool is there but cannot be run.
  fs::permissions(fake_->tool(), fs::perms(0644));
  // Without execute permission the tool is found but never runs, so there is no output to report
  // and the answer holds null.
  EXPECT_EQ(sign_in({{"providerId", "anthropic"}}), answer(true, kTerminalHint, nullptr));
  EXPECT_EQ(terminal_calls(), local_window("anthropic"));

  fs::remove(terminal_log_);
  // Now both roads fail, and the error names the two causes in order: the tool's start, then the
  // window. No exit code is known for this window either.
  env_.set("FAKE_TERMINAL_STATUS", "TERM");
  EXPECT_EQ(sign_in({{"providerId", "anthropic"}}),
            error("failed to run Tarnwick auth login: failed to run local Tarnwick binary '" + fake_->tool().string() +
                  "': Permission denied (os error 13); fallback failed: failed to open Terminal for OAuth login (exit "
                  "code: unknown)"));
  EXPECT_TRUE(fake_->calls().empty());
}

TEST_F(OneShotSignIn, RequestsThatCannotRunAreRefusedWithoutAWindow) {
  struct Case {
    json request;
    std::string answer;
  };
  // "device" is accepted as a methodId in the table above but not as a loginMode. The last request
  // fails while its arguments are being decoded, so its text names the command.
  const Case cases[] = {
      {{{"providerId", "open ai"}}, error("providerId contains unsupported characters")},
      {{{"providerId", "openai"}, {"methodId", "a/b"}}, error("methodId contains unsupported characters")},
      {{{"providerId", "openai"}, {"loginMode", "device"}}, error("unsupported loginMode 'device'")},
      {{{"methodId", "x"}},
       error("invalid args `request` for command `run_model_auth_login`: missing field `providerId`")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.dump());
    EXPECT_EQ(sign_in(c.request), c.answer);
  }
  // A tool that is absent ends in an error, whereas one that is present but cannot run goes to a
  // window. PATH still holds /usr/bin and /bin, so a tarnwick installed there could be found
  // instead.
  fs::remove(fake_->tool());
  EXPECT_EQ(sign_in({{"providerId", "openai"}}),
            error("failed to locate local tarnwick binary. The packaged app may not inherit your shell PATH; please "
                  "ensure Tarnwick is installed in a standard location such as /opt/homebrew/bin or /usr/local/bin."));
  EXPECT_TRUE(terminal_calls().empty());
  EXPECT_TRUE(fake_->calls().empty());
}

TEST_F(OneShotSignIn, ARemoteSignInWithATunnelPortOpensAnSshTunnelWindow) {
  const json remote = {{"host", " example.org "}, {"port", 2200}, {"username", " ada "}, {"authMethod", "agent"}};
  EXPECT_EQ(sign_in({{"providerId", "openai-codex"}, {"remoteTunnelPort", 1455}, {"remote", remote}}),
            answer(true, kTunnelHint, nullptr));
  EXPECT_EQ(terminal_calls(),
            (std::vector<std::string>{
                "-e", "sh", "-c",
                "'ssh' '-tt' '-o' 'StrictHostKeyChecking=accept-new' '-p' '2200' '-o' 'ExitOnForwardFailure=yes' '-L' "
                "'1455:127.0.0.1:1455' '--' 'ada@example.org' 'tarnwick models auth login --provider openai-codex'"}));

  // A device sign-in takes the same road; a window that cannot open is the answer.
  fs::remove(terminal_log_);
  env_.set("FAKE_TERMINAL_STATUS", "4");
  // This mode has a subcommand of its own, so the provider id "x" appears nowhere in the command.
  EXPECT_EQ(sign_in({{"providerId", "x"}, {"loginMode", "github-copilot"}, {"remoteTunnelPort", 8085}, {"remote", remote}}),
            error("failed to open Terminal for OAuth login (exit code: 4)"));
  auto calls = terminal_calls();
  // Guards calls[3]: "-e", "sh" and "-c" come before the command.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_TRUE(calls[3].ends_with("'-L' '8085:127.0.0.1:8085' '--' 'ada@example.org' "
                                 "'tarnwick models auth login-github-copilot --yes'"))
      << calls[3];

  // A host the window could not reach with: the builder's own text.
  EXPECT_EQ(sign_in({{"providerId", "openai"}, {"remoteTunnelPort", 1455}, {"remote", {{"host", " "}, {"username", "u"}}}}),
            error("remote host is required"));
  EXPECT_TRUE(fake_->calls().empty());
}

}  // namespace
}  // namespace studio
