// The Web Tools section in the real window under Xvfb: a remote record for the
// test sshd account applies Brave Search, and the account's runtime
// configuration takes it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/record.hpp"
#include "harness/account_lock.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/page_visit.hpp"
#include "harness/process.hpp"
#include "harness/remote_fake_tarnwick.hpp"
#include "harness/sshd.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;

// Drives the web-tool form of a remote instance through the real page, then checks the file that
// lands in the sshd account's home. The record built here goes into local storage as JSON text and
// the password goes separately through the bridge's secret store, after which the page reloads so
// that it starts from both. The later steps open the card, wait for the snapshot, pick a provider,
// type a key and read back the message and the pill. The account lock comes before the first
// change to the account's files, and the final checks still run under it.
json remote_record(const test::TestSshd& sshd) {
  // The seed step names its secret `window-tools-vps/connection.password`, so this id and that
  // string must change together. The record's own password stays empty because the record is kept
  // in local storage.
  return {{"id", "window-tools-vps"},
          {"status", "running"},
          {"wick", {{"name", "There"}, {"description", ""}}},
          {"installType", "vps"},
          {"card",
           {{"id", "#CV-001"}, {"title", "Cloud VPS - Test"}, {"ip", sshd.host}, {"location", "Remote Data Center"},
            {"status", "ONLINE"}, {"metricLabel", "STATUS"}, {"metricValue", "ONLINE"}, {"theme", "globe"}}},
          {"connection",
           {{"host", sshd.host}, {"sshPort", sshd.port}, {"port", sshd.port}, {"gatewayPort", 18789},
            {"authMethod", "password"}, {"username", sshd.user}, {"password", ""}}}};
}

using SkillsToolsWindow = test::FakeTarnwickTest;

TEST_F(SkillsToolsWindow, BraveSearchAppliedOnARemoteInstanceLandsInItsConfiguration) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run the window tests under Xvfb (xvfb-run)";
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under tests/harness/keyring-session.sh";
  // Skipping here, before the account is locked or touched, leaves nothing to clean up.
  for (const char* command : {"save_tarnwick_tools_config", "load_tarnwick_remote_setup_snapshot"})
    if (!test::command_available(command)) GTEST_SKIP() << command << " is not built yet";
  const auto& sshd = test::test_sshd();
  test::AccountLock account;  // the account's ~/.tarnwick and ~/bin/tarnwick are ours while this runs
  // With the old folder gone, a configuration found at the end can only come from this run.
  test::remove_account_path(".tarnwick");
  test::RemoteFakeTarnwick remote_fake;
  remote_fake.answer("gateway status", {.out = "Runtime: running\nRPC probe: ok\n"});
  remote_fake.answer_default({.out = "{}\n"});

  env_.set("XDG_DATA_HOME", (env_.home() / "data").string());
  fake_->answer_default({.out = "{}\n"});

  // This is already JSON text, and the seed step dumps it a second time to make it a quoted
  // JavaScript string: `[{"id":...}]` becomes `"[{\"id\":...}]"`, which setItem can store as it
  // is.
  const std::string records = json::array({remote_record(sshd)}).dump();
  // The menu button is picked by position, so a change in the menu's order breaks the open step.
  // The key is set through the prototype's value setter because React tracks the element's own
  // property and would take a plain assignment for no change. The wait for the save also ends on a
  // message starting with "Failed", so a refused save shows its text instead of running into the
  // timeout.
  test::Visit visit({
      {"frame", test::kWaitForFrame},
      // The list goes into local storage and the password only into the keyring; then the page starts again.
      {"seed",
       "localStorage.setItem('tarnwick.instanceRecords.v1', " + json(records).dump() + ");"
       "await window.studioBridge.secretSet('window-tools-vps/connection.password', " + json(sshd.password).dump() + ");"
       "setTimeout(() => location.reload(), 50); return true;",
       "", true},
      {"open",
       "(await until(() => document.querySelector('.card.instance-card'), 'the card')).click();"
       "await until(() => document.querySelector('.instance-dashboard-menu'), 'the dashboard');"
       "document.querySelectorAll('.instance-dashboard-menu button')[5].click();"
       "return Boolean(await until(() => document.querySelector('.web-tool-form'), 'the web-tool form'));"},
      {"apply",
       "const form = document.querySelector('.web-tool-form');"
       "await until(() => !form.classList.contains('is-loading') && !document.querySelector('.web-tool-form.is-loading'), "
       "'the snapshot', 60000);"
       "[...document.querySelectorAll('.web-tool-provider')].find((b) => b.textContent.includes('Brave Search')).click();"
       "const key = await until(() => document.querySelector('.web-tool-field input[type=\"password\"]'), 'the key field');"
       "const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;"
       "set.call(key, 'BSA-window-key'); key.dispatchEvent(new Event('input', { bubbles: true }));"
       "await until(() => key.value === 'BSA-window-key', 'the typed key');"
       "document.querySelector('.web-tool-apply-btn').click();"
       "const message = () => document.querySelector('.web-tool-save-message')?.textContent.trim() ?? '';"
       "await until(() => /^(Saved to Tarnwick config:|Failed)/.test(message()), 'the save', 90000);"
       "return { message: message(), pill: document.querySelector('.web-tool-pill').textContent.trim() };"},
      {"", "", "window-skills-tools.png"},
  });

  ASSERT_EQ(test::run_in_main_window(visit), "");
  EXPECT_EQ(visit.failure, "");

  const fs::path config = fs::path(sshd.home) / ".tarnwick" / "tarnwick.json";
  // The host answers the path of the file it wrote.
  EXPECT_EQ(visit.answers["apply"].value("message", ""), "Saved to Tarnwick config: " + config.string());
  EXPECT_EQ(visit.answers["apply"].value("pill", ""), "Configuration saved");

  struct stat info {};
  ASSERT_EQ(::stat(config.c_str(), &info), 0) << config;
  // The mask drops the file type bits, so a regular file's 0100600 compares as 0600: the owner
  // alone may read the file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const json saved = json::parse(test::read_file(config));
  EXPECT_EQ(saved["tools"]["web"]["search"]["provider"], "brave");
  test::remove_account_path(".tarnwick");
}

}  // namespace
}  // namespace studio
