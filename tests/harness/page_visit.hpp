#pragma once

// A scripted visit of the real window's page, for the window tests: steps run
// one after another on the GTK thread, then the window closes the way its
// close button does.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/record.hpp"
#include "platform/main_window.hpp"

namespace studio::test {

// Page-side helper for step scripts that must wait for the interface:
// `await until(() => condition, 'what', ms)` (20 s by default).
extern const char* const kUntil;

// A step script that waits for the frame's top bar.
extern const char* const kWaitForFrame;

// One step of a visit: a page script whose JSON answer is kept under `name`,
// or (with `picture`) a snapshot of the page saved to the build folder. After a
// step that `navigates`, the visit goes on once the next page has loaded.
struct Step {
  std::string name;
  std::string script;
  std::string picture = {};
  bool navigates = false;
};

class Visit {
 public:
  explicit Visit(std::vector<Step> steps);

  // Called for every page the window loads.
  void loaded(MainWindow& window);
  void start(MainWindow& window);

  std::map<std::string, json> answers;
  std::string failure;
  std::pair<int, int> size;
  std::string title;
  // Called once all is known, just before the window is closed.
  std::function<void()> on_done;

 private:
  void next();
  void finish(std::string problem);

  std::vector<Step> steps_;
  std::size_t index_ = 0;
  MainWindow* window_ = nullptr;
  bool started_ = false;
  bool waiting_for_load_ = false;
};

// A local instance record ("Desk", card #LC-001) as the wizard stores it.
json local_instance_record(const std::string& id);

// The steps that open the interface, store `records` as its instance list and
// open the first card's dashboard.
std::vector<Step> open_first_dashboard(const json& records);

// Opens the main window from the product's context, runs the visit in it and
// closes it: an empty text, or why the window could not open.
std::string run_in_main_window(Visit& visit);

// Whether the back end binds the command yet (commands of features still being
// built answer that they are not available).
bool command_available(const std::string& command);

}  // namespace studio::test
