/*
 * Carries out one request to install or remove a skill, locally or over SSH. The request is
 * normalised first, then the skill is looked up in the runtime's status, whatever it lacks is
 * installed where possible, and its enabled flag is written to the configuration. The status is
 * then loaded again to build the answer. Installing comes before enabling, so a failed
 * installation leaves the flag untouched. Both flag writers hold a configuration lock across their
 * read, change and write.
 */
#include "skills/apply_skill.hpp"

#include "config/config_lock.hpp"
#include "config/config_store.hpp"
#include "config/remote_config.hpp"
#include "core/shell_quote.hpp"
#include "core/text.hpp"
#include "exec/output_text.hpp"
#include "exec/remote_command.hpp"
#include "exec/ssh_session.hpp"
#include "skills/morvane_tool.hpp"
#include "skills/runtime_skills.hpp"
#include "skills/skill_dependencies.hpp"
#include "skills/skill_installer_module.hpp"
#include "skills/skill_status.hpp"

namespace studio {

namespace {

// Joins with "; ": {"a", "b"} gives "a; b", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) out += (out.empty() ? "" : "; ") + text;
  return out;
}

// Assigns only "enabled", so other members of the skill's entry stay. Callers check first that the
// document's root is an object.
void set_skill_enabled(json& document, const std::string& key, bool enabled) {
  json& entry = ensure_nested_object(ensure_nested_object(ensure_nested_object(document, "skills"), "entries"), key);
  entry["enabled"] = enabled;
}

// A skill switched off in the configuration that lacks nothing: enabling it is all "install" has to do.
bool is_switched_off_only(const RuntimeSkillEntry& entry) { return entry.disabled && entry.missing.empty(); }

// Install ids come from the caller or the runtime; one that begins with "-"
// would reach the installer or the hub tool as an option.
constexpr const char* kOptionLikeInstallId = "skill install id must not begin with '-'";

// A request after validate: id, name and key are not empty, action is exactly "install" or
// "remove", and install_id, when set, is neither blank nor begins with "-".
struct Validated {
  std::string id, name, key, action;
  std::optional<std::string> install_id;
};

// Checks run in order and the first failure is the one reported. For example, action " Install "
// becomes "install", and a skill key of blanks falls back to the trimmed name.
Result<Validated> validate(const ApplyTarnwickSkillRequest& request) {
  Validated v;
  v.id = trimmed(request.id);
  if (v.id.empty()) return fail("id is required");
  v.name = trimmed(request.name);
  if (v.name.empty()) return fail("name is required");
  v.action = ascii_lowercase(trim(request.action));
  if (v.action != "install" && v.action != "remove") return fail("action must be install or remove");
  v.key = request.skill_key ? trimmed(*request.skill_key) : std::string();
  if (v.key.empty()) v.key = v.name;
  if (request.install_id) {
    // A blank install id counts as absent, which lets the runtime's recommended installer apply
    // later.
    if (std::string id = trimmed(*request.install_id); !id.empty()) v.install_id = std::move(id);
  }
  // Tested after trimming, so " -x" is refused as well as "-x".
  if (v.install_id && v.install_id->starts_with('-')) return fail(kOptionLikeInstallId);
  return v;
}

// The installer to run: the request's, else the runtime's first; none when neither names one.
Result<std::optional<std::string>> chosen_install_id(const Validated& v, const RuntimeSkillEntry& entry) {
  const auto& id = v.install_id ? v.install_id : entry.recommended_install_id;
  // The request's id already passed this test in validate; here it covers the id recommended by
  // the runtime. Callers must tell apart three results: an error, success with no id, and success
  // with an id.
  if (id && id->starts_with('-')) return fail(kOptionLikeInstallId);
  return id;
}

Result<ApplyTarnwickSkillResponse> apply_local(AppHandle& app, const Validated& v) {
  auto skills = load_runtime_skills_status(false);
  if (!skills) return fail(std::move(skills.error()));
  // The entry points into the loaded status, so skills must stay alive for as long as entry is
  // used.
  const RuntimeSkillEntry* entry = find_runtime_skill(*skills, v.key, v.name);
  if (!entry) return fail("Skill '" + bounded_text(v.name) + "' not found in Tarnwick runtime.");

  bool executed = false;
  if (v.action == "remove") {
    if (auto written = update_tarnwick_skill_enabled(app, v.key, false); !written) return fail(written.error());
  } else {
    auto install_id = chosen_install_id(v, *entry);
    // An eligible or merely switched-off skill needs no installer, so this empty branch goes
    // straight to enabling. It stands ahead of the install id's error check, which means an
    // unusable recommended id does not stop such a skill from being switched on.
    if (entry->eligible || is_switched_off_only(*entry)) {
    } else if (!install_id) {
      return fail(std::move(install_id.error()));
    } else if (*install_id) {
      // A named installer takes precedence over the credentials test below. Without one, a skill
      // that lacks only credentials is enabled with nothing run, and the final message asks for
      // them.
      if (auto ran = run_tarnwick_skill_install_with_module(app, entry->name, **install_id); !ran)
        return fail(ran.error());
      executed = true;
    } else if (is_skill_waiting_for_credentials_only(entry->missing)) {
    } else {
      auto installed = auto_install_local_missing_skill_dependencies(entry->missing);
      if (!installed) return fail(std::move(installed.error()));
      // An empty list means that no dependency was installed, so the request fails with the
      // missing requirements, or with a general reason when the runtime lists none.
      if (installed->empty()) {
        std::string reason = entry->missing.empty() ? "this skill does not expose an automatic installer"
                                                    : "missing requirements: " + joined(entry->missing);
        return fail("Skill '" + bounded_text(entry->name) + "' cannot be auto-installed: " + bounded_text(reason) +
                    ".");
      }
      executed = true;
    }
    // Reached only once the installation step has succeeded or was not needed.
    if (auto written = update_tarnwick_skill_enabled(app, v.key, true); !written) return fail(written.error());
  }

  // The first status predates the installation and the flag change, so the answer is built from a
  // fresh one. The flag is already written here: an error from this point on does not mean that
  // nothing changed.
  auto after = load_runtime_skills_status(false);
  if (!after) return fail(std::move(after.error()));
  const RuntimeSkillEntry* now = find_runtime_skill(*after, v.key, v.name);
  // The change itself went through, so a skill that has dropped out of the status is answered as
  // "pending" and not as a failure.
  if (!now) {
    return ApplyTarnwickSkillResponse{.id = v.id,
                                      .name = v.name,
                                      .skill_key = v.key,
                                      .action = v.action,
                                      .status = "pending",
                                      .installed = false,
                                      .eligible = false,
                                      .disabled = true,
                                      .install_executed = executed,
                                      .recommended_install_id = std::nullopt,
                                      .message = "Skill state updated, but latest status could not be found."};
  }
  auto derived = derive_skill_status(*now);
  std::string message;
  // The order decides the wording: a removal is reported as such whatever the status says, and
  // missing credentials are mentioned before the skill can be called installed. With executed
  // true, nothing lacking and derived.installed true, the text is "Skill installed and enabled."
  if (v.action == "remove") message = "Skill disabled.";
  else if (is_skill_waiting_for_credentials_only(now->missing))
    message = "Skill enabled. Please provide credentials/configuration: " + bounded_text(joined(now->missing));
  else if (derived.installed) message = executed ? "Skill installed and enabled." : "Skill enabled.";
  else if (!now->missing.empty()) message = "Missing requirements: " + bounded_text(joined(now->missing));
  else message = "Skill is not ready yet.";
  return ApplyTarnwickSkillResponse{.id = v.id,
                                    .name = now->name,
                                    .skill_key = v.key,
                                    .action = v.action,
                                    .status = std::move(derived.status),
                                    .installed = derived.installed,
                                    .eligible = now->eligible,
                                    .disabled = now->disabled,
                                    .install_executed = executed,
                                    .recommended_install_id = now->recommended_install_id,
                                    .message = std::move(message)};
}

// Follows the same course as apply_local over the connection, but takes its final state from the
// remote status query instead of deriving it here.
Result<ApplyTarnwickSkillResponse> apply_remote(const RemoteTarnwickConnectionRequest& connection,
                                                const Validated& v) {
  auto skills = load_remote_runtime_skills_status(connection);
  if (!skills) return fail(std::move(skills.error()));
  const RuntimeSkillEntry* entry = find_runtime_skill(*skills, v.key, v.name);
  if (!entry) return fail("Skill '" + bounded_text(v.name) + "' not found in remote Tarnwick runtime.");
  const std::string entry_name = entry->name;

  bool executed = false;
  if (v.action == "remove") {
    if (auto written = update_remote_tarnwick_skill_enabled(connection, v.key, false); !written)
      return fail(written.error());
  } else {
    // An eligible or merely switched-off skill skips this block and keeps executed false. Inside
    // it, a skill that lacks only credentials and has no installer is refused before its flag is
    // written, whereas apply_local enables it.
    if (!entry->eligible && !is_switched_off_only(*entry)) {
      auto install_id = chosen_install_id(v, *entry);
      if (!install_id) return fail(std::move(install_id.error()));
      if (*install_id) {
        if (auto ran = run_remote_skill_install(connection, **install_id); !ran) return fail(ran.error());
      } else if (is_skill_waiting_for_credentials_only(entry->missing)) {
        return fail("Skill '" + bounded_text(entry_name) + "' cannot be auto-installed remotely.");
      } else {
        auto installed = auto_install_remote_missing_skill_dependencies(connection, entry->missing);
        if (!installed) return fail(std::move(installed.error()));
        if (installed->empty())
          return fail("Skill '" + bounded_text(entry_name) + "' cannot be auto-installed remotely.");
      }
      // Each path that installed nothing has returned by now, so this holds for both the named
      // installer and the dependency route.
      executed = true;
    }
    if (auto written = update_remote_tarnwick_skill_enabled(connection, v.key, true); !written)
      return fail(written.error());
  }

  // Asks about this one skill only, which is why the first status in the reply is taken as the
  // answer.
  LoadRemoteTarnwickSkillsStatusRequest status_request{connection, {{v.id, v.name, v.key}}, std::nullopt};
  auto status = load_tarnwick_remote_skills_status_impl(std::move(status_request));
  if (!status) return fail(std::move(status.error()));
  // The flag has already been written on the host when this error is returned.
  if (status->statuses.empty())
    return fail("Skill '" + bounded_text(entry_name) + "' latest status not found in remote Tarnwick runtime.");
  auto& item = status->statuses.front();
  std::string message;
  // When the skill is still not installed, the host's own message is preferred and the general
  // sentence is used only if there is none.
  if (v.action == "remove") message = "Skill disabled on remote host.";
  else if (!item.installed) message = item.message ? bounded_text(*item.message) : "Remote skill update completed.";
  else message = executed ? "Skill installed and enabled on remote host." : "Skill enabled on remote host.";
  return ApplyTarnwickSkillResponse{.id = v.id,
                                    .name = std::move(item.name),
                                    .skill_key = std::move(item.skill_key),
                                    .action = v.action,
                                    .status = std::move(item.status),
                                    .installed = item.installed,
                                    .eligible = item.eligible,
                                    .disabled = item.disabled,
                                    .install_executed = executed,
                                    .recommended_install_id = std::move(item.recommended_install_id),
                                    .message = std::move(message)};
}

}  // namespace

