// The remote overview and service status on the test sshd's account (this
// machine), with the stand-in runtime tool in its ~/bin and a local HTTPS
// release feed, called through studio-invoke as the interface calls them.

#include <gtest/gtest.h>

#include <sstream>

#include "config/config_test_support.hpp"
#include "exec/ssh_session.hpp"
#include "harness/account_lock.hpp"
#include "harness/remote_fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"
#include "harness/test_hub.hpp"

namespace studio {
namespace {

using test::FakeAnswer;
using test::invoke;
using test::test_sshd;
using Calls = std::vector<std::vector<std::string>>;

// Drives the remote status and overview commands end to end: a test scripts the tool's answers and
// the release feed, sends a request with the sshd's login data, and checks both the returned
// record and the tool runs behind it. The fixture holds the account lock, the environment, the
// feed and the fake tool, and the fake has to be made with fresh_fake before its answers are set.
// The probe comes first and the status document second, and the expected call lists rest on that
// order.
const std::vector<std::string> kProbe{"gateway", "status"};
// The fake keeps each run as a list of words, while its answers are registered under the same
// words joined by blanks; a changed option has to change in both places.
const std::vector<std::string> kJsonForm{"status", "--all", "--usage", "--json"};

class RemoteDashboardOverview : public testing::Test {
 protected:
  // Set before any call, because studio-invoke is a separate process that gets the feed's address
  // and CA through its environment.
  void SetUp() override {
    env_.set("STUDIO_RELEASE_FEED_BASE", feed_.base());
    env_.set("STUDIO_EXTRA_CA_FILE", feed_.ca_file().string());
  }
  // emplace destroys the earlier fake before it builds the new one, so the recorded calls and
  // answers of one case do not reach the next.
  test::RemoteFakeTarnwick& fresh_fake() { return fake_.emplace(); }

  static ordered_json request() {
    const auto& sshd = test_sshd();
    // The blanks around the host are on purpose: the calls succeed only if the command trims it.
    return {{"host", " " + sshd.host + " "}, {"port", sshd.port}, {"username", sshd.user}, {"authMethod", "ssh"},
            {"sshPrivateKey", sshd.key_text}};
  }
  // The call's answer record; null after an error, which goes to `error`.
  static ordered_json call(const char* command, std::optional<std::string>* error = nullptr,
                           ordered_json args = {{"request", request()}}) {
    auto run = invoke(command, args.dump());
    auto answer = ordered_json::parse(run.out);
    // A success resets error to nullopt, so a text from an earlier call cannot be taken for this
    // one's.
    if (error) *error = answer.contains("error") ? std::optional(answer["error"].get<std::string>()) : std::nullopt;
    return answer.value("ok", ordered_json());
  }

