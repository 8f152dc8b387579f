// Token statistics of a remote host (the throwaway sshd and its test account,
// with node on its PATH and a stand-in runtime tool in ~/bin): the command as
// the interface receives it, the session-log counter and the usage.cost
// queries on the host.

#include <gtest/gtest.h>

#include "config/config_test_support.hpp"
#include "core/text.hpp"
#include "dashboard/dashboard_test_support.hpp"
#include "dashboard/session_log_counter.hpp"
#include "dashboard/token_stats.hpp"
#include "dashboard/usage_cost.hpp"
#include "exec/temp_secret_file.hpp"
#include "harness/account_lock.hpp"
#include "harness/sshd.hpp"

namespace studio {
namespace {

using test::invoke;
using test::key_connection;
using test::read_file;
using test::test_sshd;
using test::write_account_file;

std::string host_date(const char* when) { return trimmed(test::run_program({"date", "-d", when, "+%F"}).out); }

std::string usage_cost_args(const std::string& date) {
  return R"(gateway call --json --params {"endDate":")" + date + R"(","mode":"gateway","startDate":")" + date +
         R"("} usage.cost)";
}

class RemoteTokenStats : public testing::Test {
 protected:
  void SetUp() override {
    test::remove_account_path(".tarnwick");
    test::remove_account_path(".bash_profile");
  }
  void TearDown() override {
    test::remove_account_path("bin/tarnwick");
    test::remove_account_path("tarnwick-calls.log");
    test::remove_account_path(".tarnwick");
    test::remove_account_path(".bash_profile");
  }
  // A stand-in tool on the host that logs each call's arguments and runs `body`.
  void install_tool(const std::string& body) {
    test::remove_account_path("tarnwick-calls.log");
    write_account_file("bin/tarnwick", "#!/bin/bash\nprintf '%s\\n' \"$*\" >> \"$HOME/tarnwick-calls.log\"\n" + body,
                       0755);
  }
  std::string calls() const { return read_file(test_sshd().home + "/tarnwick-calls.log"); }
  void log_line(const std::string& usage) {
    write_account_file(".tarnwick/agents/main/sessions/a.jsonl",
                       R"({"timestamp":)" + std::to_string(unix_millis_now()) +
                           R"(,"message":{"role":"assistant","usage":)" + usage + "}}\n");
  }
  ordered_json answer() {
    const auto& sshd = test_sshd();
    ordered_json request{{"host", sshd.host},           {"port", sshd.port},          {"username", sshd.user},
                         {"authMethod", "ssh"},         {"password", nullptr},        {"sshPrivateKey", sshd.key_text}};
    auto run = invoke("load_tarnwick_remote_dashboard_token_stats", ordered_json{{"request", request}}.dump());
    EXPECT_EQ(run.status, 0) << run.out;
    auto ok = ordered_json::parse(run.out).at("ok");
    EXPECT_TRUE(ok.at("lastUpdatedMs").is_number_unsigned());
    ok.erase("lastUpdatedMs");
    return ok;
  }
  SshSession session() { return std::move(*open_remote_ssh_session(key_connection(), kSshSlowQueryTimeout)); }

  test::AccountLock account_;  // ~/bin/tarnwick and ~/.tarnwick are the account's only copies
  test::ScratchEnvironment env_;
};

TEST_F(RemoteTokenStats, AHostWhoseToolFailsReportsEachSource) {
  install_tool("exit 97\n");
  EXPECT_EQ(answer().dump(),
            R"({"tokensToday":null,"tokensYesterday":null,"tokensTotal":null,"sourceError":"failed to load remote )"
            R"(Tarnwick usage status snapshot: failed to parse remote Tarnwick status JSON: Tarnwick command )"
            R"(returned empty output | failed to query remote Tarnwick usage.cost summary: remote usage.cost call )"
            R"x(failed (exit code: 97)"})x");
  EXPECT_EQ(calls(), "status --all --usage --json\n" + usage_cost_args(host_date("now")) + "\n");

  install_tool("exit 97\n");  // a fresh call log
  log_line(R"({"total":77})");
  EXPECT_EQ(answer().dump(),
            R"({"tokensToday":77,"tokensYesterday":0,"tokensTotal":77,"sourceError":"failed to load remote Tarnwick )"
            R"(usage status snapshot: failed to parse remote Tarnwick status JSON: Tarnwick command returned empty )"
            R"(output"})");
  EXPECT_EQ(calls(), "status --all --usage --json\n");
}

TEST_F(RemoteTokenStats, TheStatusReportWithANoteComesFirst) {
  install_tool(R"(echo '{"usage":{"todayTokens":5,"providers":[{"totalTokens":9}]}}'; exit 1)" "\n");
  log_line(R"({"input":1,"output":2})");
  EXPECT_EQ(answer().dump(),
            R"({"tokensToday":5,"tokensYesterday":0,"tokensTotal":9,"sourceError":"remote tarnwick status exited )"
            R"(with 1; parsed available payload"})");
  EXPECT_EQ(calls(), "status --all --usage --json\n");
}

