/*
 * Builds the application context on a separate large-stack thread, joins it, then runs the main
 * window on the calling thread. Both the normal end and a fatal start-up error leave through
 * _Exit, which skips static destructors and exit handlers. A program that does unwind its statics
 * calls end_background_work first.
 */
#include "shell/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "core/named_thread.hpp"
#include "exec/ssh_session.hpp"
#include "shell/application_context.hpp"
#include "shell/blocking_pool.hpp"

namespace studio {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace

void end_background_work() {
  // Connections go first, since shut_down waits for running jobs and one blocked on a remote host
  // would delay it.
  abandon_ssh_connections();
  BlockingPool::shared().shut_down();
}

int run(const WindowObserver& observer) {
  std::optional<Result<ApplicationContext>> built;
  auto thread = NamedThread::start(
      "build-app-context",
      [&built] {
        try {
          // Written through a reference to the caller's local, so it may be read only after join.
          built = build_application_context();
        } catch (const std::exception& e) {
          built = fail(std::string(e.what()));
        } catch (...) {
          built = fail(std::string("unknown fault"));
        }
      },
      kContextStack);
  if (!thread) fatal("unable to create thread with 8MiB stack: " + thread.error());
  thread->join();
  const Result<ApplicationContext>& context = *built;  // the thread always leaves a result
  if (!context) fatal("the generated application context failed during its creation: " + context.error());

  if (auto ran = run_main_window(*context, observer); !ran) fatal("error while running the application: " + ran.error());
  // Pool workers and background runs may still be busy: leave without tearing
  // down shared state under them.
  std::fflush(stdout);
  // _Exit need not flush stdio buffers, hence the explicit flushes.
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace studio
