// The real window under Xvfb: the embedded page loads without any network,
// talks to the back end and the credential store through the bridge, shows
// the about page with the version the bridge answers, and keeps its language
// across a restart of the product's start-up. Pictures go to the build folder.

#include "platform/main_window.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

#include "core/record.hpp"
#include "harness/page_visit.hpp"
#include "harness/process.hpp"
#include "shell/application_context.hpp"
#include "shell/startup.hpp"

namespace studio {
namespace {

const std::filesystem::path kBuild = STUDIO_BUILD_DIR;

using test::kWaitForFrame;
using test::Step;
using test::Visit;

std::string test_account(const std::string& path) {
  static const std::string prefix =
      "window-test-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}());
  return prefix + "/" + path;
}

// What an outside Secret Service client finds (exit status 1: nothing).
test::ProcessResult keyring_lookup(const std::string& account) {
  return test::run_program({"secret-tool", "lookup", "service", "app.qorvu.tarnwick-studio", "account", account});
}

void keyring_clear(const std::string& account) {
  test::run_program({"secret-tool", "clear", "service", "app.qorvu.tarnwick-studio", "account", account});
}

TEST(MainWindow, EmbeddedPageTalksToTheBackEndThroughTheBridge) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run the window tests under Xvfb (xvfb-run)";
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under tests/harness/keyring-session.sh";
  test::TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_DATA_HOME", (home.path() + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() + "/config").c_str(), 1);
  unsetenv("http_proxy");
  // The desktop's handler for web links records what it is given, so that no
  // browser starts and nothing leaves the machine.
  const std::string opened = home.path() + "/opened.txt";
  std::filesystem::create_directories(home.path() + "/data/applications");
  std::filesystem::create_directories(home.path() + "/config");
  // It also records the switches that keep GTK and WebKit from probing the
  // GPU, which the window sets only while it is built: programs it starts
  // later must see the values from before.
  std::ofstream(home.path() + "/record-url")
      << "#!/bin/sh\nprintf '%s\\n%s\\n' \"$1\" \"${GDK_GL-unset} ${WEBKIT_DISABLE_DMABUF_RENDERER-unset}\" >> '"
      << opened << "'\n";
  unsetenv("GDK_GL");
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "0", 1);
  std::filesystem::permissions(home.path() + "/record-url", std::filesystem::perms(0755));
  std::ofstream(home.path() + "/data/applications/studio-record-url.desktop")
      << "[Desktop Entry]\nType=Application\nName=Record URL\nNoDisplay=true\nExec=" << home.path()
      << "/record-url %u\nMimeType=x-scheme-handler/https;\n";
  std::ofstream(home.path() + "/config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=studio-record-url.desktop\n";
  const std::string kept = test_account("connection.password");
  const std::string dropped = test_account("models.apiKey");

  auto settled = [](const std::string& call) {
    return "return await " + call + ".then(v => ({ ok: v }), e => ({ error: e.message }))";
  };
  Visit visit({
      {"frame", kWaitForFrame},
      {"greeting", settled("window.studioBridge.invoke('greet', { name: 'Tarnwick' })")},
      {"unknown", settled("window.studioBridge.invoke('Greet', {})")},
      {"missing", settled("window.studioBridge.invoke('greet', {})")},
      {"bytes", settled("window.studioBridge.invoke('greet', new Uint8Array([1, 2]))")},
      {"deep", settled("(() => { let v = 'x'; for (let i = 0; i < 300; i++) v = [v];"
                       " return window.studioBridge.invoke('greet', { name: v }); })()")},
      {"version", settled("window.studioBridge.version()")},
      {"refused_file", settled("window.studioBridge.openUrl('file:///etc/passwd')")},
      {"opened_https", settled("window.studioBridge.openUrl('https://example.org/docs?page=1')")},
      {"child_switches",
       settled("window.studioBridge.invoke('execute_instance_command', { request: { command:"
               " 'printf \"%s %s\" \"${GDK_GL-unset}\" \"${WEBKIT_DISABLE_DMABUF_RENDERER-unset}\"' } })"
               ".then((r) => r.stdout)")},
      {"set_kept", settled("window.studioBridge.secretSet('" + kept + "', 'pw 1 ünï')")},
      {"set_dropped", settled("window.studioBridge.secretSet('" + dropped + "', 'sk-1')")},
      {"get_kept", settled("window.studioBridge.secretGet('" + kept + "')")},
      {"delete_dropped", settled("window.studioBridge.secretDelete('" + dropped + "')")},
      {"get_dropped", settled("window.studioBridge.secretGet('" + dropped + "')")},
      {"no_account", settled("window.studioBridge.secretSet('', 'x')")},
      // Every file the page needed came from the program itself.
      {"outside_files",
       "return performance.getEntriesByType('resource').map(e => e.name).filter(n => !n.startsWith('studio://'))"},
      // The page draws without GL: a 2D canvas (what the QR codes and the
      // charts are drawn on) still paints and reads back.
      {"canvas",
       "const c = document.createElement('canvas'); c.width = 4; c.height = 1;"
       "const g = c.getContext('2d'); g.fillStyle = '#f97316'; g.fillRect(0, 0, 2, 1);"
       "return { pixels: [...g.getImageData(0, 0, 4, 1).data], png: c.toDataURL().startsWith('data:image/png;base64,') }"},
      {"", "", "window-test.png"},
      // A page from anywhere else gets no answer from the bridge.
      {"navigate", "setTimeout(() => { location.href = 'about:blank'; }, 50); return true;", "", true},
      {"foreign",
       "if (typeof window.studioBridge !== 'object') return location.href + ': no bridge';"
       "return location.href + ': ' + await Promise.race([window.studioBridge.version().then((v) => 'answered ' + v,"
       "(e) => 'failed ' + e.message), new Promise((r) => setTimeout(() => r('no answer'), 1500))]);"},
  });

  ASSERT_EQ(test::run_in_main_window(visit), "");

  auto answer = [&](const std::string& name) { return visit.answers[name].dump(); };
  EXPECT_EQ(visit.failure, "");
  const json& greeting = visit.answers["greeting"];
  EXPECT_TRUE(greeting.is_object() && greeting.value("ok", "").starts_with("Hello, Tarnwick!")) << greeting.dump();
  EXPECT_EQ(answer("unknown"), R"({"error":"Command Greet not found"})");
  EXPECT_EQ(answer("missing"),
            R"({"error":"invalid args `name` for command `greet`: command greet missing required key name"})");
  EXPECT_EQ(answer("bytes"),
            R"({"error":"invalid args `name` for command `greet`: command greet expected a value for key name but )"
            R"(the IPC call used a bytes payload"})");
  EXPECT_EQ(answer("deep"), R"({"error":"invalid args `name` for command `greet`: nested deeper than 256 levels"})");
  EXPECT_EQ(answer("version"), R"({"ok":"1.0.1"})");
  EXPECT_EQ(answer("refused_file"), R"({"error":"Not allowed to open url file:///etc/passwd"})");
  EXPECT_EQ(answer("opened_https"), R"({"ok":null})");
  std::string handed;
  // The desktop's launcher starts a shell first: give a busy machine time.
  for (int i = 0; i < 300 && handed.empty(); ++i) {
    std::ifstream in(opened);
    std::getline(in, handed);
    if (handed.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(handed, "https://example.org/docs?page=1");
  std::string handler_switches;
  {
    std::ifstream in(opened);
    std::getline(in, handler_switches);  // the link, checked above
    std::getline(in, handler_switches);
  }
  EXPECT_EQ(handler_switches, "unset 0");
  EXPECT_EQ(answer("child_switches"), R"({"ok":"unset 0"})");
  EXPECT_EQ(std::getenv("GDK_GL"), nullptr);
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "0");
  unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  EXPECT_EQ(answer("set_kept"), R"({"ok":null})");
  EXPECT_EQ(answer("get_kept"), R"({"ok":"pw 1 ünï"})");
  EXPECT_EQ(answer("delete_dropped"), R"({"ok":null})");
  EXPECT_EQ(answer("get_dropped"), R"({"ok":null})");
  EXPECT_EQ(answer("no_account"), R"({"error":"account is required"})");
  EXPECT_EQ(answer("outside_files"), "[]");
  EXPECT_EQ(answer("canvas"), R"({"pixels":[249,115,22,255,249,115,22,255,0,0,0,0,0,0,0,0],"png":true})");
  EXPECT_EQ(answer("foreign"), R"("about:blank: no answer")");
  EXPECT_EQ(visit.title, "Tarnwick Studio");
  EXPECT_EQ(visit.size, std::make_pair(1152, 736));
  EXPECT_GT(std::filesystem::file_size(kBuild / "window-test.png"), 1000u);

  // The store itself, seen from outside.
  EXPECT_EQ(keyring_lookup(kept).out, "pw 1 ünï");
  EXPECT_EQ(keyring_lookup(dropped).status, 1);
  keyring_clear(kept);
}

// ---- The product's start-up, twice, in child processes ----

// A child runs the product's start-up (which ends the process when the window
// closes) with a visit chosen by STUDIO_WINDOW_CHILD, and writes the answers
// to STUDIO_WINDOW_ANSWERS just before it closes the window.
std::vector<Step> child_visit(const std::string& which, const std::string& account) {
  const std::string click_about = "document.querySelectorAll('.nav-tabs button')[2].click();";
  const std::string read_about =
      "const text = (s) => [...document.querySelectorAll(s)].map(e => e.textContent.trim());"
      "return { tabs: text('.nav-tabs button'), label: text('.topbar-actions label'), heading: "
      "text('.about-panel-header'), paragraphs: text('.about-panel-body p'), version: text('.about-version'), "
      "lang: document.querySelector('.page').getAttribute('lang') };";
  if (which == "first") {
    return {
        {"frame", kWaitForFrame},
        {"about_en", click_about + "await until(() => document.querySelector('.about-version')?.textContent."
                                   "includes('v1.0.1'), 'the version');" + read_about},
        {"", "", "window-about-en.png"},
        {"switch",
         "const select = document.querySelector('.lang-select');"
         "Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, 'zh-CN');"
         "select.dispatchEvent(new Event('change', { bubbles: true }));"
         "await until(() => document.querySelector('.about-version')?.textContent === '版本 v1.0.1', 'Chinese');"
         "return localStorage.getItem('tarnwick.uiLanguage');"},
        {"about_zh", read_about},
        {"", "", "window-about-zh.png"},
        // Whatever the page writes while the window closes must land.
        {"on_close",
         "addEventListener('beforeunload', () => { localStorage.setItem('studio-window-test', 'written at close');"
         "window.studioBridge.secretSet('" + account + "', 'stored at close'); }); return true;"},
    };
  }
  return {
      {"frame", kWaitForFrame},
      {"restarted", click_about + "await until(() => document.querySelector('.about-version')?.textContent."
                                  "includes('v1.0.1'), 'the version');" + read_about},
      {"written_at_close", "return localStorage.getItem('studio-window-test');"},
      {"", "", "window-restarted-zh.png"},
  };
}

[[maybe_unused]] const bool window_child = [] {
  const char* which = std::getenv("STUDIO_WINDOW_CHILD");
  const char* out = std::getenv("STUDIO_WINDOW_ANSWERS");
  const char* account = std::getenv("STUDIO_WINDOW_ACCOUNT");
  if (!which || !out || !account) return false;
  static Visit visit(child_visit(which, account));
  static std::string answers_file = out;
  visit.on_done = [] {
    json all = json::object();
    for (const auto& [name, value] : visit.answers) all[name] = value;
    all["failure"] = visit.failure;
    std::ofstream(answers_file) << all.dump();
  };
  // Start-up ends the process once the window has closed.
  return studio::run({.on_loaded = [](MainWindow& w) { visit.start(w); }}) == 0;
}();

json run_child(const std::string& which, const std::string& home, const std::string& account) {
  const std::string answers = home + "/" + which + ".json";
  auto child = test::run_program({"/proc/self/exe"}, {},
                                 {{"STUDIO_WINDOW_CHILD", which},
                                  {"STUDIO_WINDOW_ANSWERS", answers},
                                  {"STUDIO_WINDOW_ACCOUNT", account},
                                  {"HOME", home},
                                  {"XDG_DATA_HOME", home + "/data"}});
  EXPECT_EQ(child.status, 0) << child.out << child.err;
  std::ifstream in(answers);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  json parsed = json::parse(text, nullptr, false);
  EXPECT_TRUE(parsed.is_object()) << "no answers from the " << which << " run: " << child.err;
  return parsed.is_object() ? parsed : json::object();
}

TEST(MainWindow, AboutPageShowsTheVersionAndTheLanguageSurvivesARestart) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run the window tests under Xvfb (xvfb-run)";
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under tests/harness/keyring-session.sh";
  test::TempDir home;
  const std::string account = test_account("connection.password");

  json first = run_child("first", home.path(), account);
  EXPECT_EQ(first.value("failure", "?"), "");
  EXPECT_EQ(first["about_en"].dump(),
            json::parse(R"({"heading":["About"],"label":["Language"],"lang":"en-US","paragraphs":[)"
                        R"("Tarnwick Studio is a local-first control console for Tarnwick. It gives you a visual )"
                        R"(workflow for installation, model/channel setup, skills and web tools, security checks, )"
                        R"(and backup/restore.","It's designed for solo builders and small teams who want the )"
                        R"(flexibility of Tarnwick CLI with a clearer, more reliable day-to-day operations )"
                        R"(experience.","For support, contact support@qorvu.app."],"tabs":["All Wicks","Skills",)"
                        R"("About"],"version":["Version v1.0.1"]})")
                .dump());
  EXPECT_EQ(first["switch"], "zh-CN");
  EXPECT_EQ(first["about_zh"]["tabs"].dump(), R"(["全部 Wick","技能","关于"])");
  EXPECT_EQ(first["about_zh"]["label"].dump(), R"(["语言"])");
  EXPECT_EQ(first["about_zh"]["version"].dump(), R"(["版本 v1.0.1"])");
  EXPECT_EQ(first["about_zh"]["lang"], "zh-CN");

  json second = run_child("second", home.path(), account);
  EXPECT_EQ(second.value("failure", "?"), "");
  EXPECT_EQ(second["restarted"], first["about_zh"]);
  EXPECT_EQ(second["written_at_close"], "written at close");
  EXPECT_EQ(keyring_lookup(account).out, "stored at close");
  keyring_clear(account);

  for (const char* picture : {"window-about-en.png", "window-about-zh.png", "window-restarted-zh.png"})
    EXPECT_GT(std::filesystem::exists(kBuild / picture) ? std::filesystem::file_size(kBuild / picture) : 0, 1000u)
        << picture;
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
  std::string hints, icon;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // let the page paint for the picture
  if (seen) {
    hints = test::run_program({"xprop", "-id", found[1], "WM_NORMAL_HINTS"}).out;
    icon = test::run_program({"xprop", "-id", found[1], "-notype", "_NET_WM_ICON"}).out;
  }
  test::run_program({"import", "-window", "root", (kBuild / "app-window.png").string()});
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);

  ASSERT_TRUE(seen) << tree;
  EXPECT_EQ(found[2].str() + "x" + found[3].str(), "1152x736");
  EXPECT_NE(hints.find("minimum size: 992 by 624"), std::string::npos) << hints;
  // The window carries the 32 x 32 icon.
  EXPECT_NE(icon.find("Icon (32 x 32)"), std::string::npos) << icon.substr(0, 80);
}

}  // namespace
}  // namespace studio
