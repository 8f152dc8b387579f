#pragma once

// What every install run shares: where the shipped scripts are, the three
// target systems, the six pipeline steps, the run id, the progress figures
// and the line that tells that the runtime is already there.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "shell/app_handle.hpp"

namespace studio {

inline constexpr std::string_view kTargetMacos = "macos";
inline constexpr std::string_view kTargetLinux = "linux";
inline constexpr std::string_view kTargetWindows = "windows";

// The system this program runs on, as a target name. Local runs only install
// for it.
std::string_view host_target_os();

// The scripts folder: the development folder fixed at build time when
// anything is there (links followed), else `scripts` in the resource folder
// when that exists, else the development folder all the same, so that every
// lookup below it reports a missing script. Looked up anew on every call.
std::filesystem::path scripts_root(const AppHandle& app);

// The whole text of a shipped script, which must be valid UTF-8: it is sent
// to hosts inside shell lines. The error is the cause alone.
Result<std::string> read_script_text(const std::filesystem::path& path);

// <root>/install/<target>/<script id>.<ext>, "ps1" only for the exact target
// "windows", else "sh"; absent when nothing is there (links followed).
std::optional<std::filesystem::path> resolve_script_path(const AppHandle& app, std::string_view target,
                                                         std::string_view script_id);

// "macos" for an absent text; otherwise lower-cased: "darwin" or "mac" in it
// gives "macos", else "win" gives "windows", else "linux".
std::string normalize_target_os(const std::optional<std::string>& value);

// Lower-cased for tests against ASCII words: ASCII letters, the Kelvin sign
// (which lower-cases to "k") and the capital I with a dot (to "i" and a
// combining dot) change; every other character stays, since its lower case
// holds no ASCII letter either.
std::string lowercase_for_ascii_match(std::string_view text);

struct InstallPipelineStep {
  std::string name;                 // display name, sent in events
  std::filesystem::path script_path;

  bool operator==(const InstallPipelineStep&) const = default;
};

struct InstallStepDefinition {
  std::string_view name;
  std::string_view script_id;
};

// The six steps in order: init, 01_check_env, 02_install_deps,
// 03_install_tarnwick, 04_verify_status, 05_prepare_runtime.
std::span<const InstallStepDefinition> install_step_definitions();

// The name of the last step, which the runners report while they prepare an
// existing installation.
inline constexpr std::string_view kRuntimePreparationStepName = "Tarnwick runtime preparation";

// The six steps with their scripts. Error: "missing install script for step
// '<name>' on target '<target>'" for the first step without a script.
Result<std::vector<InstallPipelineStep>> build_install_pipeline(const AppHandle& app, std::string_view target);

// "run-<milliseconds since the epoch>" (0 before the epoch). Two runs of this
// process never share an id: a run requested in a millisecond already taken
// gets the next free one.
std::string next_install_run_id();

// Progress figures of a run of `total` steps.
std::uint8_t install_progress_base(std::size_t index, std::size_t total);
std::uint8_t install_progress_waiting(std::size_t index, std::size_t total);
std::uint8_t install_progress_running(std::size_t index, std::size_t total);  // also the error figure
std::uint8_t install_progress_success(std::size_t index, std::size_t total);

// Whether a script's output line (its line end removed) reports that the
// runtime is already installed.
bool is_already_installed_marker_line(std::string_view line);

// The tone of an output line: "warn", "success", "info" or "muted".
std::string_view install_log_tone(std::string_view stream, std::string_view line);

}  // namespace studio
