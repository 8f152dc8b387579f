// The add-instance wizard in the real window under Xvfb: a cloud server
// install on the test sshd account, where the shipped install scripts find the
// runtime's tool and configuration already there, so the wizard syncs that
// configuration and finishes straight into the new instance's dashboard.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/record.hpp"
#include "harness/account_lock.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/page_visit.hpp"
#include "harness/remote_fake_tarnwick.hpp"
#include "harness/sshd.hpp"

namespace studio {
namespace {

// Page helpers: set a React input's value as typing does, and find a wizard
// field by its label.
constexpr const char* kTyping = R"JS(
const field = (label) => [...document.querySelectorAll('.wizard-field')]
  .find((f) => f.querySelector('span')?.textContent === label)?.querySelector('input, textarea, select');
const type = (element, value) => {
  const proto = Object.getPrototypeOf(element);
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(element, value);
  element.dispatchEvent(new Event(element.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
};
const text = (selector) => document.querySelector(selector)?.textContent.trim();
const next = () => document.querySelector('.wizard-continue').click();
)JS";

// Lies in the account before the wizard starts, so the install run has a configuration to find and
// sync.
constexpr const char* kConfig = R"({"gateway":{"port":18789},"agents":{"defaults":{"model":{"primary":"openai/o3"}}}})";

using WizardWindow = test::FakeTarnwickTest;

// The steps hand over through the page itself: the first fills in the name, the type and the
// connection and starts the install, the second waits for its outcome, and the last continues to
// the dashboard and reads the stored record. The values typed on the way, such as the name `Desk`,
// come back in the checks at the end.
TEST_F(WizardWindow, ACloudServerWithTarnwickInstalledIsSyncedAndOpensItsDashboard) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run the window tests under Xvfb (xvfb-run)";
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under tests/harness/keyring-session.sh";
  for (const char* command : {"start_remote_install", "load_tarnwick_remote_setup_snapshot"})
    if (!test::command_available(command)) GTEST_SKIP() << command << " is not built yet";
  const auto& sshd = test::test_sshd();
  test::AccountLock account;  // the account's ~/bin/tarnwick and ~/.tarnwick are ours while this runs
  test::RemoteFakeTarnwick remote_fake;
  remote_fake.answer("--version", {.out = "2026.3.1\n"});
  // Calls other than the version question get an empty object, so a caller that parses the output
  // still finds valid JSON.
  remote_fake.answer_default({.out = "{}\n"});
  // Clearing comes before writing, so the sync cannot pick up a file left by an earlier run.
  test::remove_account_path(".tarnwick");
  test::write_account_file(".tarnwick/tarnwick.json", kConfig, 0600);

  // Keeps the application's data inside the scratch home instead of the home of whoever runs the
  // test.
  env_.set("XDG_DATA_HOME", (env_.home() / "data").string());
  fake_->answer_default({.out = "{}\n"});

  // Each value is dumped as JSON to become a quoted JavaScript literal, so quotes or backslashes
  // in a password cannot break the script. The port is turned into text first because a form field
  // holds text. Fields are found by their label, so a reworded label makes `field` return
  // undefined.
  const std::string connection = "type(field('IP Address or Hostname'), " + json(sshd.host).dump() + ");" +
                                 "type(field('SSH Port'), " + json(std::to_string(sshd.port)).dump() + ");" +
                                 "type(field('Username'), " + json(sshd.user).dump() + ");" +
                                 "type(field('Password'), " + json(sshd.password).dump() + ");";
  // Each step that uses the typing helpers carries its own copy of them. The zero timeout before
  // the last `next()` gives the page a turn to take in the typed connection. The install wait has
  // three ends: the synced message, a message starting with "Failed", or a Continue button while
  // progress stands at 96%. The last two let a run without a sync reach the checks below instead
  // of using up the 240 seconds.
  test::Visit visit({
      {"frame", test::kWaitForFrame},
      {"type",
       std::string(kTyping) +
           "[...document.querySelectorAll('button')].find((b) => b.textContent === '＋ Add New Wicks').click();"
           "await until(() => field('Wick Name'), 'the wizard');"
           "type(field('Wick Name'), 'Desk'); await until(() => !document.querySelector('.wizard-continue').disabled, 'a name');"
           "next(); await until(() => document.querySelector('.wizard-type-card'), 'the type step');"
           "document.querySelectorAll('.wizard-type-card')[1].click();"
           "await until(() => field('IP Address or Hostname'), 'the connection form');" +
           connection + "await new Promise((r) => setTimeout(r, 0)); next(); return true;"},
      {"install",
       std::string(kTyping) +
           "await until(() => text('.install-sync-message') === 'Existing Tarnwick configuration synced.'"
           " || text('.install-sync-message')?.startsWith('Failed') || document.querySelector('.wizard-continue')?.textContent === 'Continue →' && text('.install-progress-value') === '96%',"
           " 'the install run and the sync', 240000);"
           "return { note: text('.install-existing-note p'), sync: text('.install-sync-message'),"
           " progress: text('.install-progress-value'), log: [...document.querySelectorAll('.install-log-line')].map((l) => l.textContent).slice(-4) };"},
      {"", "", "window-wizard.png"},
      {"finish",
       std::string(kTyping) +
           "await until(() => !document.querySelector('.wizard-continue').disabled, 'Continue');"
           "next();"
           "await until(() => document.querySelector('.dashboard-main-subtitle'), 'the dashboard');"
           // The window closes while the dashboard's remote loads still run.
           "const stored = await until(() => JSON.parse(localStorage.getItem('tarnwick.instanceRecords.v1') ?? '[]')[0], 'the stored record');"
           "return { title: text('.dashboard-main-header h2'), subtitle: text('.dashboard-main-subtitle'),"
           " card: stored.card.id, host: stored.connection.host, port: stored.connection.port,"
           " password: stored.connection.password };"},
  });

  ASSERT_EQ(test::run_in_main_window(visit), "");

  EXPECT_EQ(visit.failure, "");
  const json& install = visit.answers["install"];
  // A mismatch prints the step's whole answer, which includes the last four lines of the install
  // log.
  EXPECT_EQ(install["note"], "Cloud server (" + sshd.host +
                                 ") already has Tarnwick installed. Initial setup will be skipped and you will enter "
                                 "the management dashboard directly.")
      << install.dump();
  EXPECT_EQ(install["sync"], "Existing Tarnwick configuration synced.") << install.dump();
  // The wait also accepts 96%, so this check and the one on the sync message tell a completed run
  // from one that stopped short.
  EXPECT_EQ(install["progress"], "100%") << install.dump();
  const json& finish = visit.answers["finish"];
  EXPECT_EQ(finish["title"], "Dashboard Overview");
  EXPECT_EQ(finish["subtitle"], "Desk | Remote Cloud Server | " + sshd.host);
  EXPECT_EQ(finish["card"], "#CV-001");
  EXPECT_EQ(finish["host"], sshd.host);
  // The port was typed as text but must be stored as a number, since a JSON string "2222" does not
  // equal the number 2222.
  EXPECT_EQ(finish["port"], sshd.port);
  // The typed password must not stay in the record, which lies in local storage.
  EXPECT_EQ(finish["password"], "");
  // Runs while the account lock is still held.
  test::remove_account_path(".tarnwick");
}

}  // namespace
}  // namespace studio
