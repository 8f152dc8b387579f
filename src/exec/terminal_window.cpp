#include "exec/terminal_window.hpp"

#include "exec/child_process.hpp"

namespace studio {

Result<void> try_open_terminal_for_oauth_login(std::string_view shell_line) {
  // The line travels as one argument: no quoting layer between it and the shell.
  ChildProcessSpec spec{.program = "x-terminal-emulator", .args = {"-e", "sh", "-c", std::string(shell_line)}};
  auto finished = run_child_process(spec);
  if (!finished) return fail("failed to open Terminal for OAuth login: " + finished.error());
  if (!finished->success())
    return fail("failed to open Terminal for OAuth login (exit code: " + exit_code_text(finished->exit_code) + ")");
  return {};
}

}  // namespace studio
