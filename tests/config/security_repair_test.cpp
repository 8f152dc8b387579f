// The local security repair as the user sees it: the sentence with the
// remaining findings, the audit output, the fallback to the plain audit, and
// what the runtime's tool was asked.

#include "config/security_repair.hpp"

#include <gtest/gtest.h>

#include "config_test_support.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::FakeAnswer;
using test::invoke;

// The argument lists as the tool should receive them, one string per argument, in the form that
// calls() returns.
const std::vector<std::string> kDeep{"security", "audit", "--deep", "--fix", "--json"};
const std::vector<std::string> kPlain{"security", "audit", "--fix", "--json"};

class LocalRepair : public testing::Test {
 protected:
  void SetUp() override {
    // The folder for the tool comes first in PATH, so a tarnwick installed on this machine is not
    // picked up. The system folders stay for the programs that scripts need.
    bin_ = env_.folder("bin");
    env_.set("PATH", bin_.string() + ":/usr/bin:/bin");
    // The fake needs bin_, which is known only now; that is why the member is an optional filled
    // in here.
    fake_.emplace(env_, bin_);
  }
  // Declared before fake_, so it is destroyed after it and the scratch folders outlast the tool
  // that lives in them.
  test::ScratchEnvironment env_;
  fs::path bin_;
  std::optional<test::FakeTarnwick> fake_;
};

