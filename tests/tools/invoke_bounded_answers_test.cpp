// Answers stay small when what they repeat is huge: a request value of
// megabytes, or a runtime tool that floods its error output before it fails.
// Driven through `studio-invoke --session`, as a reviewer would.

#include <gtest/gtest.h>

#include "core/text.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/invoke_session.hpp"

namespace studio {
namespace {

// Calls commands through one session per test and bounds the size of each answer line. Two sources
// of bulk are covered: a ten-megabyte value in the request, which must be refused without running
// the tool, and about three megabytes of error output from a failing tool. In both, the line must
// stay under kLineBound, begin as expected, hold the cut mark and still show the end of the long
// text.
constexpr std::size_t kLineBound = 100'000;
// Only the fixed end of the mark is searched for, since the count of bytes before it changes with
// the text.
constexpr std::string_view kCut = " bytes cut] ... ";

class BoundedAnswers : public test::FakeTarnwickTest {
 protected:
  test::InvokeSession session_;
};

TEST_F(BoundedAnswers, AHugeRequestValueIsShownByItsHeadAndTail) {
  const std::string huge = "HEAD" + std::string(10'000'000, 'x') + "TAIL";
  struct Case {
    std::string command;
    nlohmann::json args;
    std::string starts, ends;
  };
  // Each row puts the huge text into a different message: an unknown provider, a text where a
  // number is expected, a binding with a space, and the command name itself. The expected starts
  // and ends are raw JSON, so quotes inside a message appear escaped.
  const Case cases[] = {
      {"start_tarnwick_channel_qr_login",
       {{"request", {{"providerId", huge}}}},
       R"({"error":"provider 'HEADxxx)",
       R"(xxxTAIL' does not support in-app QR binding"})"},
      {"wait_tarnwick_channel_qr_login",
       {{"request", {{"providerId", "whatsapp"}, {"timeoutMs", huge}}}},
       R"({"error":"invalid args `request` for command `wait_tarnwick_channel_qr_login`: invalid type: string \"HEADxxx)",
       R"(xxxTAIL\", expected u64"})"},
      {"create_tarnwick_agent",
       {{"request", {{"agentId", "a"}, {"workspace", "w"}, {"agentDir", "d"}, {"bindings", {"x " + huge}}}}},
       R"({"error":"invalid binding 'x HEADxxx)",
       R"(xxxTAIL': whitespace is not allowed"})"},
      {"X" + huge, nlohmann::json::object(), R"({"error":"Command XHEADxxx)", R"(xxxTAIL not found"})"},
  };
  for (const auto& c : cases) {
    // The last row's command is itself ten megabytes long, so the trace shows only its start.
    SCOPED_TRACE(c.command.substr(0, 40));
    const std::string line = session_.call(c.command, c.args.dump());
    EXPECT_LT(line.size(), kLineBound);
    EXPECT_TRUE(line.starts_with(c.starts)) << line.substr(0, 200);
    // The minimum keeps the start position from going below zero when the line is shorter than 200
    // characters.
    EXPECT_TRUE(line.ends_with(c.ends)) << line.substr(line.size() - std::min<std::size_t>(line.size(), 200));
    EXPECT_NE(line.find(kCut), std::string::npos);
  }
  EXPECT_TRUE(fake_->calls().empty());
}

TEST_F(BoundedAnswers, AToolThatFloodsItsErrorOutputIsShownByItsFirstAndLastWords) {
  std::string flood;
  for (int i = 0; flood.size() < (3 << 20); ++i) flood += "warning: retry " + std::to_string(i) + "\n";
  flood += "fatal: the last words\n";
  fake_->answer_default({.err = flood, .exit = 1});

  struct Case {
    const char* command;
    nlohmann::json args;
    std::string starts;
  };
  // The dashboard row is the only one that expects ok: it reports the failing tool's output inside
  // its answer, so the same bound, mark and last words apply there.
  const Case cases[] = {
      // The gateway's answer leaves out the line naming the tool's command.
      {"logout_tarnwick_channel", {{"request", {{"providerId", "whatsapp"}}}}, R"({"error":"warning: retry 1\n)"},
      {"start_tarnwick_channel_qr_login", {{"request", {{"providerId", "whatsapp"}}}},
       R"({"error":"warning: retry 1\n)"},
      {"load_tarnwick_agents_list", nlohmann::json::object(),
       R"({"error":"tarnwick agents list --json failed (exit code: 1). warning: retry 0\n)"},
      {"create_tarnwick_agent", {{"request", {{"agentId", "a"}, {"workspace", "w"}, {"agentDir", "d"}}}},
       R"({"error":"tarnwick agents add a --workspace w --agent-dir d --non-interactive --json failed (exit code: 1). )"
       R"(warning: retry 0\n)"},
      {"delete_tarnwick_agent", {{"request", {{"agentId", "a"}}}},
       R"({"error":"tarnwick agents delete a --force --json failed (exit code: 1). warning: retry 0\n)"},
      {"install_morvane_skill_for_instance", {{"request", {{"slug", "s1"}}}},
       R"({"error":"tarnwick skills install s1 failed (exit code: 1). warning: retry 0\n)"},
      {"load_tarnwick_dashboard_overview", nlohmann::json::object(), R"({"ok":)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string line = session_.call(c.command, c.args.dump());
    EXPECT_LT(line.size(), kLineBound);
    EXPECT_TRUE(line.starts_with(c.starts)) << line.substr(0, 300);
    EXPECT_NE(line.find(kCut), std::string::npos);
    EXPECT_NE(line.find("fatal: the last words"), std::string::npos);
  }
}

}  // namespace
}  // namespace studio
