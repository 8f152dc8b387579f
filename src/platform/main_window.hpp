#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <string>
#include <utility>

#include "core/result.hpp"
#include "shell/application_context.hpp"

namespace studio {

// The running main window, as seen from the GTK thread.
class MainWindow {
 public:
  virtual ~MainWindow() = default;

  // Runs `body` as the body of an async function in the page and hands back
  // the JSON text of what it returns (or the page's error).
  virtual void run_script(std::string body, std::function<void(Result<std::string>)> done) = 0;
  virtual void save_snapshot(std::filesystem::path png, std::function<void(Result<void>)> done) = 0;
  virtual std::pair<int, int> inner_size() const = 0;
  virtual std::string title() const = 0;
  virtual void close() = 0;
};

// Lets a test watch the window from outside; the product passes none.
struct WindowObserver {
  // Called on the GTK thread once the start document has finished loading.
  std::function<void(MainWindow&)> on_loaded;
};

// Opens the main window from the context, serves the embedded interface files,
// connects the bridge to the command dispatcher and runs the event loop until
// the window closes. The error tells why the window could not open.
Result<void> run_main_window(const ApplicationContext& context, const WindowObserver& observer = {});

// The content type of an interface file: by its extension, else by its first bytes.
std::string content_type_for(std::string_view path, std::span<const unsigned char> bytes);

}  // namespace studio
