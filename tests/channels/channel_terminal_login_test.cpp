// A channel's sign-in handed to a Terminal window, through studio-invoke: the
// recording terminal stand-in shows the line the window runs (and, when asked,
// runs it against the fake runtime tool).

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
using Words = std::vector<std::string>;

const std::string kLocalOpened =
    "Opened terminal for channel login. Complete the QR scan there and keep the terminal open until the login "
    "finishes.";
const std::string kRemoteOpened =
    "Opened local terminal for remote channel login. Complete the QR scan there and keep the terminal open until the "
    "login finishes.";

// The whole output line is compared as text, so the order of keys matters. ordered_json keeps them
// as written, which gives {"ok":{"success":true,"message":"..."}}; plain json would sort message
// before success.
std::string opened(const std::string& message) {
  return ordered_json{{"ok", {{"success", true}, {"message", message}}}}.dump();
}

std::string error(const std::string& text) { return ordered_json{{"error", text}}.dump(); }

// Each test prepares the environment and the fake tool, runs one studio-invoke process per request
// through sign_in, then compares the printed answer with what the fake terminal logged and what
// the fake tool was called with.
class ChannelTerminalLogin : public testing::Test {
 protected:
  void SetUp() override {
    fs::path bin = env_.folder("bin");
    terminal_log_ = env_.root() / "terminal.log";
    // The fake terminal's folder comes first, so its launcher is found before one in the system
    // folders. The bin folder holds the fake runtime tool.
    env_.set("PATH", std::string(STUDIO_SOURCE_DIR) + "/tests/fixtures/terminal:" + bin.string() + ":/usr/bin:/bin");
    env_.set("FAKE_TERMINAL_LOG", terminal_log_.string());
    fake_.emplace(env_, bin);
  }

  // Returns standard output without its one final line end. The exit status and standard error are
  // not looked at, so a test that cares about them has to run the program itself.
  static std::string sign_in(const json& request) {
    auto result =
        test::run_program({STUDIO_INVOKE_PATH, "run_tarnwick_channel_login", json{{"request", request}}.dump()});
    std::string line = result.out;
    if (line.ends_with('\n')) line.pop_back();
    return line;
  }

  // The arguments of every window opened, in order.
  Words terminal_calls() const {
    Words args;
    auto text = test::read_file(terminal_log_);
    // Each argument in the log ends with a NUL byte, so blanks, quotes and line ends inside an
    // argument survive the split. For example, "-e\0sh\0" gives {"-e", "sh"}. Text after the last
    // NUL is dropped, and an empty log gives an empty list.
    for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
      args.push_back(text.substr(start, end - start));
    return args;
  }

  test::ScratchEnvironment env_;
  fs::path terminal_log_;
  // Optional because it needs the bin folder, which SetUp makes first. Declared after env_, it is
  // destroyed before the environment it was built on.
  std::optional<test::FakeTarnwick> fake_;
};

TEST_F(ChannelTerminalLogin, ALocalSignInRunsTheToolInAWindow) {
  // Makes the fake terminal run the command it receives, which is what lets this test check the
  // tool's own calls and output and not just the command text.
  env_.set("FAKE_TERMINAL_RUN", "1");
  fake_->answer("channels login --channel signal", {.out = "Scan this QR code\n"});
  EXPECT_EQ(sign_in({{"providerId", " signal "}}), opened(kLocalOpened));
  // The last argument is one string for sh -c. The tool's path and each word are quoted
  // separately, so the shell splits only at the blanks between them. The padding in " signal " is
  // gone by this point.
  EXPECT_EQ(terminal_calls(),
            (Words{"-e", "sh", "-c",
                   shell_single_quote(fake_->tool().string()) + " 'channels' 'login' '--channel' 'signal'"}));
  EXPECT_EQ(fake_->calls(), (Calls{{"channels", "login", "--channel", "signal"}}));
  EXPECT_EQ(test::read_file(terminal_log_.string() + ".out"), "Scan this QR code\n");
}

