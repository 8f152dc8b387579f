// The callback relay on its own: a real browser stand-in (curl, or raw
// requests on a socket) talks to it on 127.0.0.1, and the tests watch the
// bytes it answers, what it types into the sign-in, and the session's log.
// Each test takes a port the kernel reports free, so these tests never meet
// the default port or each other.

#include "models/auth_callback_relay.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "harness/process.hpp"
#include "harness/scratch_env.hpp"
#include "sign_in_test_support.hpp"

namespace studio {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::listening_on;

// Turns the log of one snapshot into a vector, so that a test can compare it whole with an
// expected list and print it when they differ.
std::vector<std::string> logs_of(const ModelAuthLoginSession& session) {
  auto state = snapshot(session);
  return {state.logs.begin(), state.logs.end()};
}

class CallbackRelay : public testing::Test {
 protected:
  void SetUp() override { fresh(); }

  // A new session and a new free port, for one more case.
  void fresh() {
    // The port is picked but not held: nothing is bound to it until the test starts the relay or
    // binds it itself.
    port_ = test::unused_loopback_port();
    where_ = "127.0.0.1:" + std::to_string(port_);
    // The session is replaced together with the port, so a case in a loop starts with an empty log
    // and can't pass on the last line of the case before.
    session_ = make_model_auth_login_session("openai-codex", "provider");
  }

  // Starts the relay and waits until it listens.
  void start() {
    // The relay gets the sending end and the fixture keeps the receiving end, so whatever the
    // relay types into the sign-in turns up in input_.
    auto [sender, receiver] = make_channel<std::string>();
    input_ = std::move(receiver);
    start_local_oauth_callback_listener(port_, std::move(sender), session_);
    ASSERT_TRUE(eventually([&] { return listening_on("127.0.0.1", port_); })) << "the relay never listened";
  }

  // The relay has closed its port once its last log line is there.
  void expect_closed_after(const std::string& last_line) {
    // Only the last line is compared here, so a test that cares about earlier lines must check the
    // whole log itself.
    ASSERT_TRUE(eventually([&] {
      auto logs = logs_of(*session_);
      // The empty check has to come first, because back() on an empty vector is undefined.
      return !logs.empty() && logs.back() == last_line;
    })) << testing::PrintToString(logs_of(*session_));
    // The closed port gets a wait of its own, so the check doesn't depend on the log line and the
    // closing coming at the same instant.
    EXPECT_TRUE(eventually([&] { return !listening_on("127.0.0.1", port_); }));
    EXPECT_EQ(test::raw_http_exchange(port_, "GET / HTTP/1.1\r\n\r\n"), "refused");
  }

  // Built from where_ on each call, so after fresh() it names the new port.
  std::string sent_back_line() const {
    return "Received local browser callback on " + where_ + " and sent it back to the active Tarnwick login session.";
  }

