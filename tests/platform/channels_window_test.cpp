// The Channel section in the real window under Xvfb: adding Telegram with a
// bot token writes the local runtime configuration and shows the channel.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/record.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/page_visit.hpp"

namespace studio {
namespace {

using ChannelsWindow = test::FakeTarnwickTest;

TEST_F(ChannelsWindow, AddingTelegramWritesTheChannelAndShowsItsCard) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run the window tests under Xvfb (xvfb-run)";
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under tests/harness/keyring-session.sh";
  for (const char* command : {"save_tarnwick_channel_config", "prepare_tarnwick_runtime", "load_tarnwick_local_setup_snapshot"})
    if (!test::command_available(command)) GTEST_SKIP() << command << " is not built yet";

  env_.set("XDG_DATA_HOME", (env_.home() / "data").string());
  fake_->answer_default({.out = "{}\n"});

  std::vector<test::Step> steps =
      test::open_first_dashboard(json::array({test::local_instance_record("window-channels-local")}));
  steps.insert(steps.end(), {
      {"dialog",
       "[...document.querySelectorAll('.instance-dashboard-menu button')].find((b) => b.textContent.includes('Channel')).click();"
       "(await until(() => document.querySelector('.channels-add-btn'), 'the Add Channel button')).click();"
       "const select = await until(() => document.querySelector('.channel-type-select'), 'the dialog');"
       "select.value = 'telegram'; select.dispatchEvent(new Event('change', { bubbles: true }));"
       "return Boolean(await until(() => document.querySelector('.channel-field[data-key=\"botToken\"] input'), 'the token field'));"},
      {"save",
       "const input = document.querySelector('.channel-field[data-key=\"botToken\"] input');"
       "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '987654321:AAFxyzSecretTail');"
       "input.dispatchEvent(new Event('input', { bubbles: true }));"
       "await until(() => input.value === '987654321:AAFxyzSecretTail', 'the token');"
       "document.querySelector('.channel-dialog .model-dialog-actions .primary').click();"
       "await until(() => !document.querySelector('.channel-dialog'), 'the dialog to close', 60000);"
       "await until(() => document.querySelector('.channel-overview-card'), 'the channel card');"
       "const text = (s) => [...document.querySelectorAll(s)].map((e) => e.textContent.trim());"
       "return { cards: text('.channel-overview-card .channel-card-label'), status: text('.channel-status-pill'),"
       "identifier: text('.channel-identifier'), count: text('.dashboard-main-count') };"},
      {"", "", "window-channels.png"},
  });
  test::Visit visit(std::move(steps));

  ASSERT_EQ(test::run_in_main_window(visit), "");

  EXPECT_EQ(visit.failure, "");
  EXPECT_EQ(visit.answers["save"].dump(),
            json::parse(R"({"cards":["Telegram"],"status":["Configured"],"identifier":["9876...Tail"],"count":["1 channels"]})")
                .dump());
  std::ifstream in(env_.home() / ".tarnwick" / "tarnwick.json");
  ASSERT_TRUE(in);
  EXPECT_EQ(json::parse(in)["channels"]["telegram"],
            json::parse(R"({"botToken":"987654321:AAFxyzSecretTail","enabled":true})"));
}

}  // namespace
}  // namespace studio
