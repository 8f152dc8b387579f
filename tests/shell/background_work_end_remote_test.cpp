// The end of a program that links the back end while a command still talks
// to a host: its connection is dropped, the command answers, and only then
// does the end return (after which static objects may go).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <future>

#include "config/config_test_support.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"
#include "models/sign_in_test_support.hpp"
#include "shell/dispatcher.hpp"
#include "shell/startup.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;

std::string text_of(const CommandAnswer& answer) { return answer ? answer->dump() : "error: " + answer.error(); }

TEST(BackgroundWorkEnd, ARemoteCommandStillRunningIsAnsweredBeforeTheEndReturns) {
  test::ScratchEnvironment env;
  // The command tells us it runs by a file in a folder the test account may write.
  std::string folder_template = "/tmp/studio-end-XXXXXX";
  ASSERT_NE(::mkdtemp(folder_template.data()), nullptr);
  const fs::path folder = folder_template;
  fs::permissions(folder, fs::perms::all);
  const fs::path running = folder / "running";

  auto answered = std::make_shared<std::promise<CommandAnswer>>();
  auto answer = answered->get_future();
  const auto& sshd = test::test_sshd();
  CommandArgs args{.object = json{{"request",
                                   {{"command", "touch '" + running.string() + "'; sleep 300"},
                                    {"remote",
                                     {{"host", sshd.host},
                                      {"port", sshd.port},
                                      {"username", sshd.user},
                                      {"authMethod", "ssh"},
                                      {"sshPrivateKey", sshd.key_text}}}}}}};
  application_dispatcher().invoke(std::make_shared<test::HomeApp>(env.home()), "execute_instance_command",
                                  std::move(args), [answered](CommandAnswer a) { answered->set_value(std::move(a)); });
  ASSERT_TRUE(test::eventually([&] {
    return fs::exists(running) || answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }));
  ASSERT_TRUE(fs::exists(running)) << text_of(answer.get());

  end_background_work();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  // The command answers at once with the dropped connection, not after its sleep.
  EXPECT_EQ(text_of(answer.get()), "error: failed to read remote stdout: Socket error: disconnected");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace studio
