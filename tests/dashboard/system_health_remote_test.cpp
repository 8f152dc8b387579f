// System health of a remote host: the test sshd's account on this machine, so
// its figures can be checked against `df` here; the host's login shell made
// to fail for the program's exit texts.

#include <gtest/gtest.h>

#include <sstream>

#include "config/config_test_support.hpp"
#include "dashboard/system_health.hpp"
#include "harness/account_lock.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"

namespace studio {
namespace {

using test::invoke;
using test::test_sshd;

// Drives the remote health command from request to answer over a real SSH session. key_request
// builds the JSON request for key authentication with the field names the command expects; other
// tests write their own requests to vary the host, the port, the password or the shape. Most go
// through invoke, which runs the whole command, while the last one opens a session and calls the
// loader directly so that it can watch the collected problems. Tests that touch the account's home
// must hold the account lock and remove what they wrote.
json key_request() {
  const auto& sshd = test_sshd();
  return {{"host", sshd.host}, {"port", sshd.port}, {"username", sshd.user},
          {"authMethod", "ssh"}, {"sshPrivateKey", sshd.key_text}};
}


TEST(RemoteSystemHealth, TheHostsFiguresAsDfAndProcTellThem) {
  test::ScratchEnvironment env;
  auto result = invoke("load_tarnwick_remote_system_health", json{{"request", key_request()}}.dump());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  // ordered_json keeps the members as they were printed. A plain json object sorts its keys, which
  // would put diskUsage before ramUsage and hide the real order.
  const auto answer = ordered_json::parse(result.out)["ok"];
  std::vector<std::string> keys;
  for (auto it = answer.begin(); it != answer.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"cpuUsage", "ramUsage", "diskUsage", "sourceError"}));
  EXPECT_TRUE(answer["sourceError"].is_null()) << answer;
  // One point of slack, because the disk is read twice, first by the command and then by df, and
  // may change in between.
  EXPECT_NEAR(answer["diskUsage"].get<int>(), test::df_root_use_percent(), 1);
  auto [total, available] = memory_from_meminfo(test::read_file("/proc/meminfo"));
  // With 16 units in total and 12 available this gives 25. Memory moves faster than disk use,
  // hence the wider tolerance.
  EXPECT_NEAR(answer["ramUsage"].get<int>(), 100.0 * static_cast<double>(total - available) / total, 3);
  // The load at the moment of the call cannot be measured again afterwards, so only its upper
  // bound is checked.
  EXPECT_LE(answer["cpuUsage"].get<int>(), 100);
}

TEST(RemoteSystemHealth, APasswordRequestWithAPaddedHostAndNoPort) {
  test::ScratchEnvironment env;
  const auto& sshd = test_sshd();
  // No port: 22 first, then the fallback ports, of which the test sshd's is
  // one, met before on its own port.
  test::write_file(env.home() / ".ssh" / "known_hosts",
                   test::known_hosts_line("[" + sshd.host + "]:" + std::to_string(sshd.port), sshd.host_key_pub),
                   std::filesystem::perms(0600));
  // The padding has to be trimmed before the host key is looked up, since the known_hosts entry
  // carries the bare host name.
  const json request{{"host", "  " + sshd.host + " \t"}, {"username", sshd.user}, {"password", sshd.password}};
  auto result = invoke("load_tarnwick_remote_system_health", json{{"request", request}}.dump());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(json::parse(result.out)["ok"]["sourceError"].is_null()) << result.out;
}

// A request may be an object or an array of its six fields in order, and a wrong length gets a
// different text for too many and too few. In an object the missing port is accepted, so the first
// complaint is about `username`.
TEST(RemoteSystemHealth, RequestsThatAreRefusedBeforeAnyConnection) {
  test::ScratchEnvironment env;
  const std::string prefix = "invalid args `request` for command `load_tarnwick_remote_system_health`: ";
  struct Case {
    const char* label;
    json request;
    std::string error;
  };
  const Case cases[] = {
      {"seven elements", json::array({"h", 22, "u", nullptr, nullptr, nullptr, nullptr}),
       "invalid length 7, expected fewer elements in array"},
      {"five elements", json::array({"h", 22, "u", nullptr, nullptr}),
       "invalid length 5, expected struct LoadRemoteTarnwickSystemHealthRequest with 6 elements"},
      {"no user name", json{{"host", "h"}, {"password", "p"}}, "missing field `username`"},
      {"a text", "h", "invalid type: string \"h\", expected struct LoadRemoteTarnwickSystemHealthRequest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto result = invoke("load_tarnwick_remote_system_health", json{{"request", c.request}}.dump());
    EXPECT_EQ(result.status, 1);
    // A refusal is still a JSON document on stdout; the exit status of 1 is what sets it apart
    // from an answer.
    EXPECT_EQ(json::parse(result.out), (json{{"error", prefix + c.error}}));
  }
}

TEST(RemoteSystemHealth, ASessionThatCannotBeOpenedFailsWithItsOwnText) {
  test::ScratchEnvironment env;
  const auto& sshd = test_sshd();
  LoadRemoteTarnwickSystemHealthRequest request;
  request.host = sshd.host;
  request.port = sshd.port;
  request.username = sshd.user;
  request.password = "not-the-password";
  // The same failing login is made directly first, so its error text serves as the expectation and
  // need not be spelled out here.
  auto expected = open_remote_ssh_session(request, kSshCommandTimeout);
  // Must stop the test if the login succeeds, because expected.error() is read below and exists
  // only on failure.
  ASSERT_FALSE(expected);
  auto result = invoke("load_tarnwick_remote_system_health",
                       json{{"request", {{"host", sshd.host}, {"port", sshd.port}, {"username", sshd.user},
                                         {"password", "not-the-password"}}}}
                           .dump());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(json::parse(result.out), (json{{"error", expected.error()}}));
}

// The account's login shell reads ~/.bash_profile before anything else: one
// that exits makes the program fail the way a broken host does.
TEST(RemoteSystemHealth, AFailingProgramGivesZerosAndOneProblem) {
  // Declared first, so it is destroyed last: the profile is removed while the account is still
  // locked.
  test::AccountLock account;
  test::ScratchEnvironment env;
  // Cleans up in a destructor because ASSERT_TRUE in the loop returns early. A profile left behind
  // would make later logins to the account exit with 2 as well.
  struct RemoveProfile {
    ~RemoveProfile() { test::remove_account_path(".bash_profile"); }
  } remove_profile;
  struct Case {
    const char* label;
    std::string profile;
    std::string problem;
  };
  // Error output is trimmed and added after a full stop; without any, the text ends at the closing
  // bracket.
  const Case cases[] = {
      {"exit 2 with error output", "echo '  no proc here  ' >&2\nexit 2\n",
       "failed to read remote system health (exit code: 2). no proc here"},
      {"exit 2 in silence", "exit 2\n", "failed to read remote system health (exit code: 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::write_account_file(".bash_profile", c.profile);
    auto session = open_remote_ssh_session(test::key_connection(), kSshCommandTimeout);
    ASSERT_TRUE(session) << session.error();
    // Starts with a problem already collected, to show that the loader appends to it and does not
    // overwrite it.
    std::optional<std::string> problems = "earlier";
    EXPECT_EQ(load_remote_system_health_via_ssh(*session, problems), (SystemHealthSample{}));
    EXPECT_EQ(problems, "earlier | " + c.problem);
  }
}

}  // namespace
}  // namespace studio
