/*
 * Turns a target system into an ordered list of checked script paths, and supplies the run ids,
 * progress figures and output classification that go with running them. The pipeline builder walks
 * the fixed step table and resolves each script below the scripts root, which is chosen again for
 * each lookup. Word tests on target names and output lines go through one lower-casing helper. The
 * counter behind the run ids is the only state that changes between calls.
 */
#include "install/install_pipeline.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/build_settings.hpp"
#include "core/text.hpp"

namespace studio {

namespace fs = std::filesystem;

namespace {

// A link whose target is missing counts as absent.
bool exists_following_links(const fs::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

std::uint64_t epoch_millis() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A negative count cast to unsigned would become a huge number, so it is cut to 0.
  return millis > 0 ? static_cast<std::uint64_t>(millis) : 0;
}

}  // namespace

std::string_view host_target_os() {
#if defined(__APPLE__)
  return kTargetMacos;
#elif defined(_WIN32)
  return kTargetWindows;
#else
  // Every system that is neither Apple's nor Windows is treated as Linux.
  return kTargetLinux;
#endif
}

fs::path scripts_root(const AppHandle& app) {
  const fs::path& development = build_settings().development_scripts_dir;
  if (!development.empty() && exists_following_links(development)) return development;
  fs::path shipped = app.resource_dir() / "scripts";
  // With an empty resource folder the joined path would be a plain "scripts", looked up in the
  // working directory; the check rules that out.
  if (!app.resource_dir().empty() && exists_following_links(shipped)) return shipped;
  return development;
}

Result<std::string> read_script_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::error_code(errno, std::generic_category()).message());
  std::ostringstream text;
  // For an empty file this insertion sets the fail state of `text`, which is not consulted; the
  // result is then simply an empty string.
  text << in.rdbuf();
  std::string bytes = text.str();
  if (!is_valid_utf8(bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

std::optional<fs::path> resolve_script_path(const AppHandle& app, std::string_view target,
                                            std::string_view script_id) {
  std::string_view extension = target == kTargetWindows ? "ps1" : "sh";
  fs::path path = scripts_root(app) / "install" / std::string(target) /
                  (std::string(script_id) + "." + std::string(extension));
  if (!exists_following_links(path)) return std::nullopt;
  return path;
}

std::string lowercase_for_ascii_match(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
      ++at;
      continue;
    }
    Utf8Char decoded = decode_utf8_char(text, at);
    // A byte that does not decode is copied as it is, and the step of one keeps the loop moving.
    if (decoded.length == 0) {
      out.push_back(text[at]);
      ++at;
      continue;
    }
    if (decoded.code == 0x212A) {
      out.push_back('k');
    } else if (decoded.code == 0x130) {
      out.push_back('i');
      append_utf8(out, 0x307);
    } else {
      out.append(text.substr(at, decoded.length));
    }
    at += decoded.length;
  }
  return out;
}

std::string normalize_target_os(const std::optional<std::string>& value) {
  if (!value) return std::string(kTargetMacos);
  std::string lower = lowercase_for_ascii_match(*value);
  // This test must come before the one for "win", because "darwin" contains it. "Windows 11" gives
  // "windows"; "Ubuntu" and an empty text give "linux".
  if (contains(lower, "darwin") || contains(lower, "mac")) return std::string(kTargetMacos);
  if (contains(lower, "win")) return std::string(kTargetWindows);
  return std::string(kTargetLinux);
}

std::span<const InstallStepDefinition> install_step_definitions() {
  // Constant data: runner threads may still read it while the program exits.
  static constexpr InstallStepDefinition steps[] = {
      {"Installation preparation", "init"},
      {"Environment check", "01_check_env"},
      {"Dependency installation", "02_install_deps"},
      {"Tarnwick core installation", "03_install_tarnwick"},
      {"Status verification", "04_verify_status"},
      {kRuntimePreparationStepName, "05_prepare_runtime"},
  };
  return steps;
}

Result<std::vector<InstallPipelineStep>> build_install_pipeline(const AppHandle& app, std::string_view target) {
  std::vector<InstallPipelineStep> steps;
  for (const auto& definition : install_step_definitions()) {
    auto path = resolve_script_path(app, target, definition.script_id);
    // One missing script fails the whole build, so a caller never gets a partial list.
    if (!path)
      return fail("missing install script for step '" + std::string(definition.name) + "' on target '" +
                  std::string(target) + "'");
    steps.push_back({std::string(definition.name), std::move(*path)});
  }
  return steps;
}

std::string next_install_run_id() {
  // The smallest value the next id may take; 0 until the first id is made.
  static std::atomic<std::uint64_t> next_free{0};
  const std::uint64_t now = epoch_millis();
  std::uint64_t floor = next_free.load();
  std::uint64_t id = 0;
  // With the clock at 1000 the first id is 1000 and next_free becomes 1001; a second call in the
  // same millisecond takes 1001. A failed exchange reloads `floor`, so the maximum is taken again.
  // Ids keep rising even when the clock is set back.
  do {
    id = std::max(now, floor);
  } while (!next_free.compare_exchange_weak(floor, id + 1));
  return "run-" + std::to_string(id);
}

std::uint8_t install_progress_base(std::size_t index, std::size_t total) {
  // Single precision, as the figures were first defined; halves away from zero.
  float value = std::round(static_cast<float>(index) / static_cast<float>(total) * 100.0f);
  // The range is checked before the cast, since converting an out-of-range float to an 8-bit
  // integer is undefined. Step 1 of 6 gives 16.67, rounded to 17; 0 of 0 is not a number and gives
  // 0.
  if (std::isnan(value) || value <= 0.0f) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<std::uint8_t>(value);
}

std::uint8_t install_progress_waiting(std::size_t index, std::size_t total) {
  return install_progress_base(index, total);
}

std::uint8_t install_progress_running(std::size_t index, std::size_t total) {
  // Index 1 of 6 gives 17 + 8 = 25. The sum is unsigned, so it cannot wrap at 8 bits, and the cap
  // keeps a running step below 100: index 19 of 20 gives 95 + 8 = 103, cut to 99.
  unsigned raised = std::min(255u, install_progress_base(index, total) + 8u);
  return static_cast<std::uint8_t>(std::min(raised, 99u));
}

std::uint8_t install_progress_success(std::size_t index, std::size_t total) {
  // Equals the waiting figure of the next step, so the bar does not jump between them; the last
  // step, index 5 of 6, reaches 100.
  return install_progress_base(index + 1, total);
}

bool is_already_installed_marker_line(std::string_view line) {
  // The marker needs its own test: its underscores keep it from matching "already installed"
  // below.
  if (contains(line, "TARNWICK_ALREADY_INSTALLED")) return true;
  if (contains(line, "Tarnwick is already installed on this system!")) return true;
  std::string lower = lowercase_for_ascii_match(line);
  return contains(lower, "tarnwick") && contains(lower, "already installed");
}

std::string_view install_log_tone(std::string_view stream, std::string_view line) {
  if (stream == "stderr") return "warn";
  std::string lower = lowercase_for_ascii_match(line);
  // The order decides lines with several words: "done, 1 error" is "warn" because failure words
  // come first, while "completed with warnings" is "success" because success words are tested
  // before warnings.
  if (contains(lower, "error") || contains(lower, "failed") || contains(lower, "exception")) return "warn";
  if (contains(lower, "success") || contains(lower, "done") || contains(lower, "completed")) return "success";
  if (contains(lower, "warning") || contains(lower, "warn")) return "warn";
  if (contains(lower, "http://") || contains(lower, "https://")) return "info";
  return "muted";
}

}  // namespace studio
