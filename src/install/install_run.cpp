/*
 * Answers an install request at once and carries out the run on a detached thread that reports
 * through events. start_install settles the target, the mode and the run id, then hands over to
 * the mock or the real runner. The real runner copies the scripts into a folder of their own, runs
 * them one after another and, once staging has worked, removes that folder before the last event.
 * For each script, reader threads turn the output into log events and share one atomic flag with
 * the thread that waits, which is how an already-installed line reaches the runner. When the first
 * step raises that flag, the run turns into a runtime preparation.
 */
#include "install/install_run.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

#include "core/channel.hpp"
#include "core/named_thread.hpp"
#include "core/text.hpp"
#include "install/install_events.hpp"
#include "install/runtime_prepare.hpp"

namespace studio {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kStepPause = 2s;
constexpr auto kMockWorkPause = 800ms;
// The limit of a single wait in run_install_script, not of the whole drain: a first notice after
// 2.9 s followed by a second wait of 3 s makes 5.9 s.
constexpr auto kDrainLimit = 3s;
constexpr std::string_view kInstallerFolderName = "tarnwick-installer";

// Values in these two categories are plain errno numbers here, so they get the same wording as the
// raw errno values reported below. Other categories number their errors in their own way and must
// supply their own text.
std::string error_code_text(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category())
    return os_error_text(error.value());
  return error.message();
}

std::string staging_error(std::string_view cause) { return "failed to create staging directory: " + std::string(cause); }

// The shared installer folder in the temporary folder: made owner-only, and
// trusted only when it is a real folder of ours.
Result<fs::path> installer_folder() {
  std::error_code error;
  fs::path temp = fs::temp_directory_path(error);
  if (error) return fail(staging_error(error_code_text(error)));
  fs::create_directories(temp, error);
  if (error) return fail(staging_error(error_code_text(error)));
  fs::path folder = temp / kInstallerFolderName;
  // Runs share this folder, so finding it there is no error. The mode counts only when mkdir makes
  // the folder; whatever was there before has to pass the checks below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(staging_error(os_error_text(errno)));
  struct stat info;
  // lstat describes a link itself. With stat the link would be followed and the S_ISLNK test below
  // could never be true.
  if (::lstat(folder.c_str(), &info) != 0) return fail(staging_error(os_error_text(errno)));
  if (S_ISLNK(info.st_mode)) return fail(staging_error("'" + folder.string() + "' is a symbolic link"));
  if (!S_ISDIR(info.st_mode)) return fail(staging_error("'" + folder.string() + "' is not a directory"));
  if (info.st_uid != ::geteuid()) return fail(staging_error("'" + folder.string() + "' belongs to another user"));
  return folder;
}

// The folder travels with the steps because the runner has to remove it on each way out after
// staging.
struct StagedPipeline {
  fs::path folder;
  std::vector<InstallPipelineStep> steps;
};

// The copies lie side by side under their file names alone, so the names within one pipeline must
// differ: with a/run.sh and b/run.sh the second copy would replace the first, and both steps would
// point at it.
Result<StagedPipeline> stage_scripts(std::string_view run_id, const std::vector<InstallPipelineStep>& steps) {
  auto root = installer_folder();
  if (!root) return fail(root.error());
  StagedPipeline staged;
  staged.folder = *root / std::string(run_id);
  // A folder of its own for each run: never one that is already there.
  if (::mkdir(staged.folder.c_str(), 0700) != 0) return fail(staging_error(os_error_text(errno)));
  for (const auto& step : steps) {
    fs::path file_name = step.script_path.filename();
    // A path that ends in a slash has an empty file name; the destination would then be the run's
    // folder itself.
    if (file_name.empty()) return fail("invalid script path: " + step.script_path.string());
    fs::path destination = staged.folder / file_name;
    std::error_code error;
    fs::copy_file(step.script_path, destination, fs::copy_options::overwrite_existing, error);
    if (error)
      return fail("failed to stage script '" + step.script_path.string() + "' to '" + destination.string() +
                  "': " + error_code_text(error));
    fs::permissions(destination, fs::perms(0755), error);
    if (error)
      return fail("failed to set permissions for staged script '" + destination.string() +
                  "': " + error_code_text(error));
    // Name and order stay as they were and only the path changes, since the runner numbers its
    // events by position in this list.
    staged.steps.push_back({step.name, destination});
  }
  return staged;
}

