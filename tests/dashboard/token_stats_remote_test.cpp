// Token statistics of a remote host (the throwaway sshd and its test account,
// with node on its PATH and the stand-in runtime tool in ~/bin): the command
// as the interface receives it, the session-log counter and the usage.cost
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
#include "harness/remote_fake_tarnwick.hpp"
#include "harness/sshd.hpp"

namespace studio {
namespace {

using test::FakeAnswer;
using test::invoke;
using test::key_connection;
using test::test_sshd;
using test::write_account_file;
using Calls = std::vector<std::vector<std::string>>;

// Follows token counts through their sources on the host: the status report, then the session
// logs, and the gateway's usage.cost only when those two give no figure. Each test scripts the
// fake tool, writes logs or a login profile into the account, and compares the answer with the
// calls the tool recorded. Some send the whole command through invoke; others open a session and
// call one source directly. The account's home is shared state, so the fixture locks it and clears
// it around each test.
const std::vector<std::string> kJsonForm{"status", "--all", "--usage", "--json"};


// Start and end are the same date, which asks for a single day. The calls are compared as text, so
// the order of the keys is part of the expectation.
std::string usage_params(const std::string& date) {
  return R"({"endDate":")" + date + R"(","mode":"gateway","startDate":")" + date + R"("})";
}

// The call as a list of arguments, the form in which the fake records it; usage_args joins the
// same call with blanks, the form in which an answer is registered.
std::vector<std::string> usage_call(const std::string& date) {
  return {"gateway", "call", "--json", "--params", usage_params(date), "usage.cost"};
}

std::string usage_args(const std::string& date) {
  return "gateway call --json --params " + usage_params(date) + " usage.cost";
}

class RemoteTokenStats : public testing::Test {
 protected:
  // Clears before the test as well as after it, because a run that was cut short may have left
  // logs that would be counted or a profile that breaks the login shell.
  void SetUp() override {
    test::remove_account_path(".tarnwick");
    test::remove_account_path(".bash_profile");
  }
  void TearDown() override {
    test::remove_account_path(".tarnwick");
    test::remove_account_path(".bash_profile");
  }
  // emplace destroys the previous fake before it builds the next, so a test can start again with
  // an empty record of calls.
  test::RemoteFakeTarnwick& fresh_fake() { return fake_.emplace(); }
  // Takes the usage as raw JSON and stamps the line with the present time, so its tokens count as
  // today's.
  void log_line(const std::string& usage) {
    write_account_file(".tarnwick/agents/main/sessions/a.jsonl",
                       R"({"timestamp":)" + std::to_string(unix_millis_now()) +
                           R"(,"message":{"role":"assistant","usage":)" + usage + "}}\n");
  }
  // The answer's `ok` record, without its time.
  ordered_json answer() {
    const auto& sshd = test_sshd();
    ordered_json request{{"host", sshd.host},   {"port", sshd.port},   {"username", sshd.user},
                         {"authMethod", "ssh"}, {"password", nullptr}, {"sshPrivateKey", sshd.key_text}};
    auto run = invoke("load_tarnwick_remote_dashboard_token_stats", ordered_json{{"request", request}}.dump());
    EXPECT_EQ(run.status, 0) << run.out;
    auto ok = ordered_json::parse(run.out).at("ok");
    // The time differs on each run: it is checked for its type and then removed, so that the rest
    // can be compared as fixed text.
    EXPECT_TRUE(ok.at("lastUpdatedMs").is_number_unsigned());
    ok.erase("lastUpdatedMs");
    return ok;
  }
  SshSession session() { return std::move(*open_remote_ssh_session(key_connection(), kSshSlowQueryTimeout)); }

  test::AccountLock account_;  // ~/bin/tarnwick and ~/.tarnwick are the account's only copies
  test::ScratchEnvironment env_;
  // Declared after the lock, so the fake is destroyed while the account is still held.
  std::optional<test::RemoteFakeTarnwick> fake_;
};

TEST_F(RemoteTokenStats, AHostWhoseToolFailsReportsEachSource) {
  fresh_fake().answer_default({.exit = 97});
  // No log exists yet, which is not a problem in itself, so only the status report and the gateway
  // are named. For the status form the empty output is reported, for usage.cost the exit code.
  EXPECT_EQ(answer().dump(),
            R"({"tokensToday":null,"tokensYesterday":null,"tokensTotal":null,"sourceError":"failed to load remote )"
            R"(Tarnwick usage status snapshot: failed to parse remote Tarnwick status JSON: Tarnwick command )"
            R"(returned empty output | failed to query remote Tarnwick usage.cost summary: remote usage.cost call )"
            R"x(failed (exit code: 97)"})x");
  // Yesterday is not asked for once today's query has failed.
  EXPECT_EQ(fake_->calls(), (Calls{kJsonForm, usage_call(host_date("now"))}));

  fresh_fake().answer_default({.exit = 97});
  log_line(R"({"total":77})");
  // A single log is enough to keep the gateway out: 77 comes from the log's `total`, and its
  // failure text is gone from the answer.
  EXPECT_EQ(answer().dump(),
            R"({"tokensToday":77,"tokensYesterday":0,"tokensTotal":77,"sourceError":"failed to load remote Tarnwick )"
            R"(usage status snapshot: failed to parse remote Tarnwick status JSON: Tarnwick command returned empty )"
            R"(output"})");
  EXPECT_EQ(fake_->calls(), Calls{kJsonForm});
}

