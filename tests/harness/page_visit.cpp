/*
 * Drives the real window through a list of steps by callbacks. The first page load starts the
 * visit; each step's callback stores its answer and calls next(), except after a navigating step,
 * when the following load does so. Any failed step, the time limit or the end of the list leads to
 * finish(), which closes the window. Setting window_ to null there marks the visit as over, and
 * later callbacks stop on it.
 */
#include "harness/page_visit.hpp"

#include <glib.h>

#include "harness/process.hpp"
#include "shell/application_context.hpp"

namespace studio::test {

namespace {
const std::filesystem::path kBuild = STUDIO_BUILD_DIR;
}  // namespace

const char* const kUntil = R"JS(
const until = async (check, what, ms = 20000) => {
  const end = Date.now() + ms;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
};
)JS";

const char* const kWaitForFrame =
    "return Boolean(await until(() => document.querySelector('header.topbar .nav-tabs'), 'the frame'))";

Visit::Visit(std::vector<Step> steps) : steps_(std::move(steps)) {}

// Loads after the first count only while a navigating step waits for one; others must not advance
// the visit, or two steps would run at once.
void Visit::loaded(MainWindow& window) {
  if (!started_) return start(window);
  if (waiting_for_load_) {
    waiting_for_load_ = false;
    next();
  }
}

void Visit::start(MainWindow& window) {
  started_ = true;
  window_ = &window;
  // Give up after two minutes whatever happens, so a broken page cannot hang the run.
  g_timeout_add_seconds(
      120,
      [](gpointer self) {
        static_cast<Visit*>(self)->finish("timed out");
        return G_SOURCE_REMOVE;
      },
      this);
  next();
}

void Visit::next() {
  if (window_ == nullptr) return;
  // Size and title are read here because the window is still open; finish() closes it.
  if (index_ == steps_.size()) {
    size = window_->inner_size();
    title = window_->title();
    return finish("");
  }
  // The index moves on before the step runs, so its callback can simply call next(). The reference
  // stays valid because steps_ does not change during a visit.
  const Step& step = steps_[index_++];
  if (!step.picture.empty()) {
    window_->save_snapshot(kBuild / step.picture, [this, &step](Result<void> saved) {
      if (!saved) return finish(step.picture + ": " + saved.error());
      next();
    });
    return;
  }
  window_->run_script(std::string(kUntil) + step.script, [this, &step](Result<std::string> answer) {
    if (!answer) return finish(step.name + ": " + answer.error());
    answers[step.name] = json::parse(*answer);
    if (step.navigates) waiting_for_load_ = true;
    else next();
  });
}

// Only the first call takes effect. An empty problem means success, and on_done runs while the
// window still exists.
void Visit::finish(std::string problem) {
  if (window_ == nullptr) return;
  if (failure.empty()) failure = std::move(problem);
  auto* window = window_;
  window_ = nullptr;
  if (on_done) on_done();
  window->close();
}

// The returned text covers only opening and running the window; a failed step is reported in
// visit.failure.
std::string run_in_main_window(Visit& visit) {
  auto context = build_application_context();
  if (!context) return context.error();
  auto ran = run_main_window(*context, {.on_loaded = [&](MainWindow& window) { visit.loaded(window); }});
  return ran ? std::string() : ran.error();
}

bool command_available(const std::string& command) {
  // An empty request, and a home without a runtime: an available command fails
  // on its fields or finds nothing, but never answers that it is unavailable.
  auto answer = run_program({STUDIO_INVOKE_PATH, command, R"({"request":{"host":"","username":""}})"}, {},
                            {{"HOME", "/nonexistent-studio-probe"}, {"PATH", "/usr/bin:/bin"}});
  return answer.out.find("is not available yet") == std::string::npos;
}

json local_instance_record(const std::string& id) {
  return {{"id", id},
          {"status", "running"},
          {"wick", {{"name", "Desk"}, {"description", ""}}},
          {"installType", "local"},
          {"card",
           {{"id", "#LC-001"}, {"title", "Local Node 01"}, {"ip", "127.0.0.1"}, {"location", "This Machine"},
            {"status", "ONLINE"}, {"metricLabel", "STATUS"}, {"metricValue", "ONLINE"}, {"theme", "leaf"}}},
          {"connection",
           {{"host", "127.0.0.1"}, {"sshPort", 22}, {"port", 22}, {"authMethod", "password"}, {"username", "root"}}}};
}

std::vector<Step> open_first_dashboard(const json& records) {
  // The seed step dumps the records twice: once to the JSON text to be stored, and again to make
  // that text a quoted script string. Its reload is delayed by 50 ms so that the script can return
  // its answer before the page goes away.
  return {
      {"frame", kWaitForFrame},
      {"seed",
       "localStorage.setItem('tarnwick.instanceRecords.v1', " + json(records.dump()).dump() +
           "); setTimeout(() => location.reload(), 50); return true;",
       "", true},
      {"open",
       "(await until(() => document.querySelector('.card.instance-card'), 'the card')).click();"
       "return Boolean(await until(() => document.querySelector('.instance-dashboard-menu'), 'the dashboard'));"},
  };
}

}  // namespace studio::test
