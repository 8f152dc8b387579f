// The Models section in the real window under Xvfb: adding a provider with a
// key writes the local runtime configuration.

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

using ModelsWindow = test::FakeTarnwickTest;

TEST_F(ModelsWindow, AddingAnthropicWithAKeyWritesThePrimaryModelIntoTheLocalConfig) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run the window tests under Xvfb (xvfb-run)";
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under tests/harness/keyring-session.sh";
  for (const char* command : {"save_tarnwick_models_config", "prepare_tarnwick_runtime", "load_tarnwick_local_setup_snapshot"})
    if (!test::command_available(command)) GTEST_SKIP() << command << " is not built yet";

  env_.set("XDG_DATA_HOME", (env_.home() / "data").string());
  fake_->answer_default({.out = "{}\n"});

  std::vector<test::Step> steps = test::open_first_dashboard(json::array({test::local_instance_record("window-models-local")}));
  steps.insert(steps.end(), {
      {"dialog",
       "[...document.querySelectorAll('.instance-dashboard-menu button')].find((b) => b.textContent.includes('Models')).click();"
       "(await until(() => document.querySelector('.models-add-btn'), 'the Add Model button')).click();"
       "return Boolean(await until(() => document.querySelector('.model-dialog'), 'the dialog'));"},
      {"fill",
       "const select = document.querySelector('.model-provider-select');"
       "select.value = 'anthropic'; select.dispatchEvent(new Event('change', { bubbles: true }));"
       "const input = await until(() => document.querySelector('.model-form-env')?.textContent === 'ANTHROPIC_API_KEY'"
       "  && document.querySelector('.model-credential-input'), 'the Anthropic form');"
       "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'sk-ant-window');"
       "input.dispatchEvent(new Event('input', { bubbles: true }));"
       "await until(() => document.querySelector('.model-credential-input').value === 'sk-ant-window', 'the key');"
       "document.querySelector('.model-dialog-actions .primary').click();"
       "await until(() => !document.querySelector('.model-dialog'), 'the dialog to close', 60000);"
       "const note = await until(() => document.querySelector('.models-page .skills-sync-note'), 'the save message');"
       "return note.textContent.trim();"},
      {"", "", "window-models.png"},
  });
  test::Visit visit(std::move(steps));

  ASSERT_EQ(test::run_in_main_window(visit), "");

  EXPECT_EQ(visit.failure, "");
  const std::filesystem::path config = env_.home() / ".tarnwick" / "tarnwick.json";
  EXPECT_EQ(visit.answers["fill"], json("Saved to Tarnwick config: " + config.string()));
  std::ifstream in(config);
  ASSERT_TRUE(in) << config;
  const json saved = json::parse(in);
  EXPECT_EQ(saved["agents"]["defaults"]["model"]["primary"], "anthropic/claude-opus-4-6");
  EXPECT_EQ(saved["env"]["ANTHROPIC_API_KEY"], "sk-ant-window");
}

}  // namespace
}  // namespace studio
