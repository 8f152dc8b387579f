#pragma once

// The five events of an install run and the helpers every runner sends them
// with. The interface drops events whose runId is not the run it started.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/record.hpp"
#include "shell/app_handle.hpp"

namespace studio {

inline constexpr std::string_view kInstallStartedEvent = "install:started";
inline constexpr std::string_view kInstallStepEvent = "install:step";
inline constexpr std::string_view kInstallLogEvent = "install:log";
inline constexpr std::string_view kInstallErrorEvent = "install:error";
inline constexpr std::string_view kInstallDoneEvent = "install:done";

struct InstallStartedEventPayload {
  std::string run_id;
  std::string target_os;
  std::string mode;         // "real" or "mock"
  std::string script_path;  // "pipeline", the simulated run's mock address, or the remote staging folder
};

struct InstallStepEventPayload {
  std::string run_id;
  std::uint64_t step_index = 0;
  std::uint64_t step_total = 0;
  std::string step_name;
  std::string status;  // "waiting", "running", "success" or "error"
  std::uint8_t progress = 0;
};

struct InstallLogEventPayload {
  std::string run_id;
  std::string stream;  // "stdout", "stderr" or "system"
  std::string line;
  std::string tone;  // "warn", "success", "info" or "muted"
};

struct InstallErrorEventPayload {
  std::string run_id;
  std::string message;
};

struct InstallDoneEventPayload {
  std::string run_id;
  bool success = false;
  std::optional<std::int32_t> exit_code;
};

template <>
struct RecordTraits<InstallStartedEventPayload> {
  static constexpr std::string_view name = "InstallStartedEventPayload";
  static constexpr auto fields = std::tuple{field("runId", &InstallStartedEventPayload::run_id),
                                            field("targetOs", &InstallStartedEventPayload::target_os),
                                            field("mode", &InstallStartedEventPayload::mode),
                                            field("scriptPath", &InstallStartedEventPayload::script_path)};
};

template <>
struct RecordTraits<InstallStepEventPayload> {
  static constexpr std::string_view name = "InstallStepEventPayload";
  static constexpr auto fields = std::tuple{field("runId", &InstallStepEventPayload::run_id),
                                            field("stepIndex", &InstallStepEventPayload::step_index),
                                            field("stepTotal", &InstallStepEventPayload::step_total),
                                            field("stepName", &InstallStepEventPayload::step_name),
                                            field("status", &InstallStepEventPayload::status),
                                            field("progress", &InstallStepEventPayload::progress)};
};

template <>
struct RecordTraits<InstallLogEventPayload> {
  static constexpr std::string_view name = "InstallLogEventPayload";
  static constexpr auto fields = std::tuple{field("runId", &InstallLogEventPayload::run_id),
                                            field("stream", &InstallLogEventPayload::stream),
                                            field("line", &InstallLogEventPayload::line),
                                            field("tone", &InstallLogEventPayload::tone)};
};

template <>
struct RecordTraits<InstallErrorEventPayload> {
  static constexpr std::string_view name = "InstallErrorEventPayload";
  static constexpr auto fields = std::tuple{field("runId", &InstallErrorEventPayload::run_id),
                                            field("message", &InstallErrorEventPayload::message)};
};

template <>
struct RecordTraits<InstallDoneEventPayload> {
  static constexpr std::string_view name = "InstallDoneEventPayload";
  static constexpr auto fields = std::tuple{field("runId", &InstallDoneEventPayload::run_id),
                                            field("success", &InstallDoneEventPayload::success),
                                            field("exitCode", &InstallDoneEventPayload::exit_code)};
};

// "install:log" with the line's tone. Safe to call from several threads.
void emit_log_line(AppHandle& app, std::string_view run_id, std::string_view stream, std::string_view line);

// "install:step".
void emit_step_state(AppHandle& app, std::string_view run_id, std::uint64_t step_index, std::uint64_t step_total,
                     std::string_view step_name, std::string_view status, std::uint8_t progress);

void emit_install_started(AppHandle& app, std::string_view run_id, std::string_view target_os, std::string_view mode,
                          std::string_view script_path);
void emit_install_error(AppHandle& app, std::string_view run_id, std::string_view message);
void emit_install_done(AppHandle& app, std::string_view run_id, bool success, std::optional<std::int32_t> exit_code);

// The runners' own lines, shared by the local and the remote runner.
std::string preparing_step_line(std::size_t index, std::size_t total);  // "[installer] Preparing step 2/6..."
std::string step_started_line(std::string_view name);                  // "[installer] <name>..."
std::string step_completed_line(std::string_view name);                // "[installer] <name> completed."
inline constexpr std::string_view kPreparingRuntimeLine = "[installer] Preparing Tarnwick runtime prerequisites...";
inline constexpr std::string_view kRuntimeReadyLine = "[installer] Tarnwick runtime is ready.";
// "[installer] Tarnwick was installed, but gateway auto-start is not ready yet: <error>"
std::string runtime_not_ready_line(std::string_view error);

}  // namespace studio
