/*
 * Runs the local tarnwick binary or a shell line and turns the outcome into one text. Both ways
 * fill a ChildProcessSpec, add a PATH override when one can be built, and go through
 * run_child_process. The command runners then merge the two output streams, returning them on exit
 * code 0 and otherwise as part of an error.
 */
#include "exec/local_command.hpp"

#include "core/shell_quote.hpp"
#include "core/text.hpp"
#include "exec/output_text.hpp"
#include "exec/tool_lookup.hpp"

namespace studio {

namespace {

// With "shell command", 127 and "x" this gives "shell command failed (exit code: 127). x"; empty
// output ends the text after the bracket.
std::string failure_text(std::string_view what, const std::optional<int>& exit_code, std::string_view output) {
  std::string text = std::string(what) + " failed (exit code: " + exit_code_text(exit_code) + ")";
  if (!output.empty()) text.append(". ").append(output);
  return text;
}

// For error texts only: nothing is quoted, so {"a b", "c"} becomes "a b c" and cannot be split
// back.
std::string joined_with_spaces(const std::vector<std::string>& args) {
  std::string joined;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += args[i];
  }
  return joined;
}

}  // namespace

Result<RawProcessResult> run_local_tarnwick_output_owned(std::vector<std::string> args) {
  auto tool = resolve_local_tarnwick_binary_path();
  if (!tool) return fail(tool.error());
  ChildProcessSpec spec{.program = tool->native(), .args = std::move(args)};
  if (auto path = build_local_tarnwick_path_env()) spec.env.emplace_back("PATH", *path);
  auto result = run_child_process(spec);
  if (!result) return fail("failed to run local Tarnwick binary '" + tool->native() + "': " + result.error());
  return result;
}

Result<std::string> run_tarnwick_command_shortened(std::vector<std::string> args, FailureShortener shorten) {
  // Composed first, because args is moved away on the next line.
  std::string command = "tarnwick " + joined_with_spaces(args);
  auto raw = run_local_tarnwick_output_owned(std::move(args));
  if (!raw) return fail(shorten ? shorten(raw.error()) : std::move(raw.error()));
  const std::string out = clean_tarnwick_output_text(decode_utf8_lossy(std::move(raw->stdout_bytes)));
  const std::string err = clean_tarnwick_output_text(decode_utf8_lossy(std::move(raw->stderr_bytes)));
  std::string output = merge_command_output(out, err);
  if (raw->success()) return output;
  // The shortener sees the full text and the bound is applied to its result. Without one, command
  // and output are bounded separately, so the exit code between them is kept.
  if (shorten) return fail(bounded_text(shorten(failure_text(command, raw->exit_code, output))));
  return fail(failure_text(bounded_text(command), raw->exit_code, bounded_text(output)));
}

Result<std::string> run_tarnwick_command_owned(std::vector<std::string> args) {
  return run_tarnwick_command_shortened(std::move(args), nullptr);
}

Result<std::string> run_tarnwick_command(const std::vector<std::string>& args) {
  return run_tarnwick_command_owned(args);
}

// Only builds the line, quoting each word by itself; an unresolved binary is an error here
// already.
Result<std::string> build_local_tarnwick_shell_command(const std::vector<std::string>& args) {
  auto tool = resolve_local_tarnwick_binary_path();
  if (!tool) return fail(tool.error());
  std::string line = shell_single_quote(tool->native());
  for (const auto& arg : args) line += " " + shell_single_quote(arg);
  return line;
}

Result<std::string> run_local_shell_command(std::string_view line) {
  // "sh" has no slash, so it is looked up on the PATH set below, or on the inherited one. -l makes
  // it a login shell, whose profile files may change PATH again.
  ChildProcessSpec spec{.program = "sh", .args = {"-lc", with_local_search_path(line)}};
  auto path = join_search_path(local_tarnwick_search_dirs());
  if (path) spec.env.emplace_back("PATH", *path);
  auto raw = run_child_process(spec);
  if (!raw) return fail("failed to run shell command '" + bounded_text(line) + "': " + raw.error());
  std::string output = merge_process_output_bytes(std::move(raw->stdout_bytes), std::move(raw->stderr_bytes));
  if (raw->success()) return output;
  return fail(failure_text("shell command", raw->exit_code, bounded_text(output)));
}

}  // namespace studio
