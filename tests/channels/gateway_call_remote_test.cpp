// Gateway calls made by the runtime's tool on a real SSH host (the throwaway
// sshd, a fake tool in the test account's ~/bin): the arguments that reach the
// tool through the host's shell, and how its output and exit status are read.

#include <gtest/gtest.h>

#include "channels/gateway_call.hpp"
#include "harness/account_lock.hpp"
#include "harness/remote_fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"

namespace studio {
namespace {

using Calls = std::vector<std::vector<std::string>>;

// A test first tells the fake on the host what to answer, then opens a session and makes its calls
// through it. Afterwards it compares the replies with the argument lists that the fake recorded,
// which shows what the remote shell made of the command.
class RemoteGatewayCall : public testing::Test {
 protected:
  // Throws because gtest's ASSERT macros work only in functions returning void. gtest reports the
  // exception as a failure of the running test.
  SshSession open() {
    auto session = open_remote_ssh_session(test::key_connection(), kSshCommandTimeout);
    if (!session) throw std::runtime_error(session.error());
    return std::move(*session);
  }
  test::ScratchEnvironment env_;  // its own HOME, so its own known_hosts
  test::AccountLock account_;     // ~/bin/tarnwick is the account's only copy
  // Declared after the lock, so it is set up once the lock is held and destroyed before the lock
  // is released. Swapping the two would let another holder of the lock meet this test's tool.
  test::RemoteFakeTarnwick fake_;
};

TEST_F(RemoteGatewayCall, TheParametersReachTheToolIntactAndTheReplyIsUnwrapped) {
  // The key for the fake's answer is the full argument line. The timeout is the method's 120000 ms
  // plus 15000, and json sorts its keys, so sessionKey comes first although the call below names
  // timeoutMs first.
  fake_.answer(R"(gateway call --json --timeout 135000 --params {"sessionKey":"it's $HOME `id`","timeoutMs":120000} web.login.wait)",
               {.out = "[gateway] waiting\n{\"result\":{\"connected\":true}}\n"});
  auto session = open();
  // The quote, $HOME and the backticks would each be changed or run by the host's shell if the
  // parameters were not quoted for it.
  auto reply =
      run_gateway_call_remote(session, "web.login.wait", json{{"timeoutMs", 120000}, {"sessionKey", "it's $HOME `id`"}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, json({{"connected", true}}));
  EXPECT_EQ(fake_.calls(), (Calls{{"gateway", "call", "--json", "--timeout", "135000", "--params",
                                   R"({"sessionKey":"it's $HOME `id`","timeoutMs":120000})", "web.login.wait"}}));
}

TEST_F(RemoteGatewayCall, OutputAndExitStatusDecideTheAnswer) {
  struct Case {
    const char* method;
    test::FakeAnswer answer;
    Result<json> reply;
  };
  // A reply may come on either stream, with colour codes and log lines around it. A failure with
  // blank output falls back to the exit code, or to unknown after a signal; otherwise the line
  // naming the cause is kept, even between two runs of 3000 stack lines. Note that json{1} is the
  // array [1], not the number.
  const Case cases[] = {
      {"reply.on.stderr", {.err = "{\"cleared\":true}\n"}, json{{"cleared", true}}},
      {"reply.after.stderr.noise", {.out = "{\"result\":[1]}\n", .err = "\x1b[33mwarn\x1b[0m\n"}, json{1}},
      {"silent.failure", {.exit = 1}, fail("remote gateway call failed (exit code: 1)")},
      {"blank.failure", {.out = " \r\n", .exit = 7}, fail("remote gateway call failed (exit code: 7)")},
      {"noisy.failure",
       {.out = "[plugins] whatsapp: Registered channel\n",
        .err = "Error: gateway closed (1006)\n    at ws.js:1:1\n",
        .exit = 1},
       fail("Error: gateway closed (1006)")},
      {"cause.deep.in.long.output",
       {.err = test::node_stack_lines(3000) + "Error: gateway closed (1006)\n" + test::node_stack_lines(3000),
        .exit = 1},
       fail("Error: gateway closed (1006)")},
      {"plain.failure", {.err = "Error: unknown method\n", .exit = 2}, fail("Error: unknown method")},
      {"killed", {.signal = "KILL"}, fail("remote gateway call failed (exit code: unknown)")},
      {"empty.success", {}, fail("Tarnwick command returned empty output")},
      {"no.json", {.out = "done\n"}, fail("failed to parse JSON from Tarnwick output")},
  };
  // Empty parameters carry no timeoutMs, hence 25000 and {}. The method name is the one part that
  // differs, so it selects the answer.
  for (const auto& c : cases)
    fake_.answer(std::string("gateway call --json --timeout 25000 --params {} ") + c.method, c.answer);
  auto session = open();
  // All the calls share one session, so a failed or killed command must not spoil it for the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(run_gateway_call_remote(session, c.method, json::object()), c.reply);
  }
  EXPECT_EQ(fake_.calls().size(), std::size(cases));
}

TEST_F(RemoteGatewayCall, ParametersThatCannotBeWrittenRunNothing) {
  auto session = open();
  // A lone \xc3 starts a two-byte UTF-8 sequence and never ends it, so the parameters cannot be
  // written as JSON and the call stops before the tool runs.
  auto reply = run_gateway_call_remote(session, "web.login.wait", json{{"sessionKey", "\xc3"}});
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().starts_with("failed to serialize remote gateway params: ")) << reply.error();
  EXPECT_TRUE(fake_.calls().empty());
}

}  // namespace
}  // namespace studio
