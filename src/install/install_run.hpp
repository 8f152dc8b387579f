#pragma once

// Install runs on this machine: the real run, which stages the six step
// scripts and runs them with /bin/bash while their output becomes events, and
// the simulated run, which plays the same events and touches nothing.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/streamed_process.hpp"
#include "install/install_pipeline.hpp"
#include "shell/app_handle.hpp"

namespace studio {

struct StartInstallRequest {
  std::optional<std::string> target_os;  // absent: "macos"
  std::optional<std::string> mode;       // "mock" in any letter case: the simulated run
  std::optional<std::string> script_id;  // accepted and ignored
};

template <>
struct RecordTraits<StartInstallRequest> {
  static constexpr std::string_view name = "StartInstallRequest";
  static constexpr auto fields = std::tuple{field("targetOs", &StartInstallRequest::target_os),
                                            field("mode", &StartInstallRequest::mode),
                                            field("scriptId", &StartInstallRequest::script_id)};
};

// The answer of both install commands.
struct StartInstallResponse {
  std::string run_id;
  std::string target_os;
  std::string mode;
  std::string script_path;  // always "pipeline"
};

template <>
struct RecordTraits<StartInstallResponse> {
  static constexpr std::string_view name = "StartInstallResponse";
  static constexpr auto fields = std::tuple{field("runId", &StartInstallResponse::run_id),
                                            field("targetOs", &StartInstallResponse::target_os),
                                            field("mode", &StartInstallResponse::mode),
                                            field("scriptPath", &StartInstallResponse::script_path)};
};

// The command "start_install": answers at once; the run reports through events.
// Errors: "real mode only supports host-matched target currently (host=<host>,
// target=<target>)", the missing-script text, or a runner thread that cannot start.
Result<StartInstallResponse> start_install(const AppHandlePtr& app, StartInstallRequest request);

// Starts the runner threads. The error is the system's reason a thread could not start.
Result<void> spawn_real_install(AppHandlePtr app, std::string run_id, std::string target,
                                std::vector<InstallPipelineStep> steps);
Result<void> spawn_mock_install(AppHandlePtr app, std::string run_id, std::string target);

// <temporary folder>/tarnwick-installer/<run id>/<script file name>, each
// 0755. The installer folder and the run's folder are owner-only (0700); the
// run's folder is new, and an installer folder that is a symbolic link or
// belongs to another user is refused. The steps come back pointing at the copies.
Result<std::vector<InstallPipelineStep>> stage_install_pipeline_scripts(std::string_view run_id,
                                                                        const std::vector<InstallPipelineStep>& steps);

struct InstallScriptOutcome {
  int exit_status = 0;            // always 0: any other status is an error
  bool already_installed = false;  // a reader saw the already-installed line

  bool operator==(const InstallScriptOutcome&) const = default;
};

// `/bin/bash <script>` in the script's folder, with the application's own
// environment; both output streams become "install:log" lines as they
// arrive. Errors: "failed to determine script directory for '<script>'",
// "failed to start install process: <reason>", "failed while waiting install
// process: <reason>", "install command exited with non-zero status (<code>)"
// (-1 after a signal).
Result<InstallScriptOutcome> run_install_script(const AppHandlePtr& app, std::string_view run_id,
                                                std::string_view target, const std::filesystem::path& script);

// One output stream of a step to its end: each line decoded (invalid UTF-8
// replaced) without its line end, empty ones dropped, already-installed lines
// setting the flag instead of being sent; a read failure is reported on
// "stderr" as "stream read error: <reason>". The pipe is closed at the end.
void read_stream_lines(AppHandle& app, std::string_view run_id, std::string_view stream,
                       std::atomic<bool>& already_installed, PipeReadEnd pipe);

}  // namespace studio
