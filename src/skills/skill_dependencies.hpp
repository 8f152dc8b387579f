#pragma once

// Installing the command-line tools a skill lacks ("bins: jq, rg") through
// whichever package manager the machine has, locally or on a remote host,
// and checking afterwards that each tool is really there.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "exec/remote_connection.hpp"

namespace studio {

// The tool names of the `bins` and `anyBins` requirements, in first-seen
// order, each once (ASCII case ignored), as first written.
std::vector<std::string> parse_missing_bin_names(const std::vector<std::string>& missing);

// One POSIX shell line that installs a well-known tool with the first of
// brew, apt-get, dnf, yum, pacman and apk that is present (the latter through
// `sudo -n` where sudo exists); none for a name outside the short list.
std::optional<std::string> resolve_unix_dependency_install_command(std::string_view tool);

// The tools this call installed on this machine (possibly none). Errors: the
// failing install line's text, "missing requirements: bins: <names>" for
// tools still absent afterwards.
Result<std::vector<std::string>> auto_install_local_missing_skill_dependencies(const std::vector<std::string>& missing);

// The same on a remote host, one SSH session (40 s) per tool. Errors: the
// session's and the capture's texts, "remote dependency install failed for
// '<name>'[. <output>]", "missing requirements: bins: <names>".
Result<std::vector<std::string>> auto_install_remote_missing_skill_dependencies(
    const RemoteTarnwickConnectionRequest& connection, const std::vector<std::string>& missing);

}  // namespace studio