// Done before the run's last event, so that nothing is left behind by a
// program that stops once it has seen that event.
void remove_staging_folder(const fs::path& folder) {
  // A folder that cannot be removed does not change the result of the run.
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// A detached thread; the error is the system's reason.
template <class Body>
Result<void> start_detached(Body body) {
  // This try sees only a failure to start the thread. What the body throws would surface on the
  // new thread and end the program, so the bodies passed in below catch everything themselves.
  // They also own all they use, because nobody waits for a detached thread.
  try {
    std::thread(std::move(body)).detach();
    return {};
  } catch (const std::system_error& e) {
    return fail(error_code_text(e.code()));
  }
}

// Reports the end of one output stream on the channel, however the reader ends.
struct EndNotice {
  Sender<std::string> sender;
  std::string stream;
  // Sent while the reader's lambda is being left, so once a notice has arrived the join in
  // run_install_script has almost nothing left to wait for.
  ~EndNotice() { sender.send(stream); }
};

// The thread gets its own copies and shared owners, no references to the caller's locals: after a
// drain that timed out it can outlive run_install_script.
Result<std::thread> spawn_stream_reader_thread(const AppHandlePtr& app, std::string run_id, std::string stream,
                                               std::shared_ptr<std::atomic<bool>> flag, PipeReadEnd pipe,
                                               Sender<std::string> done) {
  // If the thread cannot start, the last owner of the pipe end goes away when this function
  // returns, which ends the reading side of that stream.
  auto shared_pipe = std::make_shared<PipeReadEnd>(std::move(pipe));
  try {
    return std::thread([app, run_id = std::move(run_id), stream = std::move(stream), flag, shared_pipe,
                        done = std::move(done)]() mutable {
      EndNotice notice{std::move(done), stream};
      try {
        read_stream_lines(*app, run_id, stream, *flag, std::move(*shared_pipe));
      } catch (...) {
      }
    });
  } catch (const std::system_error& e) {
    return fail(error_code_text(e.code()));
  }
}

// Each step passes through waiting, running and success and takes 2 s + 0.8 s, so a run of six
// steps would last about 17 s.
void run_mock_install(AppHandle& app, const std::string& run_id, const std::string& target) {
  emit_install_started(app, run_id, target, "mock", "mock://install/" + target + "/pipeline");
  const auto definitions = install_step_definitions();
  const std::size_t total = definitions.size();
  for (std::size_t i = 0; i < total; ++i) {
    const std::string_view name = definitions[i].name;
    emit_step_state(app, run_id, i, total, name, "waiting", install_progress_waiting(i, total));
    emit_log_line(app, run_id, "stdout", preparing_step_line(i, total));
    std::this_thread::sleep_for(kStepPause);
    emit_step_state(app, run_id, i, total, name, "running", install_progress_running(i, total));
    emit_log_line(app, run_id, "stdout", step_started_line(name));
    std::this_thread::sleep_for(kMockWorkPause);
    emit_log_line(app, run_id, "stdout", step_completed_line(name));
    emit_step_state(app, run_id, i, total, name, "success", install_progress_success(i, total));
  }
  emit_install_done(app, run_id, true, 0);
}

// The first script found the runtime in place: prepare it instead of running the rest.
void finish_existing_installation(AppHandle& app, const std::string& run_id, std::size_t total,
                                  const fs::path& staging_folder) {
  // Called only from inside the loop over the steps, so total is at least 1 and this cannot wrap
  // around. The preparation takes the place of the last step: with six steps it reports as index
  // 5, and the steps between get no events.
  const std::size_t last = total - 1;
  emit_log_line(app, run_id, "system",
                "[installer] Existing Tarnwick installation detected. Remaining steps were skipped.");
  emit_log_line(app, run_id, "system", kPreparingRuntimeLine);
  // Kept because the error event below repeats it: a failed preparation stays at the progress it
  // had reached.
  const std::uint8_t running = install_progress_running(last, total);
  emit_step_state(app, run_id, last, total, kRuntimePreparationStepName, "running", running);
  auto ready = ensure_tarnwick_runtime_ready(true);
  if (ready) {
    emit_log_line(app, run_id, "system", kRuntimeReadyLine);
    emit_step_state(app, run_id, last, total, kRuntimePreparationStepName, "success", 100);
    remove_staging_folder(staging_folder);
    emit_install_done(app, run_id, true, 0);
  } else {
    emit_log_line(app, run_id, "stderr", runtime_not_ready_line(ready.error()));
    emit_step_state(app, run_id, last, total, kRuntimePreparationStepName, "error", running);
    emit_install_error(app, run_id, ready.error());
    remove_staging_folder(staging_folder);
    emit_install_done(app, run_id, false, 0);
  }
}

// Runs the steps in order and stops at the first failure. Staging comes before the started event,
// so a run that cannot be staged sends an error and a done event without ever having started.
void run_real_install(const AppHandlePtr& app, const std::string& run_id, const std::string& target,
                      const std::vector<InstallPipelineStep>& steps) {
  auto staged = stage_scripts(run_id, steps);
  if (!staged) {
    emit_install_error(*app, run_id, staged.error());
    emit_install_done(*app, run_id, false, 1);
    return;
  }
  emit_install_started(*app, run_id, target, "real", "pipeline");
  const std::size_t total = staged->steps.size();
  for (std::size_t i = 0; i < total; ++i) {
    const auto& step = staged->steps[i];
    emit_step_state(*app, run_id, i, total, step.name, "waiting", install_progress_waiting(i, total));
    emit_log_line(*app, run_id, "stdout", preparing_step_line(i, total));
    std::this_thread::sleep_for(kStepPause);
    const std::uint8_t running = install_progress_running(i, total);
    emit_step_state(*app, run_id, i, total, step.name, "running", running);
    emit_log_line(*app, run_id, "stdout", step_started_line(step.name));
    auto outcome = run_install_script(app, run_id, target, step.script_path);
    if (!outcome) {
      emit_step_state(*app, run_id, i, total, step.name, "error", running);
      emit_install_error(*app, run_id, outcome.error());
      remove_staging_folder(staged->folder);
      emit_install_done(*app, run_id, false, 1);
      return;
    }
    // Only the first step can cut the run short. A later step that finds its work already there
    // still counts as a success and merely goes without the completed line.
    if (i == 0 && outcome->already_installed) {
      finish_existing_installation(*app, run_id, total, staged->folder);
      return;
    }
    if (!outcome->already_installed) emit_log_line(*app, run_id, "stdout", step_completed_line(step.name));
    emit_step_state(*app, run_id, i, total, step.name, "success", install_progress_success(i, total));
  }
  remove_staging_folder(staged->folder);
  emit_install_done(*app, run_id, true, 0);
}

}  // namespace