TEST_F(RemoteTokenStats, TheGatewayIsAskedForBothDaysOfTheHost) {
  const std::string today = host_date("now"), yesterday = host_date("yesterday");
  install_tool("case \"$*\" in\n"
               "'status --all --usage --json') echo '{}' ;;\n"
               "*'\"startDate\":\"'\"$(date +%F)\"'\"'*) echo '{\"result\":{\"totals\":{\"totalTokens\":1200}}}' ;;\n"
               "*) echo 'log: asking'; echo '{\"totals\":{\"totalTokens\":\"300\"}}' >&2 ;;\n"
               "esac\n");
  EXPECT_EQ(answer().dump(),
            R"({"tokensToday":1200,"tokensYesterday":300,"tokensTotal":null,"sourceError":null})");
  EXPECT_EQ(calls(),
            "status --all --usage --json\n" + usage_cost_args(today) + "\n" + usage_cost_args(yesterday) + "\n");
}

TEST_F(RemoteTokenStats, OneUsageCostCallOnTheHost) {
  struct Case {
    const char* label;
    std::string body;
    Result<std::optional<std::uint64_t>> total;
  };
  const Case cases[] = {
      {"a reply", "echo '{\"result\":{\"totals\":{\"totalTokens\":12}}}'", std::optional<std::uint64_t>{12}},
      {"a reply without totals", "echo '{\"result\":{}}'", std::optional<std::uint64_t>{}},
      {"a failure with output", "echo 'gateway closed'; exit 2",
       fail("remote usage.cost call failed (exit code: 2). gateway closed")},
      {"killed by a signal", "kill -KILL $$", fail("remote usage.cost call failed (exit code: unknown)")},
      {"success without output", "exit 0", fail("Tarnwick command returned empty output")},
  };
  auto ssh = session();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    install_tool(c.body + "\n");
    EXPECT_EQ(run_remote_tarnwick_usage_cost_for_date(ssh, "it's"), c.total);
    EXPECT_EQ(calls(), usage_cost_args("it's") + "\n");
  }
}

TEST_F(RemoteTokenStats, TheCounterRunsUnderTheHostsLoginShell) {
  auto ssh = session();
  auto counted = load_token_stats_from_remote_session_logs(ssh);
  ASSERT_TRUE(counted) << counted.error();
  EXPECT_EQ(*counted, DashboardTokenCounts{});

  log_line(R"({"input":10,"output":5})");
  counted = load_token_stats_from_remote_session_logs(ssh);
  ASSERT_TRUE(counted) << counted.error();
  EXPECT_EQ(*counted, (DashboardTokenCounts{15, 0, 15}));

  // A log the account cannot read ends the counter with its error.
  write_account_file(".tarnwick/agents/main/sessions/b.jsonl", "{}\n", 0000);
  counted = load_token_stats_from_remote_session_logs(ssh);
  ASSERT_FALSE(counted);
  EXPECT_TRUE(counted.error().starts_with("remote session log token scan failed (exit code: 1). Error: EACCES: "
                                          "permission denied, open '" +
                                          test_sshd().home + "/.tarnwick/agents/main/sessions/b.jsonl'"))
      << counted.error();
}

TEST_F(RemoteTokenStats, WhatTheLoginShellDoesAroundTheCounter) {
  log_line(R"({"output":4})");
  struct Case {
    const char* label;
    std::string profile;  // ~/.bash_profile, read by the login shell in place of ~/.profile
    Result<DashboardTokenCounts> counts;
  };
  const Case cases[] = {
      {"a banner before the counter's line", "echo 'Welcome to the host'\n. \"$HOME/.profile\"\n",
       DashboardTokenCounts{4, 0, 4}},
      {"no node on the search path", "PATH=\"$HOME/bin\"\n",
       fail("remote session log token scan failed (exit code: 127). bash: line 1: node: command not found")},
  };
  auto ssh = session();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_account_file(".bash_profile", c.profile);
    EXPECT_EQ(load_token_stats_from_remote_session_logs(ssh), c.counts);
  }
}

TEST_F(RemoteTokenStats, ABlankHostIsRefusedBeforeAnythingRuns) {
  install_tool("exit 0\n");
  auto run = invoke("load_tarnwick_remote_dashboard_token_stats", R"({"request":{"host":" ","username":"u"}})");
  EXPECT_EQ(run.out, "{\"error\":\"remote host is required\"}\n");
  EXPECT_EQ(calls(), "");
}

}  // namespace
}  // namespace studio
