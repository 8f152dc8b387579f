#pragma once

#include "platform/main_window.hpp"

namespace studio {

// Start-up: builds the application context on a thread with an 8 MiB stack,
// opens the main window and runs the event loop until the window closes.
// Every failure to start ends the process with one line on standard error and
// exit status 101.
int run(const WindowObserver& observer = {});

}  // namespace studio
