#pragma once

// The skills an instance's runtime reports ("tarnwick skills check --json" or
// "skills list --json"), read into one list of entries, locally and on a
// remote host, with the local workspace's skill folders added where asked.
// Every consumer finds one skill in such a list through find_runtime_skill.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"

namespace studio {

struct RuntimeSkillEntry {
  std::string name;       // trimmed, never empty
  std::string skill_key;  // trimmed, never empty; the name when the runtime gives no usable key
  // One "<category>: <items>" label per requirement category with items
  // (bins, anyBins, env, config, os, in that order), or "blocked: allowlist".
  std::vector<std::string> missing;
  std::optional<std::string> recommended_install_id;  // the first installer's id, trimmed
  bool eligible = false;
  bool disabled = false;
  bool installed = false;
  friend bool operator==(const RuntimeSkillEntry&, const RuntimeSkillEntry&) = default;
};

using RuntimeSkillList = std::vector<RuntimeSkillEntry>;

// The `skills list --json` document, in its order; elements without a usable
// name are dropped, other malformed parts read as absent.
RuntimeSkillList parse_runtime_skills(const json& document);

// The `skills check --json` document: one entry per name (ASCII case
// ignored), the group read last deciding; in no defined order, never installed.
RuntimeSkillList parse_runtime_skills_from_check(const json& document);

// The local tool's `skills check --json` (`skills list --json`), after
// preparing the runtime when asked. Errors: the preparation's, the tool's and
// the JSON extraction's texts, unchanged.
Result<RuntimeSkillList> load_runtime_skills_status(bool prepare_runtime);
Result<RuntimeSkillList> load_runtime_skills_status_from_list(bool prepare_runtime);

// A remote host's list over one SSH session (40 s): `skills check`, else
// `skills list`, both under a login bash. Error when both print nothing
// readable and exit non-zero: "remote skills commands failed. skills list
// exit=<code>; skills check exit=<code>".
Result<RuntimeSkillList> load_remote_runtime_skills_status(const RemoteTarnwickConnectionRequest& connection);

// What the skill hub marks as installed here: the local list (list, check,
// list after preparing the runtime; the first that works) with the workspace
// skill folders. Error: the last attempt's.
Result<RuntimeSkillList> load_local_installed_runtime_skills();

// The host's list; no workspace folders are added remotely.
Result<RuntimeSkillList> load_remote_installed_runtime_skills(const RemoteTarnwickConnectionRequest& connection);

// Appends each folder of <workspace>/skills that no entry names yet, as an
// installed, eligible, enabled skill. Never fails: a folder that cannot be
// read leaves the list as it was.
RuntimeSkillList merge_local_workspace_skill_dirs_into_runtime_skills(RuntimeSkillList skills);

// The first entry whose skill key equals the wanted key or whose name equals
// the wanted name (both trimmed, ASCII case ignored; a blank text matches
// nothing).
const RuntimeSkillEntry* find_runtime_skill(const RuntimeSkillList& skills, std::string_view skill_key,
                                            std::string_view name);

}  // namespace studio
