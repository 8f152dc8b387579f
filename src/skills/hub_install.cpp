#include "skills/hub_install.hpp"

#include <chrono>
#include <functional>
#include <vector>

#include "core/text.hpp"
#include "exec/local_command.hpp"
#include "exec/remote_command.hpp"
#include "exec/ssh_session.hpp"
#include "skills/hub_search.hpp"
#include "skills/runtime_skills.hpp"
#include "skills/skill_status.hpp"

namespace studio {

namespace {

constexpr auto kSessionTimeLimit = std::chrono::seconds(40);
constexpr std::string_view kInstalledMessage =
    "Skill installed on the selected instance. Start a new Tarnwick session if needed.";
constexpr std::string_view kNotListedMessage =
    "Install command completed. Start a new Tarnwick session to refresh the skill list if needed.";

using Attempt = std::function<Result<std::string>(std::vector<std::string>)>;

struct AttemptsFailed {
  std::string first_error;  // the only text ever shown
  bool retried = false;     // the runtime said the skill was there, and both retries failed too
};

// `skills install <slug>`; when the runtime has it already, `--force`, then `--update`.
std::expected<void, AttemptsFailed> run_install_attempts(const Attempt& attempt, const std::string& slug) {
  auto first = attempt({"skills", "install", slug});
  if (first) return {};
  if (!tarnwick_install_skill_error_is_already_present(first.error()))
    return std::unexpected(AttemptsFailed{std::move(first.error())});
  if (attempt({"skills", "install", slug, "--force"})) return {};
  if (attempt({"skills", "install", slug, "--update"})) return {};
  return std::unexpected(AttemptsFailed{std::move(first.error()), true});
}

}  // namespace

Result<InstallMorvaneSkillResponse> install_morvane_skill_impl(InstallMorvaneSkillRequest request) {
  std::string slug = trimmed(request.slug);
  if (slug.empty()) return fail("skill slug is required");
  // Slugs come from the hub; one that begins with "-" would reach the runtime's tool as an option.
  if (slug.starts_with('-')) return fail("skill slug must not begin with '-'");
  std::string display_name = slug;
  if (request.display_name && !is_blank(*request.display_name)) display_name = trimmed(*request.display_name);

  Result<RuntimeSkillList> listed = fail("");
  if (request.remote) {
    auto session = open_remote_ssh_session(*request.remote, kSessionTimeLimit);
    if (!session) return fail(std::move(session.error()));
    auto attempt = [&session](std::vector<std::string> args) {
      return run_remote_tarnwick_command_owned(*session, std::move(args));
    };
    auto done = run_install_attempts(attempt, slug);
    if (!done) return fail(std::move(done.error().first_error));
    // Read while the install's session is still open.
    listed = load_remote_installed_runtime_skills(*request.remote);
  } else {
    auto done = run_install_attempts(&run_tarnwick_command_owned, slug);
    // A skill the runtime keeps refusing as present counts when its folder is there.
    bool present_anyway = !done && done.error().retried && morvane_skill_dir_exists_on_local_disk(slug);
    if (!done && !present_anyway) return fail(std::move(done.error().first_error));
    listed = load_local_installed_runtime_skills();
  }

  bool installed = true;
  if (listed) {
    if (const RuntimeSkillEntry* entry = find_runtime_skill(*listed, slug, display_name)) {
      installed = derive_skill_status(*entry).installed;
    }
  }
  return InstallMorvaneSkillResponse{
      .slug = std::move(slug),
      .display_name = std::move(display_name),
      .installed = installed,
      .message = std::string(installed ? kInstalledMessage : kNotListedMessage),
  };
}

bool tarnwick_install_skill_error_is_already_present(std::string_view error) {
  std::string lower = ascii_lowercase(error);
  return lower.find("already exists") != std::string::npos || lower.find("already installed") != std::string::npos ||
         lower.find("exists at") != std::string::npos;
}

}  // namespace studio