  // Members are built in this order and destroyed in reverse, so the lock is taken before a fake
  // exists and let go after it is gone.
  test::AccountLock account_;  // ~/bin/tarnwick is the account's only copy
  test::ScratchEnvironment env_;
  test::TestHub feed_;
  std::optional<test::RemoteFakeTarnwick> fake_;
};

// The document's version wins unless it is N/A; then the probe's v2.0.1 is used without its v.
// Against the feed's 2.1, version 2.0.1 has an update and 2.1.0 has none, since a missing last
// part counts as zero. An unusable document still gives a record, with the trouble told in
// sourceError.
TEST_F(RemoteDashboardOverview, ServiceStatusFromTheProbeAndTheDocument) {
  const std::string probe_text = "Service: installed (systemd)\nRuntime: running\nTarnwick v2.0.1\n";
  struct Case {
    const char* label;
    FakeAnswer json_form;
    std::string expected;  // without lastUpdatedMs
  };
  const Case cases[] = {
      {"a document that does not know its version",
       {.out = R"({"runtimeVersion":"N/A","gateway":{"connectLatencyMs":31}})"},
       R"({"serviceStatus":"running","serviceRunning":true,"serviceDetail":"running","gatewayReachable":true,)"
       R"("runtimeVersion":"2.0.1","latestRuntimeVersion":"2.1","updateAvailable":true,"latencyMs":31,)"
       R"("sourceError":null})"},
      {"a document and exit 1",
       {.out = R"({"runtimeVersion":"2.1.0"})", .exit = 1},
       R"({"serviceStatus":"running","serviceRunning":true,"serviceDetail":"running","gatewayReachable":true,)"
       R"("runtimeVersion":"2.1.0","latestRuntimeVersion":"2.1","updateAvailable":false,"latencyMs":null,)"
       R"("sourceError":"remote tarnwick status exited with 1; parsed available payload"})"},
      {"no document",
       {.exit = 97},
       R"({"serviceStatus":"running","serviceRunning":true,"serviceDetail":"running","gatewayReachable":true,)"
       R"("runtimeVersion":"2.0.1","latestRuntimeVersion":"2.1","updateAvailable":true,"latencyMs":null,)"
       R"("sourceError":"remote status JSON unavailable for version/latency: failed to parse remote Tarnwick )"
       R"(status JSON: Tarnwick command returned empty output"})"},
  };
  feed_.answer("200 OK", R"({"tag_name":"v2.1"})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fresh_fake().answer("gateway status", {.out = probe_text});
    fake_->answer("status --all --usage --json", c.json_form);
    auto ok = call("load_tarnwick_remote_dashboard_service_status");
    ASSERT_TRUE(ok.contains("lastUpdatedMs")) << ok;
    // The time differs on each run and has to go before the text comparison, which also fixes the
    // order of the keys.
    ok.erase("lastUpdatedMs");
    EXPECT_EQ(ok.dump(), c.expected);
    // No text form, no tokens, no skills, no system sample.
    EXPECT_EQ(fake_->calls(), (Calls{kProbe, kJsonForm}));
  }
  // Each studio-invoke is a process of its own, with a cache of its own.
  EXPECT_EQ(feed_.requests().size(), 3u);
}

TEST_F(RemoteDashboardOverview, ServiceStatusFailsWithTheProbesOrTheSessionsText) {
  fresh_fake().answer("gateway status", {.exit = 1});
  std::optional<std::string> error;
  EXPECT_TRUE(call("load_tarnwick_remote_dashboard_service_status", &error).is_null());
  EXPECT_EQ(error, "failed to probe remote gateway status (exit code: 1)");
  // A failed probe ends the command: the status document is not asked for.
  EXPECT_EQ(fake_->calls(), Calls{kProbe});

  auto refused = request();
  refused["authMethod"] = "password";
  refused["password"] = "not-the-password";
  const auto& sshd = test_sshd();
  // The same refused login is opened directly to get the session's own error text, so the test
  // asks for the same words without writing them down.
  auto expected = open_remote_ssh_session(
      RemoteTarnwickConnectionRequest{sshd.host, sshd.port, sshd.user, "password", "not-the-password", std::nullopt},
      kSshCommandTimeout);
  ASSERT_FALSE(expected);
  for (const char* command : {"load_tarnwick_remote_dashboard_service_status", "load_tarnwick_remote_dashboard_overview"}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(call(command, &error, {{"request", refused}}).is_null());
    EXPECT_EQ(error, expected.error());
  }
  EXPECT_TRUE(feed_.requests().empty());
}


