// A request value holding a NUL byte never reaches a program cut short: the
// commands that hand request values to the runtime's tool or the hub tool
// refuse it before anything runs or is written. Driven through
// `studio-invoke --session`, as a reviewer would.

#include <gtest/gtest.h>

#include <map>

#include "harness/fake_tarnwick.hpp"
#include "tools/nul_values_support.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::NulCase;
using test::nul_field_refusal;

class NulValues : public test::FakeTarnwickTest {
 protected:
  NulValues() : morvane_(env_, bin_, "morvane") {}

  // Every file of the configuration folder with its bytes.
  std::map<std::string, std::string> config_folder() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(env_.home() / ".tarnwick"))
      files[entry.path().filename().string()] = test::read_file(entry.path());
    return files;
  }

  test::FakeTarnwick morvane_;
};

TEST_F(NulValues, ARequestValueForAProgramHoldingANulIsRefusedBeforeAnythingRunsOrIsWritten) {
  const std::string nul(1, '\0');
  test::write_file(env_.home() / ".tarnwick" / "tarnwick.json", "{\n  \"keep\": \"as it was\"\n}\n",
                   fs::perms(0600));
  const auto before = config_folder();
  fake_->answer_default({.out = "{}"});
  morvane_.answer_default({});

  const NulCase cases[] = {
      {"install_morvane_skill_for_instance", {{"slug", "s" + nul + "z"}},
       nul_field_refusal("install_morvane_skill_for_instance", "slug")},
      {"save_morvane_token", {{"token", "tok" + nul + "en"}}, nul_field_refusal("save_morvane_token", "token")},
      {"save_tarnwick_channel_config",
       {{"providerId", "a" + nul + "b"}, {"settings", {{{"key", "token"}, {"value", "t"}}}}},
       nul_field_refusal("save_tarnwick_channel_config", "providerId")},
      // A setting the tool gets as a flag's value; the same setting would be written to the file after the run.
      {"save_tarnwick_channel_config",
       {{"providerId", "telegram"}, {"settings", {{{"key", "botToken"}, {"value", "12" + nul + "3"}}}}},
       "the value of `settings.botToken` holds a NUL byte"},
      {"create_tarnwick_agent",
       {{"agentId", "a"}, {"workspace", "ws" + nul + "zz"}, {"agentDir", "d"}},
       nul_field_refusal("create_tarnwick_agent", "workspace")},
      {"create_tarnwick_agent",
       {{"agentId", "a"}, {"workspace", "w"}, {"agentDir", "d"}, {"bindings", {"tg", "x" + nul}}},
       nul_field_refusal("create_tarnwick_agent", "bindings")},
      {"apply_tarnwick_skill",
       {{"id", "s"}, {"name", "s"}, {"action", "install"}, {"installId", "brew" + nul + "x"}},
       nul_field_refusal("apply_tarnwick_skill", "installId")},
      {"prepare_tarnwick_provider",
       {{"providerId", "p"}, {"pluginId", "plug"}, {"pluginInstallSpec", "pkg" + nul + "x"}},
       nul_field_refusal("prepare_tarnwick_provider", "pluginInstallSpec")},
      {"restore_tarnwick_backup", {{"fileName", "a" + nul + ".tar.gz"}},
       nul_field_refusal("restore_tarnwick_backup", "fileName")},
      // Values checked by their command's own rules keep their texts.
      {"execute_instance_command", {{"command", "echo a" + nul + "b"}}, "command must not contain NUL characters"},
      {"delete_tarnwick_agent", {{"agentId", "a" + nul + "b"}},
       "agent id may only contain letters, numbers, '-' and '_'"},
  };
  test::InvokeSession session;
  test::expect_nul_refusals(session, cases);
  EXPECT_TRUE(fake_->calls().empty());
  EXPECT_TRUE(morvane_.calls().empty());
  EXPECT_EQ(config_folder(), before);
}

}  // namespace
}  // namespace studio