Result<ApplyTarnwickSkillResponse> apply_tarnwick_skill_impl(AppHandle& app, ApplyTarnwickSkillRequest request) {
  // Validation comes before any status is loaded or configuration touched, for both targets.
  auto validated = validate(request);
  if (!validated) return fail(std::move(validated.error()));
  if (request.remote) return apply_remote(*request.remote, *validated);
  return apply_local(app, *validated);
}

Result<void> update_tarnwick_skill_enabled(AppHandle& app, std::string_view skill_key, bool enabled) {
  // Trimmed again because this function can be called without validate; a blank key would
  // otherwise create an entry with no usable name.
  const std::string key = trimmed(skill_key);
  if (key.empty()) return fail("skill key is required");
  auto path = resolve_tarnwick_config_path(app);
  if (!path) return fail(std::move(path.error()));
  if (auto made = create_config_dir_all(*path); !made)
    return fail("failed to create config directory '" + config_path_text(path->parent_path()) + "': " + made.error());
  // Held until the write is done, so that saves of the same file take turns.
  ConfigChangeLock lock = lock_local_config_change(*path);
  // Read under the lock: a document loaded earlier could be out of date, and writing it back would
  // undo another save.
  auto document = load_existing_tarnwick_config(*path);
  if (!document) return fail(std::move(document.error()));
  // A root of another type, such as an array, cannot hold the "skills" member, so it is refused
  // and the file is left as it was.
  if (!document->is_object()) return fail("Tarnwick config root must be an object");
  set_skill_enabled(*document, key, enabled);
  auto text = config_document_text(*document);
  if (!text) return fail("failed to serialize Tarnwick config: " + text.error());
  if (auto written = write_tarnwick_config_file(*path, *text); !written) {
    // The store words its own failure; this command keeps its own wording.
    const std::string store_prefix = config_write_error_text(*path, "");
    std::string cause = written.error().starts_with(store_prefix) ? written.error().substr(store_prefix.size())
                                                                  : written.error();
    return fail("failed to write Tarnwick config '" + config_path_text(*path) + "': " + cause);
  }
  return {};
}

