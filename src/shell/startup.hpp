#pragma once

#include "platform/main_window.hpp"

namespace studio {

// Start-up: builds the application context on a thread with an 8 MiB stack,
// opens the main window and runs the event loop until the window closes.
// Every failure to start ends the process with one line on standard error and
// exit status 101.
int run(const WindowObserver& observer = {});

// The end of a program that links the back end, before its static objects
// go: the shared pool takes no more jobs, the SSH connections of running jobs
// are dropped so that those jobs end at once, and the running jobs are waited
// for. The window leaves without tearing anything down and needs none of it.
void end_background_work();

}  // namespace studio