// Hands back the steps alone and leaves the staged folder on disk; it is the parent folder of the
// script paths returned.
Result<std::vector<InstallPipelineStep>> stage_install_pipeline_scripts(std::string_view run_id,
                                                                        const std::vector<InstallPipelineStep>& steps) {
  auto staged = stage_scripts(run_id, steps);
  if (!staged) return fail(staged.error());
  return std::move(staged->steps);
}

void read_stream_lines(AppHandle& app, std::string_view run_id, std::string_view stream,
                       std::atomic<bool>& already_installed, PipeReadEnd pipe) {
  PipeLineReader reader(pipe.fd());
  for (;;) {
    auto next = reader.next_line();
    if (!next) {
      emit_log_line(app, run_id, "stderr", "stream read error: " + next.error());
      break;
    }
    // The reader has three answers: an error, no value at the end of the stream, or a line. A
    // blank line is a value, so it does not end the loop.
    if (!*next) break;
    // Line ends are cut after decoding: "ok\r\n" becomes "ok", and a bare "\r\n" becomes empty and
    // is dropped. A carriage return inside the line stays.
    std::string line = decode_utf8_lossy(std::move(**next));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) continue;
    if (is_already_installed_marker_line(line)) {
      // Both readers of a script may set this and neither clears it, so it does not matter which
      // stream carries the line or which thread comes first.
      already_installed.store(true);
      continue;
    }
    emit_log_line(app, run_id, stream, line);
  }
  pipe.close();
}

