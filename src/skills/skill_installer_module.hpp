#pragma once

// Installing a skill on this machine with the runtime's own installer: node
// loads the runtime package's skills-install module through a short module
// of ours and calls its install function for one skill.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "shell/app_handle.hpp"

namespace studio {

// Our module, run by `node --input-type=module -e`. Its five values: the
// package root, the skill name, the install id, the workspace folder, and the
// configuration JSON, or "-" to read that JSON from standard input.
extern const std::string_view kSkillInstallerModule;

// The runtime package's folder for the resolved tool: the tool's own folder
// when it is the package's tarnwick.mjs (any case), else
// <prefix>/lib/node_modules/tarnwick beside its bin folder, canonical.
// Errors: the lookup's, "failed to derive tarnwick package root from binary
// path", "tarnwick dist directory not found under '<root>'".
Result<std::filesystem::path> resolve_tarnwick_package_root(const std::filesystem::path& tool);

// Runs the runtime's installer for the skill. The configuration (it holds
// keys and tokens) reaches node on its standard input, never in its
// arguments. Errors: the lookups', "failed to start skill installer module:
// <reason>", "skill installer module failed (exit code: <code>)[. <output>]",
// the JSON extraction's texts, "Install failed: <message>".
Result<void> run_tarnwick_skill_install_with_module(AppHandle& app, std::string_view skill_name,
                                                    std::string_view install_id);

}  // namespace studio
