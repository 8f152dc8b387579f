/*
 * Turns the JSON printed by the tarnwick skills commands into one list of entries, from this
 * machine or over SSH. Two parsers cover the two document shapes: `list` gives full objects, while
 * `check` gives groups of names that are folded into one entry per name. The loaders run a
 * command, cut the JSON out of its output and pass it to the parser for that command, with the
 * other command as a fallback in the remote and installed-skills loaders. Malformed parts are
 * skipped instead of failing the whole list. For the local installed list, workspace folders are
 * added last, so they fill gaps and don't replace reported entries.
 */
#include "skills/runtime_skills.hpp"

#include <filesystem>
#include <map>

#include "config/config_store.hpp"
#include "core/text.hpp"
#include "exec/local_command.hpp"
#include "exec/output_json.hpp"
#include "exec/remote_command.hpp"
#include "exec/ssh_session.hpp"
#include "install/runtime_prepare.hpp"

namespace studio {

namespace {

// The order here is the order of the labels in `missing`, and the spelling is both the JSON key
// and the label's prefix. parse_missing_bin_names looks for "bins" and "anyBins" before the colon,
// so renaming those would stop their tools from being installed.
constexpr std::string_view kRequirementCategories[] = {"bins", "anyBins", "env", "config", "os"};

// A member that is a text non-blank after trimming, trimmed; else absent.
std::optional<std::string> trimmed_text_member(const json& object, std::string_view key) {
  auto found = object.find(std::string(key));
  if (found == object.end() || !found->is_string()) return std::nullopt;
  std::string text = trimmed(found->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return text;
}

// Absent members and other types read as false, so the text "true" or the number 1 doesn't set a
// flag.
bool bool_member(const json& object, std::string_view key) {
  auto found = object.find(std::string(key));
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

// Builds one label per category that has usable items. With {"bins": ["jq", " rg ", 5], "env": []}
// the number is skipped, the texts are trimmed and joined, and the result is the single label
// "bins: jq, rg"; the empty `env` adds nothing.
std::vector<std::string> read_missing(const json& object) {
  std::vector<std::string> labels;
  auto missing = object.find("missing");
  if (missing == object.end() || !missing->is_object()) return labels;
  for (std::string_view category : kRequirementCategories) {
    auto items = missing->find(std::string(category));
    if (items == missing->end() || !items->is_array()) continue;
    std::string joined;
    for (const auto& item : *items) {
      if (!item.is_string()) continue;
      std::string_view text = trim(item.get_ref<const std::string&>());
      if (text.empty()) continue;
      if (!joined.empty()) joined += ", ";
      joined += text;
    }
    if (!joined.empty()) labels.push_back(std::string(category) + ": " + joined);
  }
  return labels;
}

// Only the first installer counts, even when its id is blank.
std::optional<std::string> read_recommended_install_id(const json& object) {
  auto install = object.find("install");
  if (install == object.end() || !install->is_array() || install->empty() || !install->front().is_object())
    return std::nullopt;
  return trimmed_text_member(install->front(), "id");
}

std::optional<RuntimeSkillEntry> read_list_element(const json& element) {
  if (!element.is_object()) return std::nullopt;
  auto name = trimmed_text_member(element, "name");
  if (!name) return std::nullopt;
  RuntimeSkillEntry entry;
  // The key's fallback copies the name, so this has to come before the name is moved out on the
  // next line.
  entry.skill_key = trimmed_text_member(element, "skillKey").value_or(*name);
  entry.name = std::move(*name);
  entry.missing = read_missing(element);
  entry.recommended_install_id = read_recommended_install_id(element);
  entry.eligible = bool_member(element, "eligible");
  entry.disabled = bool_member(element, "disabled");
  entry.installed = bool_member(element, "installed");
  return entry;
}

RuntimeSkillEntry named_entry(std::string name) {
  RuntimeSkillEntry entry;
  // Copy first, move second: the other way round would leave the key with a moved-from text.
  entry.skill_key = name;
  entry.name = std::move(name);
  return entry;
}

// `parse` has to fit `subcommand`, since the two documents differ in shape and a mismatched parser
// would find few or none of its members and still report success.
Result<RuntimeSkillList> load_local(bool prepare_runtime, const char* subcommand,
                                    RuntimeSkillList (*parse)(const json&)) {
  if (prepare_runtime) {
    if (auto ready = ensure_tarnwick_runtime_ready(true); !ready) return fail(std::move(ready.error()));
  }
  auto output = run_tarnwick_command({"skills", subcommand, "--json"});
  if (!output) return fail(std::move(output.error()));
  auto document = parse_json_prefix_from_output(*output);
  if (!document) return fail(std::move(document.error()));
  return parse(*document);
}

std::string remote_run_text(std::string_view which, const SshCapture& run) {
  return with_detail("skills " + std::string(which) + " exit=" + remote_exit_code_text(run), trim(run.stderr_text),
                     ": ");
}

}  // namespace

RuntimeSkillList parse_runtime_skills(const json& document) {
  RuntimeSkillList skills;
  if (!document.is_object()) return skills;
  auto list = document.find("skills");
  if (list == document.end() || !list->is_array()) return skills;
  for (const auto& element : *list)
    if (auto entry = read_list_element(element)) skills.push_back(std::move(*entry));
  return skills;
}

RuntimeSkillList parse_runtime_skills_from_check(const json& document) {
  std::map<std::string, RuntimeSkillEntry> by_name;
  // Stores under the lowercased name and replaces what was there, flags and labels included. If
  // "Git" is in `eligible` and "git" in `missingRequirements`, one entry remains: it is named
  // "git", is not eligible and carries the missing labels.
  auto store = [&](RuntimeSkillEntry entry) {
    std::string key = ascii_lowercase(entry.name);
    by_name.insert_or_assign(std::move(key), std::move(entry));
  };
  if (!document.is_object()) return {};
  auto names_of = [&](std::string_view group, auto&& make) {
    auto found = document.find(std::string(group));
    if (found == document.end() || !found->is_array()) return;
    for (const auto& item : *found) {
      if (!item.is_string()) continue;
      std::string name = trimmed(item.get_ref<const std::string&>());
      if (name.empty()) continue;
      store(make(std::move(name)));
    }
  };
  // The groups are read in a fixed order, eligible, disabled, blocked, then missing requirements,
  // and a later one overrides an earlier one. Reordering these calls changes the state of a skill
  // that is named in two groups.
  names_of("eligible", [](std::string name) {
    auto entry = named_entry(std::move(name));
    entry.eligible = true;
    return entry;
  });
  names_of("disabled", [](std::string name) {
    auto entry = named_entry(std::move(name));
    entry.disabled = true;
    return entry;
  });
  names_of("blocked", [](std::string name) {
    auto entry = named_entry(std::move(name));
    entry.disabled = true;
    // This label has the usual colon form, but its category is neither `bins` nor `anyBins`, so
    // the dependency installers find no tool name in it.
    entry.missing = {"blocked: allowlist"};
    return entry;
  });
  if (auto missing = document.find("missingRequirements"); missing != document.end() && missing->is_array()) {
    for (const auto& element : *missing) {
      if (!element.is_object()) continue;
      auto name = trimmed_text_member(element, "name");
      if (!name) continue;
      auto entry = named_entry(std::move(*name));
      entry.missing = read_missing(element);
      entry.recommended_install_id = read_recommended_install_id(element);
      store(std::move(entry));
    }
  }
  RuntimeSkillList skills;
  // Entries come out sorted by lowercased name because of the map; the header promises no order,
  // so callers shouldn't build on it.
  for (auto& [key, entry] : by_name) skills.push_back(std::move(entry));
  return skills;
}

Result<RuntimeSkillList> load_runtime_skills_status(bool prepare_runtime) {
  return load_local(prepare_runtime, "check", &parse_runtime_skills_from_check);
}

Result<RuntimeSkillList> load_runtime_skills_status_from_list(bool prepare_runtime) {
  return load_local(prepare_runtime, "list", &parse_runtime_skills);
}

Result<RuntimeSkillList> load_remote_runtime_skills_status(const RemoteTarnwickConnectionRequest& connection) {
  auto session = open_remote_ssh_session(connection, kSshCommandTimeout);
  if (!session) return fail(std::move(session.error()));

  auto check = ssh_exec_bash_pty_capture(*session, "timeout 45 tarnwick skills check --json");
  if (!check) return fail(std::move(check.error()));
  auto check_document = parse_json_prefix_from_output(check->stdout_text);
  // A readable document counts whatever the exit status was, so a check that prints its report and
  // then exits non-zero is still used.
  if (check_document) return parse_runtime_skills_from_check(*check_document);
  // A clean exit without readable JSON ends here with the parser's error. `skills list` is tried
  // just when the check exited non-zero or was ended by a signal.
  if (check->exit_status == 0 && !check->exit_signal) return fail(std::move(check_document.error()));

  auto list = ssh_exec_bash_pty_capture(*session, "timeout 45 tarnwick skills list --json");
  if (!list) return fail(std::move(list.error()));
  auto list_document = parse_json_prefix_from_output(list->stdout_text);
  if (list_document) return parse_runtime_skills(*list_document);
  if (list->exit_status == 0 && !list->exit_signal) return fail(std::move(list_document.error()));
  // Both commands failed by now, so the text carries the outcome of each, with the later one
  // first.
  return fail("remote skills commands failed. " + remote_run_text("list", *list) + "; " +
              remote_run_text("check", *check));
}

Result<RuntimeSkillList> load_local_installed_runtime_skills() {
  // The runtime is prepared just for the last attempt, after both plain commands have failed. Each
  // retry overwrites the previous error, so the caller sees the last one.
  auto skills = load_runtime_skills_status_from_list(false);
  if (!skills) skills = load_runtime_skills_status(false);
  if (!skills) skills = load_runtime_skills_status_from_list(true);
  if (!skills) return skills;
  return merge_local_workspace_skill_dirs_into_runtime_skills(std::move(*skills));
}

Result<RuntimeSkillList> load_remote_installed_runtime_skills(const RemoteTarnwickConnectionRequest& connection) {
  return load_remote_runtime_skills_status(connection);
}

RuntimeSkillList merge_local_workspace_skill_dirs_into_runtime_skills(RuntimeSkillList skills) {
  const std::filesystem::path workspace = resolve_local_tarnwick_workspace_dir();
  if (workspace.empty()) return skills;
  std::error_code error;
  // The error-code form doesn't throw when `skills` is missing or unreadable; the list then goes
  // back unchanged. An error later in the walk ends the loop and keeps what was added so far.
  std::filesystem::directory_iterator folder(workspace / "skills", error);
  if (error) return skills;
  for (; folder != std::filesystem::directory_iterator(); folder.increment(error)) {
    if (error) break;
    std::error_code kind_error;
    if (!folder->is_directory(kind_error)) continue;  // follows links
    std::string name = trimmed(decode_utf8_lossy(folder->path().filename().string()));
    if (name.empty() || name.starts_with('.')) continue;
    // The folder name is tried as key and as name. Entries added by this loop are searched too, so
    // folders "Git" and "git" on a case-sensitive disk give one entry.
    if (find_runtime_skill(skills, name, name)) continue;
    RuntimeSkillEntry entry = named_entry(std::move(name));
    entry.eligible = true;
    entry.installed = true;
    skills.push_back(std::move(entry));
  }
  return skills;
}

// The pointer refers into `skills`, so it is valid while that list lives and isn't changed; null
// means no match. Key and name are tested entry by entry, so an early entry that matches by name
// wins over a later one that matches by key.
const RuntimeSkillEntry* find_runtime_skill(const RuntimeSkillList& skills, std::string_view skill_key,
                                            std::string_view name) {
  const std::string_view key = trim(skill_key);
  const std::string_view wanted_name = trim(name);
  if (key.empty() && wanted_name.empty()) return nullptr;
  for (const auto& entry : skills) {
    if (!key.empty() && equals_ignoring_ascii_case(entry.skill_key, key)) return &entry;
    if (!wanted_name.empty() && equals_ignoring_ascii_case(entry.name, wanted_name)) return &entry;
  }
  return nullptr;
}

}  // namespace studio