// The readers must be running before the wait begins: a script that fills a pipe nobody empties
// would block and never exit.
Result<InstallScriptOutcome> run_install_script(const AppHandlePtr& app, std::string_view run_id,
                                                std::string_view /*target*/, const fs::path& script) {
  // A bare name such as "run.sh" has no parent and is refused, while "/run.sh" has the parent "/"
  // and passes.
  const fs::path folder = script.parent_path();
  if (folder.empty()) return fail("failed to determine script directory for '" + script.string() + "'");
  auto process = start_streamed_process({.program = "/bin/bash", .args = {script.string()}, .working_dir = folder});
  if (!process) return fail("failed to start install process: " + process.error());

  // Shared rather than local, because a detached reader may still set it after this function has
  // returned.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto [done, finished] = make_channel<std::string>();
  std::vector<std::thread> readers;
  for (auto* pipe : {&process->stdout_pipe, &process->stderr_pipe}) {
    std::string stream = pipe == &process->stdout_pipe ? "stdout" : "stderr";
    auto reader = spawn_stream_reader_thread(app, std::string(run_id), stream, flag, std::move(*pipe), done);
    // A stream nobody reads is closed, so the script is not left writing into a full pipe.
    if (reader) readers.push_back(std::move(*reader));
  }

  // The result is looked at only after the drain, so the script's last lines can go out before a
  // failure is reported.
  auto waited = wait_streamed_process(process->pid);
  bool drained = true;
  // One notice is due from each reader that started, not from each stream. The wait is limited
  // because a background process left by the script can hold the pipes open long after bash has
  // exited.
  for (std::size_t reported = 0; reported < readers.size(); ++reported) {
    if (!finished.receive_for(kDrainLimit)) {
      emit_log_line(*app, run_id, "system", "[installer] Stream drain timed out after process exit; continuing.");
      drained = false;
      break;
    }
  }
  // After a timeout all readers are detached, even one that has finished, since destroying a
  // thread that is neither joined nor detached ends the program.
  for (auto& reader : readers) {
    if (drained) reader.join();
    else reader.detach();
  }
  if (!waited) return fail("failed while waiting install process: " + waited.error());

  const std::optional<int>& exit_code = *waited;
  // An empty optional does not equal 0, so a script ended by a signal falls through to the error
  // below and is shown as -1. The flag is read after the drain, when readers that finished have
  // stored what they saw.
  if (exit_code == 0) return InstallScriptOutcome{0, flag->load()};
  return fail("install command exited with non-zero status (" + std::to_string(exit_code.value_or(-1)) + ")");
}

Result<void> spawn_real_install(AppHandlePtr app, std::string run_id, std::string target,
                                std::vector<InstallPipelineStep> steps) {
  return start_detached([app = std::move(app), run_id = std::move(run_id), target = std::move(target),
                         steps = std::move(steps)] {
    try {
      run_real_install(app, run_id, target, steps);
    } catch (...) {
    }
  });
}

Result<void> spawn_mock_install(AppHandlePtr app, std::string run_id, std::string target) {
  return start_detached([app = std::move(app), run_id = std::move(run_id), target = std::move(target)] {
    try {
      run_mock_install(*app, run_id, target);
    } catch (...) {
    }
  });
}

// What can be checked beforehand becomes the error of the command itself; later failures can only
// be told through events.
Result<StartInstallResponse> start_install(const AppHandlePtr& app, StartInstallRequest request) {
  std::string target = normalize_target_os(request.target_os);
  // Any other mode, or none, means the real run.
  const bool mock = request.mode && lowercase_for_ascii_match(*request.mode) == "mock";
  std::string mode = mock ? "mock" : "real";
  std::string run_id = next_install_run_id();
  if (!mock) {
    // Only the real run is tied to the host. The mock run executes nothing, so it can play any
    // target.
    const std::string_view host = host_target_os();
    if (target != host)
      return fail("real mode only supports host-matched target currently (host=" + std::string(host) +
                  ", target=" + target + ")");
    auto steps = build_install_pipeline(*app, target);
    if (!steps) return fail(steps.error());
    // run_id and target are copied into the runner because the response below still needs them.
    if (auto started = spawn_real_install(app, run_id, target, std::move(*steps)); !started)
      return fail("failed to start install runner thread: " + started.error());
  } else {
    if (auto started = spawn_mock_install(app, run_id, target); !started)
      return fail("failed to start install runner thread: " + started.error());
  }
  return StartInstallResponse{std::move(run_id), std::move(target), std::move(mode), "pipeline"};
}

}  // namespace studio