Result<void> update_remote_tarnwick_skill_enabled(const RemoteTarnwickConnectionRequest& connection,
                                                  std::string_view skill_key, bool enabled) {
  const std::string key = trimmed(skill_key);
  if (key.empty()) return fail("skill key is required");
  // Taken before the remote read and held until return, so the read, change and write form one
  // turn.
  ConfigChangeLock lock = lock_remote_config_change(connection);
  auto text = load_remote_tarnwick_config_json_from_connection(connection);
  if (!text) return fail(std::move(text.error()));
  // Stays an empty object when the host has no configuration. Enabling key "k" then writes
  // {"skills":{"entries":{"k":{"enabled":true}}}}.
  json document = json::object();
  if (*text) {
    auto parsed = parse_remote_tarnwick_config_text(**text);
    if (!parsed) return fail(std::move(parsed.error()));
    document = std::move(*parsed);
  }
  if (!document.is_object()) return fail("Tarnwick config root must be an object");
  set_skill_enabled(document, key, enabled);
  auto written_text = config_document_text(document);
  if (!written_text) return fail("failed to serialize remote config: " + written_text.error());
  auto written = write_remote_tarnwick_config_json(connection, *written_text);
  if (!written) return fail(std::move(written.error()));
  return {};
}

Result<void> run_remote_skill_install(const RemoteTarnwickConnectionRequest& connection, std::string_view spec) {
  // Comes before the session is opened, so a failed bootstrap is reported with its own text.
  if (auto ready = ensure_remote_morvane_cli_installed(connection); !ready) return fail(std::move(ready.error()));
  auto session = open_remote_ssh_session(connection, kSshCommandTimeout);
  if (!session) return fail(std::move(session.error()));
  // Quoting keeps the spec a single shell word but would not stop a leading "-" from being read as
  // an option; chosen_install_id rules that out before apply_remote calls this. The command looks
  // for the tool again in this session's own shell, and its absence gives exit status 1 with a
  // line on standard error.
  auto run = ssh_exec_capture(*session, "if command -v morvane >/dev/null 2>&1; then morvane install " +
                                            shell_single_quote(spec) +
                                            "; else echo 'morvane not found' >&2; exit 1; fi");
  // Covers a command that could not be run or captured; one that ran and failed is told by its
  // exit status below.
  if (!run) return fail(std::move(run.error()));
  if (run->exit_status == 0) return {};
  // Both streams are merged because the useful detail may be on either one. On success the output
  // is dropped.
  std::string output = merge_process_output_bytes(std::move(run->stdout_text), std::move(run->stderr_text));
  std::string text = "remote skill install failed (exit code: " + remote_exit_code_text(*run) + ")";
  return fail(with_detail(std::move(text), output));
}

}  // namespace studio
