#pragma once

// The skill hub's command-line tool `morvane`: where it is on this machine
// (remembered while the file is there), running it with its own folder on
// the search path, and installing it through npm here or on a remote host.

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "exec/child_process.hpp"
#include "exec/remote_connection.hpp"

namespace studio {

// The first search folder holding `morvane`, canonical where it can be;
// cached. Error: "failed to locate local morvane binary. Morvane token auth is
// optional and only works when the morvane CLI is installed in a standard location."
Result<std::filesystem::path> resolve_local_morvane_binary_path();

// The tool run with these arguments (no shell, input closed), PATH the search
// folders and the tool's own folder. The exit status is the caller's to
// judge. Errors: the lookup's, "failed to run local Morvane binary '<path>': <reason>".
Result<RawProcessResult> run_local_morvane_output_owned(std::vector<std::string> args);

// True when this call installed the tool ("npm install -g morvane", npm
// itself first through the package manager when it is missing), false when
// it was there already.
Result<bool> ensure_local_morvane_cli_installed();

// The same on a remote host, over 40 s sessions: the system word first (no
// Windows), then `command -v morvane`, npm (installed when missing) and
// "npm install -g morvane".
Result<bool> ensure_remote_morvane_cli_installed(const RemoteTarnwickConnectionRequest& connection);

}  // namespace studio
