/*
 * Builds the payload of each install event from the caller's arguments and sends it through the
 * app handle under the event's name, and words the runners' own log lines. No state is kept here,
 * so the order of events is entirely the order in which a runner calls these helpers.
 */
#include "install/install_events.hpp"

#include "install/install_pipeline.hpp"

namespace studio {

void emit_log_line(AppHandle& app, std::string_view run_id, std::string_view stream, std::string_view line) {
  // The tone is worked out here rather than passed in, so a line gets the same tone from any
  // runner: "done" on stdout is "success", on stderr "warn".
  app.emit_record(kInstallLogEvent, InstallLogEventPayload{std::string(run_id), std::string(stream),
                                                           std::string(line),
                                                           std::string(install_log_tone(stream, line))});
}

void emit_step_state(AppHandle& app, std::string_view run_id, std::uint64_t step_index, std::uint64_t step_total,
                     std::string_view step_name, std::string_view status, std::uint8_t progress) {
  app.emit_record(kInstallStepEvent, InstallStepEventPayload{std::string(run_id), step_index, step_total,
                                                             std::string(step_name), std::string(status), progress});
}

void emit_install_started(AppHandle& app, std::string_view run_id, std::string_view target_os, std::string_view mode,
                          std::string_view script_path) {
  app.emit_record(kInstallStartedEvent, InstallStartedEventPayload{std::string(run_id), std::string(target_os),
                                                                   std::string(mode), std::string(script_path)});
}

void emit_install_error(AppHandle& app, std::string_view run_id, std::string_view message) {
  // Sends the message only; the run's outcome and exit code travel in the separate done event.
  app.emit_record(kInstallErrorEvent, InstallErrorEventPayload{std::string(run_id), std::string(message)});
}

void emit_install_done(AppHandle& app, std::string_view run_id, bool success, std::optional<std::int32_t> exit_code) {
  app.emit_record(kInstallDoneEvent, InstallDoneEventPayload{std::string(run_id), success, exit_code});
}

std::string preparing_step_line(std::size_t index, std::size_t total) {
  // The index counts from zero and the text from one: index 0 of 6 reads "step 1/6".
  return "[installer] Preparing step " + std::to_string(index + 1) + "/" + std::to_string(total) + "...";
}

std::string step_started_line(std::string_view name) { return "[installer] " + std::string(name) + "..."; }

std::string step_completed_line(std::string_view name) {
  return "[installer] " + std::string(name) + " completed.";
}

std::string runtime_not_ready_line(std::string_view error) {
  return "[installer] Tarnwick was installed, but gateway auto-start is not ready yet: " + std::string(error);
}

}  // namespace studio