TEST_F(RemoteTokenStats, TheStatusReportWithANoteComesFirst) {
  fresh_fake().answer("status --all --usage --json",
                      {.out = R"({"usage":{"todayTokens":5,"providers":[{"totalTokens":9}]}})" "\n", .exit = 1});
  log_line(R"({"input":1,"output":2})");
  // The payload is used in spite of exit 1, with a note. Today's 5 and the provider's 9 stay,
  // although the log alone would give 3 for both; the log only fills the missing yesterday, with
  // 0.
  EXPECT_EQ(answer().dump(),
            R"({"tokensToday":5,"tokensYesterday":0,"tokensTotal":9,"sourceError":"remote tarnwick status exited )"
            R"(with 1; parsed available payload"})");
  EXPECT_EQ(fake_->calls(), Calls{kJsonForm});
}

TEST_F(RemoteTokenStats, TheGatewayIsAskedForBothDaysOfTheHost) {
  const std::string today = host_date("now"), yesterday = host_date("yesterday");
  fresh_fake().answer("status --all --usage --json", {.out = "{}"});
  fake_->answer(usage_args(today), {.out = R"({"result":{"totals":{"totalTokens":1200}}})"});
  // This reply differs from today's in three ways that must all be accepted: the document is on
  // stderr behind a log line on stdout, it has no `result` around it, and its number is a text.
  fake_->answer(usage_args(yesterday), {.out = "log: asking\n", .err = R"({"totals":{"totalTokens":"300"}})"});
  // The total stays null, as the gateway is asked only for the two days. "{}" is a valid status
  // report without figures and therefore no problem.
  EXPECT_EQ(answer().dump(), R"({"tokensToday":1200,"tokensYesterday":300,"tokensTotal":null,"sourceError":null})");
  EXPECT_EQ(fake_->calls(), (Calls{kJsonForm, usage_call(today), usage_call(yesterday)}));
}

TEST_F(RemoteTokenStats, OneUsageCostCallOnTheHost) {
  struct Case {
    const char* label;
    FakeAnswer tool;
    // Three outcomes: a count, a valid reply that holds no total (an empty optional), and an
    // error.
    Result<std::optional<std::uint64_t>> total;
  };
  const Case cases[] = {
      {"a reply", {.out = R"({"result":{"totals":{"totalTokens":12}}})"}, std::optional<std::uint64_t>{12}},
      {"a reply without totals", {.out = R"({"result":{}})"}, std::optional<std::uint64_t>{}},
      {"a failure with output", {.out = "gateway closed\n", .exit = 2},
       fail("remote usage.cost call failed (exit code: 2). gateway closed")},
      {"killed by a signal", {.signal = "KILL"}, fail("remote usage.cost call failed (exit code: unknown)")},
      {"success without output", {}, fail("Tarnwick command returned empty output")},
  };
  auto ssh = session();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fresh_fake().answer_default(c.tool);
    // A quote in the parameters reaches the tool intact.
    EXPECT_EQ(run_remote_tarnwick_usage_cost_for_date(ssh, "it's"), c.total);
    // The argument is compared whole, so a quoting mistake on the way through the host's shell
    // would show as a changed or split argument.
    EXPECT_EQ(fake_->calls(), Calls{usage_call("it's")});
  }
}

TEST_F(RemoteTokenStats, TheCounterRunsUnderTheHostsLoginShell) {
  auto ssh = session();
  auto counted = load_token_stats_from_remote_session_logs(ssh);
  ASSERT_TRUE(counted) << counted.error();
  // Without logs the counts are absent, not zero. That difference decides whether the gateway is
  // asked afterwards.
  EXPECT_EQ(*counted, DashboardTokenCounts{});

  log_line(R"({"input":10,"output":5})");
  counted = load_token_stats_from_remote_session_logs(ssh);
  ASSERT_TRUE(counted) << counted.error();
  EXPECT_EQ(*counted, (DashboardTokenCounts{15, 0, 15}));

  // A log the account cannot read ends the counter with its error.
  write_account_file(".tarnwick/agents/main/sessions/b.jsonl", "{}\n", 0000);
  // One unreadable file fails the whole scan; the 15 tokens of a.jsonl are not returned as a
  // partial count.
  counted = load_token_stats_from_remote_session_logs(ssh);
  ASSERT_FALSE(counted);
  // Only the beginning is compared, because node may print more after the error line.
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
  // Bash skips ~/.profile once ~/.bash_profile exists, so the first profile sources it itself to
  // keep the usual search path. Exit code 127 is the shell's own for a command it cannot find.
  const Case cases[] = {
      {"a banner before the counter's line", "echo 'Welcome to the host'\n. \"$HOME/.profile\"\n",
       DashboardTokenCounts{4, 0, 4}},
      {"no node on the search path", "PATH=\"$HOME/bin\"\n",
       fail("remote session log token scan failed (exit code: 127). bash: line 1: node: command not found")},
  };
  // One session serves both cases: the login shell starts anew for each command and so reads the
  // profile written just before.
  auto ssh = session();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_account_file(".bash_profile", c.profile);
    EXPECT_EQ(load_token_stats_from_remote_session_logs(ssh), c.counts);
  }
}

TEST_F(RemoteTokenStats, ABlankHostIsRefusedBeforeAnythingRuns) {
  // The tool would answer any call, so an empty record shows that it was not reached.
  fresh_fake().answer_default({});
  auto run = invoke("load_tarnwick_remote_dashboard_token_stats", R"({"request":{"host":" ","username":"u"}})");
  EXPECT_EQ(run.out, "{\"error\":\"remote host is required\"}\n");
  EXPECT_EQ(fake_->calls(), Calls{});
}

}  // namespace
}  // namespace studio
