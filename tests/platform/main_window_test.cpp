// The real window under Xvfb: the embedded page loads without any network,
// talks to the back end through the bridge, and the window keeps its settings.

#include "platform/main_window.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "core/record.hpp"
#include "harness/process.hpp"
#include "shell/application_context.hpp"

namespace studio {
namespace {

// Runs page scripts one after another on the GTK thread, then closes the window.
class ScriptedVisit {
 public:
  struct Step {
    std::string script;
    std::string* answer;
  };

  explicit ScriptedVisit(std::vector<Step> steps) : steps_(std::move(steps)) {}

  void start(MainWindow& window) {
    window_ = &window;
    // Give up after a minute whatever happens, so a broken page cannot hang the run.
    g_timeout_add_seconds(60, [](gpointer self) {
      static_cast<ScriptedVisit*>(self)->finish("timed out");
      return G_SOURCE_REMOVE;
    }, this);
    wait_for_greeting();
  }

  std::string greeting;
  std::string failure;
  std::pair<int, int> size;
  std::string title;

 private:
  // The page greets on its own once it has rendered: wait for that first.
  void wait_for_greeting() {
    window_->run_script("return document.getElementById('greeting')?.textContent ?? ''",
                        [this](Result<std::string> text) {
                          if (window_ == nullptr) return;
                          if (text && *text != "\"\"") {
                            greeting = json::parse(*text).get<std::string>();
                            next();
                            return;
                          }
                          g_timeout_add(100, [](gpointer self) {
                            static_cast<ScriptedVisit*>(self)->wait_for_greeting();
                            return G_SOURCE_REMOVE;
                          }, this);
                        });
  }

  void next() {
    if (window_ == nullptr) return;
    if (index_ == steps_.size()) {
      size = window_->inner_size();
      title = window_->title();
      auto png = std::filesystem::path(STUDIO_BUILD_DIR) / "window-test.png";
      window_->save_snapshot(png, [this](Result<void> saved) { finish(saved ? "" : saved.error()); });
      return;
    }
    const Step& step = steps_[index_++];
    window_->run_script(step.script, [this, &step](Result<std::string> answer) {
      if (!answer) return finish("script failed: " + answer.error());
      *step.answer = json::parse(*answer).dump();
      next();
    });
  }

  void finish(std::string problem) {
    if (window_ == nullptr) return;
    if (failure.empty()) failure = std::move(problem);
    auto* window = window_;
    window_ = nullptr;
    window->close();
  }

  std::vector<Step> steps_;
  std::size_t index_ = 0;
  MainWindow* window_ = nullptr;
};

TEST(MainWindow, EmbeddedPageTalksToTheBackEndThroughTheBridge) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run the window tests under Xvfb (xvfb-run)";
  test::TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_DATA_HOME", (home.path() + "/data").c_str(), 1);
  unsetenv("http_proxy");

  std::string unknown, version, refused_file, opener_scope, bytes, missing;
  ScriptedVisit visit({
      {"return await window.studioBridge.invoke('Greet', {}).then(() => 'resolved', e => e.message)", &unknown},
      {"return await window.studioBridge.invoke('greet', {}).then(() => 'resolved', e => e.message)", &missing},
      {"return await window.studioBridge.invoke('greet', new Uint8Array([1, 2])).then(() => 'resolved', e => e.message)",
       &bytes},
      {"return await window.studioBridge.version()", &version},
      {"return await window.studioBridge.openUrl('file:///etc/passwd').then(() => 'opened', e => e.message)",
       &refused_file},
      // Every file the page needed came from the program itself.
      {"return performance.getEntriesByType('resource').map(e => e.name).filter(n => !n.startsWith('studio://'))",
       &opener_scope},
  });

  auto context = build_application_context();
  ASSERT_TRUE(context) << context.error();
  auto ran = run_main_window(*context, {.on_loaded = [&](MainWindow& w) { visit.start(w); }});
  ASSERT_TRUE(ran) << ran.error();

  EXPECT_EQ(visit.failure, "");
  EXPECT_TRUE(visit.greeting.starts_with("Hello, Tarnwick!")) << visit.greeting;
  EXPECT_EQ(unknown, "\"Command Greet not found\"");
  EXPECT_EQ(missing, "\"invalid args `name` for command `greet`: command greet missing required key name\"");
  EXPECT_EQ(bytes,
            "\"invalid args `name` for command `greet`: command greet expected a value for key name but the IPC "
            "call used a bytes payload\"");
  EXPECT_EQ(version, "\"1.0.1\"");
  EXPECT_EQ(refused_file, "\"Not allowed to open url file:///etc/passwd\"");
  EXPECT_EQ(opener_scope, "[]");
  EXPECT_EQ(visit.title, "Tarnwick Studio");
  EXPECT_EQ(visit.size, std::make_pair(1152, 736));
  EXPECT_TRUE(std::filesystem::file_size(std::filesystem::path(STUDIO_BUILD_DIR) / "window-test.png") > 1000);
}

// The product binary itself: its window appears with the product's title, the
// initial size and the minimum size the window manager is told about.
TEST(MainWindow, ProductBinaryOpensItsWindow) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run the window tests under Xvfb (xvfb-run)";
  test::TempDir home;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("HOME", home.path().c_str(), 1);
    execl(STUDIO_APP_PATH, STUDIO_APP_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  // Our window is the one whose owner is our child (other tests may have windows too).
  std::smatch found;
  bool seen = false;
  std::string tree;
  const std::regex window("(0x[0-9a-f]+) \"Tarnwick Studio\".*?(\\d+)x(\\d+)");
  for (int i = 0; i < 100 && !seen; ++i) {
    tree = test::run_program({"xwininfo", "-root", "-tree"}).out;
    for (auto it = std::sregex_iterator(tree.begin(), tree.end(), window); it != std::sregex_iterator(); ++it) {
      std::string owner = test::run_program({"xprop", "-id", (*it)[1], "_NET_WM_PID"}).out;
      if (owner.find("= " + std::to_string(pid) + "\n") != std::string::npos) {
        found = *it;
        seen = true;
        break;
      }
    }
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string hints;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // let the page paint for the picture
  if (seen) hints = test::run_program({"xprop", "-id", found[1], "WM_NORMAL_HINTS"}).out;
  test::run_program({"import", "-window", "root", std::string(STUDIO_BUILD_DIR) + "/app-window.png"});
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);

  ASSERT_TRUE(seen) << tree;
  EXPECT_EQ(found[2].str() + "x" + found[3].str(), "1152x736");
  EXPECT_NE(hints.find("minimum size: 992 by 624"), std::string::npos) << hints;
}

}  // namespace
}  // namespace studio
