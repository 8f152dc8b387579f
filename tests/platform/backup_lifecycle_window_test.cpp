// The Backup section in the real window under Xvfb: a backup of a local
// record made by the shipped backup script, listed afterwards.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/record.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/page_visit.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using BackupLifecycleWindow = test::FakeTarnwickTest;

TEST_F(BackupLifecycleWindow, BackupNowWritesAnOwnerOnlyArchiveThatTheListShows) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run the window tests under Xvfb (xvfb-run)";
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under tests/harness/keyring-session.sh";

  const fs::path data = env_.home() / "data";
  env_.set("XDG_DATA_HOME", data.string());
  test::write_file(env_.home() / ".tarnwick" / "tarnwick.json", R"({"gateway":{"mode":"local"}})" "\n",
                   fs::perms(0600));
  fake_->answer_default({.out = "{}\n"});

  std::vector<test::Step> steps = test::open_first_dashboard(json::array({test::local_instance_record("window-backup-local")}));
  steps.insert(steps.end(), {
      {"list",
       "[...document.querySelectorAll('.instance-dashboard-menu button')]"
       "  .find((b) => b.textContent.includes('Backup')).click();"
       "await until(() => document.querySelector('.backup-dir'), 'the first listing');"
       "return { rows: document.querySelectorAll('.backup-table tbody tr').length,"
       "  folder: document.querySelector('.backup-dir').textContent };"},
      {"backup",
       "document.querySelector('.dashboard-add-agent-btn').click();"
       "(await until(() => document.querySelector('.backup-content-dialog button.primary'), 'the content dialog')).click();"
       "const done = await until(() => document.querySelector('.backup-progress-dialog .delete-confirm-actions button'),"
       "  'the end of the backup', 60000);"
       "const message = document.querySelector('.backup-progress-dialog .delete-confirm-body').textContent;"
       "done.click();"
       "await until(() => document.querySelectorAll('.backup-table tbody tr').length === 1, 'the new row');"
       "const cells = [...document.querySelectorAll('.backup-table tbody td')].map((c) => c.textContent.trim());"
       "return { message, name: cells[0], source: cells[1], contents: cells[4] };"},
      {"", "", "window-backup-lifecycle.png"},
  });
  test::Visit visit(steps);

  ASSERT_EQ(test::run_in_main_window(visit), "");
  ASSERT_EQ(visit.failure, "");

  const fs::path folder = data / "app.qorvu.tarnwick-studio" / "backups" / "window-backup-local";
  EXPECT_EQ(visit.answers["list"].dump(),
            json({{"rows", 0}, {"folder", "Local backup directory: " + folder.string()}}).dump());
  const json& made = visit.answers["backup"];
  EXPECT_EQ(made.value("message", ""), "Backup completed successfully.");
  EXPECT_EQ(made.value("source", ""), "Local");
  // Only the configuration exists in this home, so that is all the archive holds.
  EXPECT_EQ(made.value("contents", ""), "Configuration Files");

  std::vector<fs::directory_entry> archives(fs::directory_iterator(folder), fs::directory_iterator{});
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_EQ(archives[0].path().filename().string(), made.value("name", ""));
  EXPECT_EQ(archives[0].status().permissions() & fs::perms::all, fs::perms(0600));
}

}  // namespace
}  // namespace studio
