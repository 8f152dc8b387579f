#pragma once

// Running the runtime's tool and shell lines on the local machine.

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "exec/child_process.hpp"

namespace studio {

// The resolved `tarnwick` started directly (no shell) with these arguments,
// PATH from build_local_tarnwick_path_env, standard input closed; the raw
// result once it has ended. Errors: the lookup's text, or
// "failed to run local Tarnwick binary '<path>': <reason>".
Result<RawProcessResult> run_local_tarnwick_output_owned(std::vector<std::string> args);

// The tool's cleaned output: standard output then standard error, each
// cleaned, the empty ones left out. A failing exit gives
// "tarnwick <args> failed (exit code: <code>). <output>" ("unknown" after a
// signal; without ". <output>" when there is none), command and output bounded.
Result<std::string> run_tarnwick_command_owned(std::vector<std::string> args);
Result<std::string> run_tarnwick_command(const std::vector<std::string>& args);

// Picks what a user should read out of a failing run's whole text.
using FailureShortener = std::string (*)(std::string_view);

// The same, with every error text put through `shorten`; a failing exit's
// text whole, and bounded only after, so that a line deep inside a long
// output can still be the answer.
Result<std::string> run_tarnwick_command_shortened(std::vector<std::string> args, FailureShortener shorten);

// One shell line that runs the resolved tool with these arguments, every word
// single-quoted: for a Terminal window or a pseudo-terminal wrapper.
Result<std::string> build_local_tarnwick_shell_command(const std::vector<std::string>& args);

// `sh -lc LINE` with the search folders as PATH; the caller quotes inside the
// line. Output: both streams decoded, trimmed, the empty ones left out,
// standard output first. Errors: "failed to run shell command '<line>': <reason>",
// "shell command failed (exit code: <code>). <output>".
Result<std::string> run_local_shell_command(std::string_view line);

}  // namespace studio