  test::ScratchEnvironment env_;
  std::uint16_t port_ = 0;
  std::string where_;
  SharedModelAuthLoginSession session_;
  Receiver<std::string> input_;
};

TEST_F(CallbackRelay, TheBrowserGetsTheShortPageAndTheCallbackIsTypedIntoTheSignIn) {
  start();
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/auth/callback?code=abc&state=xyz";
  // With -i curl prints the status line and headers before the body, so the output can be compared
  // with the whole answer; -s keeps the progress meter out.
  auto browser = test::run_program({"curl", "-si", "--max-time", "20", url});
  EXPECT_EQ(browser.status, 0) << browser.err;
  EXPECT_EQ(browser.out, test::kRelayAnswer);

  EXPECT_EQ(input_.receive_for(20s),
            std::optional<std::string>("http://localhost:" + std::to_string(port_) + "/auth/callback?code=abc&state=xyz"));
  expect_closed_after(sent_back_line());
  EXPECT_EQ(logs_of(*session_), std::vector<std::string>{sent_back_line()});
  // A second browser finds nothing listening.
  auto again = test::run_program({"curl", "-si", "--max-time", "20", url});
  // Exit status 7 is curl's code for a failed connection.
  EXPECT_EQ(again.status, 7) << again.out;
  EXPECT_EQ(input_.try_receive(), std::nullopt);
}

TEST_F(CallbackRelay, WhatIsForwardedComesFromTheRequestLine) {
  struct Case {
    const char* label;
    std::string request;
    std::string forwarded_target;
  };
  // The target is the second word of the request line, and "/" stands in when there is none, so
  // "GET" alone gives "/". Blanks before and between words don't count: "  POST\t/done   HTTP/1.0"
  // gives "/done", which also shows that the method needn't be GET. U+3000 separates words just as
  // an ASCII blank does.
  const Case cases[] = {
      {"path and query kept as they are", "GET /cb?code=a%20b&x=%22 HTTP/1.1\r\nHost: x\r\n\r\n", "/cb?code=a%20b&x=%22"},
      {"a request line of one word", "GET\r\n\r\n", "/"},
      {"nothing sent before the browser closed", "", "/"},
      {"blanks around the words", "  POST\t/done   HTTP/1.0\n\n", "/done"},
      {"an ideographic space between the words", "GET\u3000/wide HTTP/1.1\r\n\r\n", "/wide"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fresh();
    start();
    // The case without a request needs its own socket code: it connects, sends no byte and closes
    // only its sending side, so the answer can still arrive.
    if (c.request.empty()) {
      // Connect and close at once: the relay reads the end of input.
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port_);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ::shutdown(fd, SHUT_WR);
      char ignored[512];
      // Reads until the relay closes the connection or an error comes; the answer is thrown away,
      // not compared.
      while (::recv(fd, ignored, sizeof ignored, 0) > 0) {
      }
      ::close(fd);
    } else {
      EXPECT_EQ(test::raw_http_exchange(port_, c.request), test::kRelayAnswer);
    }
    EXPECT_EQ(input_.receive_for(20s),
              std::optional<std::string>("http://localhost:" + std::to_string(port_) + c.forwarded_target));
    expect_closed_after(sent_back_line());
  }
}

TEST_F(CallbackRelay, AnAddressThatCannotBeTypedIsAnsweredButNotForwarded) {
  struct Case {
    const char* label;
    std::string request;
  };
  // Each case has a byte outside printable ASCII in its target. The last one is valid UTF-8 and is
  // turned down all the same. A hex escape swallows all hex digits after it, so the character
  // following each one must not be 0-9 or a-f.
  const Case cases[] = {
      {"terminal escape", "GET /cb?code=\x1b[2J HTTP/1.1\r\n\r\n"},
      {"delete character", "GET /cb?code=a\x7f HTTP/1.1\r\n\r\n"},
      {"control character", std::string("GET /cb?code=\x03 HTTP/1.1\r\n\r\n")},
      {"bytes that are not UTF-8", "GET /cb?code=\xff\xfe HTTP/1.1\r\n\r\n"},
      {"text beyond ASCII", "GET /cb?code=\xc3\xa9t\xc3\xa9 HTTP/1.1\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fresh();
    start();
    // The browser gets the same page as for a forwarded callback; the refusal shows only in the
    // session.
    EXPECT_EQ(test::raw_http_exchange(port_, c.request), test::kRelayAnswer);
    const std::string line = "Received local browser callback on " + where_ +
                             ", but its address holds characters that cannot be typed into the login session. "
                             "Paste the redirect URL manually.";
    expect_closed_after(line);
    // Checked after the relay has logged its last line and closed its port, so an empty channel
    // means that nothing was typed.
    EXPECT_EQ(input_.try_receive(), std::nullopt);
    // The user is asked to paste the address instead.
    auto state = snapshot(*session_);
    EXPECT_TRUE(state.awaiting_input);
    EXPECT_EQ(state.input_prompt, line);
    EXPECT_EQ(state.status, ModelAuthLoginStatus::waiting_input);
  }
}

TEST_F(CallbackRelay, APortInUseIsToldInTheLogAndAsksForThePastedAddress) {
  // Someone else listens there already.
  int other = ::socket(AF_INET, SOCK_STREAM, 0);
  // The test takes the port first, so the relay's own bind must fail.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(other, 1), 0);

  auto [sender, receiver] = make_channel<std::string>();
  // start() won't do here: its wait for a listener could be met by the test's own socket and would
  // say nothing about the relay.
  start_local_oauth_callback_listener(port_, std::move(sender), session_);
  // 98 is EADDRINUSE on Linux, so this text is tied to that platform.
  const std::string line = "Local callback listener could not bind " + where_ +
                           ": Address already in use (os error 98). You can still paste the redirect URL manually.";
  ASSERT_TRUE(eventually([&] { return !logs_of(*session_).empty(); }));
  // One snapshot serves all the checks below, so the prompt, status and message must be there as
  // soon as the log line is.
  auto state = snapshot(*session_);
  EXPECT_EQ(std::vector<std::string>(state.logs.begin(), state.logs.end()), std::vector<std::string>{line});
  EXPECT_TRUE(state.awaiting_input);
  EXPECT_EQ(state.input_prompt, line);
  EXPECT_EQ(state.status, ModelAuthLoginStatus::waiting_input);
  EXPECT_EQ(state.message, line);
  ::close(other);
}

TEST_F(CallbackRelay, ABrowserThatSendsNothingFor3SecondsEndsTheRelay) {
  start();
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const auto connected = std::chrono::steady_clock::now();
  // Error 11 is EAGAIN on Linux, which a socket read reports when its receive timeout runs out.
  expect_closed_after("Local callback listener failed to read request: Resource temporarily unavailable (os error 11)");
  // The clock is read after connect returns, so the measured time can fall a little short of 3
  // seconds; 2500ms leaves room for that and still shows that the relay waited.
  EXPECT_GE(std::chrono::steady_clock::now() - connected, 2500ms);
  EXPECT_EQ(input_.try_receive(), std::nullopt);
  ::close(fd);
}

}  // namespace
}  // namespace studio
