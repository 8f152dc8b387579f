// The instances page in the real window under Xvfb: records whose secrets live
// only in the credential store are swept once those are back, a local one
// through the local runtime tool and a remote one over SSH to the test sshd.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/record.hpp"
#include "harness/account_lock.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/remote_fake_tarnwick.hpp"
#include "harness/page_visit.hpp"
#include "harness/process.hpp"
#include "harness/sshd.hpp"

namespace studio {
namespace {


constexpr const char* kGatewayUp = "Runtime: running\nRPC probe: ok\n";

json records_for(const test::TestSshd& sshd) {
  const json card = {{"metricLabel", "STATUS"}, {"status", "OFFLINE"}, {"metricValue", "OFFLINE"}};
  json local = {{"id", "window-local"},
                {"status", "offline"},
                {"wick", {{"name", "Here"}, {"description", ""}}},
                {"installType", "local"},
                {"card", card},
                {"connection", {{"host", "127.0.0.1"}, {"sshPort", 22}, {"port", 22}, {"authMethod", "password"},
                                {"username", "root"}, {"password", ""}}}};
  local["card"].update({{"id", "#LC-001"}, {"title", "Local Node 01"}, {"ip", "127.0.0.1"},
                        {"location", "This Machine"}, {"theme", "leaf"}});
  json remote = {{"id", "window-vps"},
                 {"status", "offline"},
                 {"wick", {{"name", "There"}, {"description", ""}}},
                 {"installType", "vps"},
                 {"card", card},
                 {"connection", {{"host", sshd.host}, {"sshPort", sshd.port}, {"port", sshd.port},
                                 {"gatewayPort", 18789}, {"authMethod", "password"}, {"username", sshd.user},
                                 {"password", ""}}}};
  remote["card"].update({{"id", "#CV-001"}, {"title", "Cloud VPS - Test"}, {"ip", sshd.host},
                         {"location", "Remote Data Center"}, {"theme", "globe"}});
  return json::array({local, remote});
}

using InstancesWindow = test::FakeTarnwickTest;

TEST_F(InstancesWindow, TheFirstSweepFindsBothInstancesOnlineWithTheStoredPassword) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run the window tests under Xvfb (xvfb-run)";
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under tests/harness/keyring-session.sh";
  // The back end's commands of this page may not be built yet.
  for (const char* command : {"load_tarnwick_dashboard_service_status", "load_tarnwick_remote_dashboard_service_status"})
    if (!test::command_available(command)) GTEST_SKIP() << command << " is not built yet";
  const auto& sshd = test::test_sshd();
  test::AccountLock account;  // ~/bin/tarnwick of the test account is ours while this runs
  test::RemoteFakeTarnwick remote_fake;
  remote_fake.answer("gateway status", {.out = kGatewayUp});
  remote_fake.answer_default({.out = "{}\n"});

  env_.set("XDG_DATA_HOME", (env_.home() / "data").string());
  test::FakeTarnwick& fake = *fake_;
  fake.answer("gateway status", {.out = kGatewayUp});
  fake.answer_default({.out = "{}\n"});

  const std::string records = records_for(sshd).dump();
  const std::string read_cards =
      "return [...document.querySelectorAll('.card.instance-card')].map((card) => ["
      "card.querySelector('.card-cover .status').textContent.trim(),"
      "card.querySelector('.card-actions button').textContent.trim(),"
      "card.querySelector('.card-check').textContent.trim()]);";
  test::Visit visit({
      {"frame", test::kWaitForFrame},
      // The list goes into local storage and the password only into the keyring; then the page starts again.
      {"seed",
       "localStorage.setItem('tarnwick.instanceRecords.v1', " + json(records).dump() + ");"
       "await window.studioBridge.secretSet('window-vps/connection.password', " + json(sshd.password).dump() + ");"
       "setTimeout(() => location.reload(), 50); return true;",
       "", true},
      {"before", std::string("await until(() => document.querySelectorAll('.card.instance-card').length === 2, 'the cards');") + read_cards},
      {"after",
       "await until(() => [...document.querySelectorAll('.card-check')].every((e) => e.textContent.startsWith("
       "'Checked')), 'the first sweep', 90000);" + read_cards},
      // The list is saved a moment after a change: wait for the sweep's save.
      {"stored",
       "const read = () => JSON.parse(localStorage.getItem('tarnwick.instanceRecords.v1') || '[]');"
       "await until(() => read().every((r) => r.status === 'running'), 'the saved sweep');"
       "return localStorage.getItem('tarnwick.instanceRecords.v1');"},
      {"", "", "window-instances.png"},
  });

  ASSERT_EQ(test::run_in_main_window(visit), "");

  EXPECT_EQ(visit.failure, "");
  EXPECT_EQ(visit.answers["after"].dump(),
            R"([["ONLINE","Connect","Checked Just now"],["ONLINE","Connect","Checked Just now"]])");
  // Saved with the new state, and without the password.
  const json stored = json::parse(visit.answers["stored"].get<std::string>());
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["status"], "running");
  EXPECT_EQ(stored[1]["status"], "running");
  EXPECT_EQ(stored[1]["connection"]["password"], "");
  // The local probe ran the local tool.
  const std::vector<std::string> probe = {"gateway", "status"};
  auto probed = [&](const std::vector<std::vector<std::string>>& calls) {
    return std::find(calls.begin(), calls.end(), probe) != calls.end();
  };
  EXPECT_TRUE(probed(fake.calls()));
  EXPECT_TRUE(probed(remote_fake.calls()));
}

}  // namespace
}  // namespace studio
