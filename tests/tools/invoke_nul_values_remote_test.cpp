// A request value holding a NUL byte is refused before anything reaches the
// test sshd's account: its fake tools log no call and its configuration file
// stays as it was.

#include <gtest/gtest.h>

#include "core/record.hpp"
#include "harness/account_lock.hpp"
#include "harness/remote_fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"
#include "tools/nul_values_support.hpp"

namespace studio {
namespace {

using nlohmann::json;

json connection() { return json::parse(encode(test::key_connection()).dump()); }

class RemoteNulValues : public testing::Test {
 protected:
  void SetUp() override { test::remove_account_path(".tarnwick"); }
  void TearDown() override { test::remove_account_path(".tarnwick"); }

  test::AccountLock account_;  // ~/bin/tarnwick, ~/bin/morvane and ~/.tarnwick are the account's only ones
  test::ScratchEnvironment env_;
  test::RemoteFakeTarnwick tarnwick_;
  test::RemoteFakeTool morvane_{"morvane"};
};

TEST_F(RemoteNulValues, ARequestValueForAProgramHoldingANulNeverReachesTheHost) {
  const std::string nul(1, '\0');
  const std::string config = "{\n  \"keep\": \"as it was\"\n}\n";
  test::write_account_file(".tarnwick/tarnwick.json", config, 0600);
  tarnwick_.answer_default({.out = "{}"});
  morvane_.answer_default({});

  const test::NulCase cases[] = {
      {"save_morvane_token", {{"token", "tok" + nul + "en"}, {"remote", connection()}},
       test::nul_field_refusal("save_morvane_token", "token")},
      // Remote agent runs make the host's configuration safe first.
      {"create_tarnwick_agent",
       {{"agentId", "a"}, {"workspace", "ws" + nul + "zz"}, {"agentDir", "d"}, {"remote", connection()}},
       test::nul_field_refusal("create_tarnwick_agent", "workspace")},
      {"save_tarnwick_channel_config",
       {{"providerId", "telegram"},
        {"settings", {{{"key", "botToken"}, {"value", "12" + nul + "3"}}}},
        {"remote", connection()}},
       "the value of `settings.botToken` holds a NUL byte"},
  };
  test::InvokeSession session;
  test::expect_nul_refusals(session, cases);
  EXPECT_TRUE(tarnwick_.calls().empty());
  EXPECT_TRUE(morvane_.calls().empty());
  EXPECT_EQ(test::read_file(test::test_sshd().home + "/.tarnwick/tarnwick.json"), config);
  // The host's dated backup copies would sit beside it.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(test::test_sshd().home + "/.tarnwick"))
    ++files;
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace studio
