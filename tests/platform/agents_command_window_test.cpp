// The Command section in the real window under Xvfb: a local command's output
// shown as text, with its exit code, shell and platform.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/record.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/page_visit.hpp"

namespace studio {
namespace {

using AgentsCommandWindow = test::FakeTarnwickTest;

TEST_F(AgentsCommandWindow, ALocalCommandShowsItsOutputAsText) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run the window tests under Xvfb (xvfb-run)";
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under tests/harness/keyring-session.sh";
  env_.set("XDG_DATA_HOME", (env_.home() / "data").string());
  fake_->answer_default({.out = "{}\n"});

  const std::string command = "printf '<b>%s</b>' tw-$((6*7))";
  std::vector<test::Step> steps = test::open_first_dashboard(json::array({test::local_instance_record("window-command-local")}));
  steps.insert(steps.end(), {
      {"run",
       "[...document.querySelectorAll('.instance-dashboard-menu button')]"
       "  .find((b) => b.textContent.includes('Command')).click();"
       "const input = await until(() => document.querySelector('.command-input'), 'the console');"
       "const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;"
       "set.call(input, " + json(command).dump() + ");"
       "input.dispatchEvent(new Event('input', { bubbles: true }));"
       "(await until(() => document.querySelector('.command-input-bar button:not([disabled])'), 'the Run button')).click();"
       "const entry = await until(() => document.querySelector('.command-terminal-entry'), 'the result', 60000);"
       "return { line: entry.querySelector('.command-terminal-line').textContent,"
       "  meta: [...entry.querySelectorAll('.command-terminal-meta span')].map((e) => e.textContent),"
       "  output: entry.querySelector('.command-terminal-output').textContent,"
       "  bold: document.querySelectorAll('.command-terminal-window b').length };"},
      {"", "", "window-agents-command.png"},
  });
  test::Visit visit(steps);

  ASSERT_EQ(test::run_in_main_window(visit), "");
  ASSERT_EQ(visit.failure, "");
  const json& shown = visit.answers["run"];
  EXPECT_EQ(shown.value("line", ""), "$ " + command);
  EXPECT_EQ(shown.value("output", ""), "<b>tw-42</b>");
  EXPECT_EQ(shown.value("bold", -1), 0);
  const std::vector<std::string> meta = shown.value("meta", std::vector<std::string>{});
  ASSERT_EQ(meta.size(), 4u);
  EXPECT_EQ(meta[0], "Platform: linux");
  EXPECT_EQ(meta[1], "Shell: bash");
  EXPECT_EQ(meta[2], "Exit: 0");
  EXPECT_TRUE(meta[3].starts_with("Duration: ") && meta[3].ends_with("ms")) << meta[3];
}

}  // namespace
}  // namespace studio