TEST_F(ChannelTerminalLogin, ARemoteSignInRunsTheToolOverSshInAWindow) {
  const json remote = {{"host", " example.org "}, {"port", 2200}, {"username", " ada "}, {"authMethod", "agent"}};
  EXPECT_EQ(sign_in({{"providerId", "whatsapp"}, {"remote", remote}}), opened(kRemoteOpened));
  // Two shells read this command. The local one strips the single quotes and hands ssh the tool's
  // command as one argument, which the remote shell then splits into words. The -- ends ssh's
  // options, so the destination cannot be read as one, and -tt forces a terminal on the remote
  // side, where the QR code is shown.
  EXPECT_EQ(terminal_calls(),
            (Words{"-e", "sh", "-c",
                   "'ssh' '-tt' '-o' 'StrictHostKeyChecking=accept-new' '-p' '2200' '--' 'ada@example.org' "
                   "'tarnwick channels login --channel whatsapp'"}));
  EXPECT_TRUE(fake_->calls().empty());
}

TEST_F(ChannelTerminalLogin, NoWindowOpensForARefusedRequest) {
  struct Case {
    json request;
    std::string answer;
  };
  // Blanks around an id are trimmed, but one inside it is refused, as are quotes, a slash and
  // letters outside ASCII. An id of blanks alone trims to nothing and counts as missing. In the
  // last case the null remote draws no complaint; the absent providerId does.
  const Case cases[] = {
      {{{"providerId", "sig nal"}}, error("providerId contains unsupported characters")},
      {{{"providerId", "signal'; rm -rf ~; '"}}, error("providerId contains unsupported characters")},
      {{{"providerId", "a/b"}}, error("providerId contains unsupported characters")},
      {{{"providerId", "sign\xc3\xa1l"}}, error("providerId contains unsupported characters")},
      {{{"providerId", "  "}}, error("providerId is required")},
      {{{"providerId", "signal"}, {"remote", {{"host", "  "}, {"username", "ada"}}}},
       error("remote host is required")},
      {{{"providerId", "signal"}, {"remote", {{"host", "h"}, {"username", " "}}}},
       error("remote username is required")},
      {{{"remote", nullptr}},
       error("invalid args `request` for command `run_tarnwick_channel_login`: missing field `providerId`")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.dump());
    EXPECT_EQ(sign_in(c.request), c.answer);
  }
  // The log gathers the windows of every request, so one check after the loop covers all the
  // cases.
  EXPECT_TRUE(terminal_calls().empty());

  // The request below is valid, so with the tool's file gone the refusal can only come from
  // looking for the tool, and it has to come before a window opens.
  fs::remove(fake_->tool());
  EXPECT_EQ(sign_in({{"providerId", "signal"}}),
            error("failed to locate local tarnwick binary. The packaged app may not inherit your shell PATH; please "
                  "ensure Tarnwick is installed in a standard location such as /opt/homebrew/bin or /usr/local/bin."));
  EXPECT_TRUE(terminal_calls().empty());
}

TEST_F(ChannelTerminalLogin, AWindowThatCannotOpenIsTheAnswer) {
  env_.set("FAKE_TERMINAL_STATUS", "4");
  EXPECT_EQ(sign_in({{"providerId", "signal"}}), error("failed to open Terminal for OAuth login (exit code: 4)"));
  // A process ended by a signal has no exit code, so the answer says unknown where the first try
  // gave 4.
  env_.set("FAKE_TERMINAL_STATUS", "TERM");
  EXPECT_EQ(sign_in({{"providerId", "signal"}, {"remote", {{"host", "h"}, {"username", "u"}}}}),
            error("failed to open Terminal for OAuth login (exit code: unknown)"));
  // No launcher on the search path at all.
  env_.set("PATH", fake_->tool().parent_path().string());
  auto missing = sign_in({{"providerId", "signal"}});
  // Only the beginning is compared; the reason that follows is left open.
  EXPECT_TRUE(missing.starts_with(R"({"error":"failed to open Terminal for OAuth login: )")) << missing;
  EXPECT_EQ(terminal_calls().size(), 8u);  // two windows tried, four arguments each
}

}  // namespace
}  // namespace studio