TEST_F(RemoteDashboardOverview, OverviewOfARunningHost) {
  fresh_fake().answer("gateway status", {.out = "RPC probe: ok\n"});
  fake_->answer("status --all --usage --json",
                {.out = R"({"runtimeVersion":"2.0.2","gateway":{"reachable":true,"connectLatencyMs":5},)"
                        R"("agents":{"agents":[{"model":"openai/gpt-5"}]},"channelSummary":["Slack: ok"]})"});
  // Two eligible names and one disabled give an installed count of 2 and a total of 3; the names
  // are expected in lower-case order, Notes before weather.
  fake_->answer("skills check --json", {.out = R"({"eligible":["weather","Notes"],"disabled":["x"]})"});
  // The usage.cost calls, one a day.
  fake_->answer_default({.out = R"({"result":{"totals":{"totalTokens":5}}})"});
  feed_.answer("200 OK", R"({"tag_name":"v2.0.3"})");

  auto ok = call("load_tarnwick_remote_dashboard_overview");
  ASSERT_TRUE(ok.is_object()) << ok;
  // Disk use may move between the command's sample and this one, hence the tolerance of one point.
  EXPECT_NEAR(ok["diskUsage"].get<int>(), test::df_root_use_percent(), 1);
  const auto updated = ok["lastUpdatedMs"];
  // These depend on the machine and the moment, so they leave the record before it is compared as
  // a whole.
  for (const char* key : {"cpuUsage", "ramUsage", "diskUsage", "lastUpdatedMs"}) ok.erase(key);
  ordered_json skills = ordered_json::array();
  for (const char* name : {"Notes", "weather"})
    skills.push_back(ordered_json{{"id", name}, {"name", name}, {"version", "N/A"},
                                  {"permissions", ordered_json::array({"READY"})}, {"lastActiveMs", updated}});
  EXPECT_EQ(ok, (ordered_json{{"serviceStatus", "running"}, {"serviceRunning", true},
                              {"serviceDetail", "Gateway connected"}, {"gatewayReachable", true},
                              {"activeModel", "openai/gpt-5"}, {"activeChannel", "Slack"},
                              {"runtimeVersion", "2.0.2"}, {"latestRuntimeVersion", "2.0.3"},
                              {"updateAvailable", true}, {"latencyMs", 5}, {"alerts", ordered_json::array()},
                              {"installedSkills", skills}, {"skillsInstalledCount", 2}, {"skillsTotalCount", 3},
                              {"tokensToday", 5}, {"tokensYesterday", 5}, {"tokensTotal", nullptr},
                              {"sourceError", nullptr}}));
  auto calls = fake_->calls();
  // Only the first two runs have a fixed place; the skill check and the usage calls may come in
  // any order after them.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], kProbe);
  EXPECT_EQ(calls[1], kJsonForm);
}

TEST_F(RemoteDashboardOverview, OverviewProblemsInTheOrderTheyArose) {
  fresh_fake().answer("gateway status", {.exit = 1});
  fake_->answer("status --all --usage --json", {.out = "no document\n"});
  fake_->answer("status --all", {});
  // Each command without an answer of its own fails here, the skill check among them.
  fake_->answer_default({.err = "unknown command", .exit = 2});
  auto ok = call("load_tarnwick_remote_dashboard_overview");
  ASSERT_TRUE(ok.is_object()) << ok;
  // The skill lists failed too, but other problems came first.
  EXPECT_EQ(ok["sourceError"], "failed to probe remote gateway runtime state: failed to probe remote gateway status "
                               "(exit code: 1) | failed to parse remote tarnwick status JSON output");
  EXPECT_EQ(ok["serviceStatus"], "stopped");
  EXPECT_EQ(ok["serviceDetail"], "Gateway unavailable");
  EXPECT_EQ(ok["runtimeVersion"], "N/A");
  EXPECT_EQ(ok["installedSkills"], ordered_json::array());
  EXPECT_EQ(ok["tokensToday"], nullptr);
  // Not reachable: the gateway's usage figures are not asked for.
  for (const auto& call : fake_->calls()) EXPECT_NE(call.back(), "usage.cost");
  // Neither the probe nor a document named a version, so there is nothing to compare a release
  // with and the feed is left alone.
  EXPECT_TRUE(feed_.requests().empty());
}

}  // namespace
}  // namespace studio