TEST_F(LocalRepair, CountsTheFindingsThatRemainAfterTheAuditThatWorked) {
  // An empty plain answer means that the second audit must not run, which the expected number of
  // calls confirms.
  struct Case {
    const char* label;
    FakeAnswer deep;
    std::optional<FakeAnswer> plain;
    std::string message;
    std::string output;
    std::size_t calls;
  };
  // Counts come from the summary in the printed text, even after log lines. One that is missing,
  // negative, fractional or a string counts as 0, but 3.0 is whole and gives 3. The output loses
  // its colour codes and final line feed, and standard error follows standard output. After a
  // fallback, just the plain audit's text is shown.
  const Case cases[] = {
      {"deep audit", {.out = R"({"summary":{"critical":2,"warn":5,"info":1},"fixed":3})" "\n"}, std::nullopt,
       "Security repair applied. Remaining findings: critical=2, warn=5, info=1.",
       R"({"summary":{"critical":2,"warn":5,"info":1},"fixed":3})", 1},
      {"log lines before the report",
       {.out = "\x1b[33mapplying fixes\x1b[0m\n{\"summary\": {\"critical\": 0, \"warn\": 7}}\n", .err = "note: x\n"},
       std::nullopt, "Security repair applied. Remaining findings: critical=0, warn=7, info=0.",
       "applying fixes\n{\"summary\": {\"critical\": 0, \"warn\": 7}}\nnote: x", 1},
      {"deep fails, plain works", {.err = "unknown option --deep\n", .exit = 2},
       FakeAnswer{.out = R"({"summary":{"critical":1,"warn":0,"info":4}})"},
       "Security repair applied. Remaining findings: critical=1, warn=0, info=4.",
       R"({"summary":{"critical":1,"warn":0,"info":4}})", 2},
      {"no report at all", {.out = "all fixed\n"}, std::nullopt,
       "Security repair applied. Remaining findings: critical=0, warn=0, info=0.", "all fixed", 1},
      {"counts that are no whole non-negative numbers",
       {.out = R"({"summary":{"critical":2.5,"warn":-1,"info":"3"}})"}, std::nullopt,
       "Security repair applied. Remaining findings: critical=0, warn=0, info=0.",
       R"({"summary":{"critical":2.5,"warn":-1,"info":"3"}})", 1},
      {"a whole number written with a point", {.out = R"({"summary":{"critical":3.0,"warn":0,"info":0}})"},
       std::nullopt, "Security repair applied. Remaining findings: critical=3, warn=0, info=0.",
       R"({"summary":{"critical":3.0,"warn":0,"info":0}})", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new fake for each case drops the answers and recorded calls of the one before; otherwise
    // the call counts would add up.
    fake_.emplace(env_, bin_);
    fake_->answer("security audit --deep --fix --json", c.deep);
    if (c.plain) fake_->answer("security audit --fix --json", *c.plain);
    auto repaired = repair_tarnwick_security_config();
    ASSERT_TRUE(repaired) << repaired.error();
    EXPECT_TRUE(repaired->success);
    EXPECT_EQ(repaired->message, c.message);
    EXPECT_EQ(repaired->output, c.output);
    auto calls = fake_->calls();
    // The size has to be right before calls[0] and calls[1] are read.
    ASSERT_EQ(calls.size(), c.calls);
    EXPECT_EQ(calls[0], kDeep);
    if (c.calls == 2) {
      EXPECT_EQ(calls[1], kPlain);
    }
  }
}

TEST_F(LocalRepair, BothAuditsFailingReportsBothErrors) {
  // The deep audit explains itself on standard error and the plain one on standard output. Both
  // texts must reach the message, with their exit codes 3 and 4 and without the line feeds.
  fake_->answer("security audit --deep --fix --json", {.err = "deep broke\n", .exit = 3});
  fake_->answer("security audit --fix --json", {.out = "plain broke\n", .exit = 4});
  EXPECT_EQ(repair_tarnwick_security_config(),
            Result<RepairTarnwickSecurityResponse>(fail(
                "failed to run Tarnwick security repair. primary: tarnwick security audit --deep --fix --json failed "
                "(exit code: 3). deep broke; fallback: tarnwick security audit --fix --json failed (exit code: 4). "
                "plain broke")));
}

TEST_F(LocalRepair, EveryFormWithoutARemoteHostRepairsTheLocalMachine) {
  // The default answer fits whatever arguments the tool gets, so the comparison of the calls at
  // the end is what proves that the deep audit was asked for.
  fake_->answer_default({.out = R"({"summary":{"critical":1,"warn":2,"info":3}})"});
  const std::string answer =
      R"({"ok":{"success":true,"message":"Security repair applied. Remaining findings: critical=1, warn=2, info=3.",)"
      R"("output":"{\"summary\":{\"critical\":1,\"warn\":2,\"info\":3}}"}})"
      "\n";
  struct Case {
    const char* name;
    const char* args;
  };
  // The request may be left out, be null or have no remote. In the last case it is a list that
  // gives the fields by position, so [null] stands for a null remote.
  const Case cases[] = {
      {"repair_tarnwick_security_config", "{}"},
      {"repair_tarnwick_security_config_with_request", "{}"},
      {"repair_tarnwick_security_config_with_request", R"({"request":null})"},
      {"repair_tarnwick_security_config_with_request", R"({"request":{}})"},
      {"repair_tarnwick_security_config_with_request", R"({"request":{"remote":null}})"},
      {"repair_tarnwick_security_config_with_request", R"({"request":[null]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    EXPECT_EQ(invoke(c.name, c.args).out, answer);
  }
  // One deep audit for each of the six forms and no plain one, since the first audit succeeded
  // every time.
  EXPECT_EQ(fake_->calls(), std::vector<std::vector<std::string>>(std::size(cases), kDeep));
}

TEST_F(LocalRepair, AMalformedRequestIsRefusedBeforeAnythingRuns) {
  // The prefix stops inside the JSON string; the expectations below add the reason and close the
  // string and the object themselves.
  const std::string prefix =
      R"({"error":"invalid args `request` for command `repair_tarnwick_security_config_with_request`: )";
  // Three ways to be malformed: a number where a record belongs, a remote that has a host but no
  // username, and a list with two elements for a record that takes one.
  EXPECT_EQ(invoke("repair_tarnwick_security_config_with_request", R"({"request":5})").out,
            prefix + "invalid type: integer `5`, expected struct RepairTarnwickSecurityRequest\"}\n");
  EXPECT_EQ(invoke("repair_tarnwick_security_config_with_request", R"({"request":{"remote":{"host":"h"}}})").out,
            prefix + "missing field `username`\"}\n");
  EXPECT_EQ(invoke("repair_tarnwick_security_config_with_request", R"({"request":[null,null]})").out,
            prefix + "invalid length 2, expected fewer elements in array\"}\n");
  // An audit with --fix changes the machine, so a request that cannot be read must be turned down
  // before the tool is started.
  EXPECT_TRUE(fake_->calls().empty());
}

}  // namespace
}  // namespace studio
