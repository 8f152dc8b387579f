/*
 * Turns what a backup request says into concrete places: a folder for its scope, a checked archive
 * name, a list of components and the plan of files, folders and patterns behind them. The scope
 * text is reduced to one folder name, which is then joined to a base folder and created on demand.
 * The component list is normalized first, and its order carries through to the plan. Workspace
 * folders come from the runtime configuration, with a default under the home folder. Nothing is
 * kept between calls, so each call looks at the file system afresh.
 */
#include "backup/backup_scope.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "config/config_store.hpp"
#include "core/build_settings.hpp"
#include "core/named_thread.hpp"
#include "core/text.hpp"

namespace studio {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSharedScope = "shared";

// A link whose target is gone counts as missing here, and so does a path that stat cannot reach
// for another reason.
bool exists_following_links(const fs::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// Each missing folder from the top down, owner-only; a folder that exists
// (also one made at the same moment by another operation) keeps its mode.
Result<void> create_private_dirs(const fs::path& path) {
  std::vector<fs::path> missing;
  // Climbs until something exists. A relative path ends the climb as an empty path; the root is
  // its own parent, which the last check in the loop catches so that the climb ends there too.
  for (fs::path at = path; !at.empty(); at = at.parent_path()) {
    struct stat info;
    if (::stat(at.c_str(), &info) == 0) break;
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  // The list was gathered deepest first, so it is walked backwards: each mkdir needs its parent to
  // be there already.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error_text(errno));
  }
  struct stat info;
  // EEXIST above, and the early stop of the climb, also happen when a plain file has the name.
  // This last look turns that case into "not a directory".
  if (::stat(path.c_str(), &info) != 0) return fail(os_error_text(errno));
  if (!S_ISDIR(info.st_mode)) return fail(os_error_text(ENOTDIR));
  return {};
}

void add_workspace(std::vector<std::string>& list, const json* value, const fs::path& home) {
  if (value == nullptr || !value->is_string()) return;
  const auto& text = value->get_ref<const std::string&>();
  if (is_blank(text)) return;
  list.push_back(path_to_unix_string(expand_tilde_path(text, home)));
}

// The default workspace comes first, then those of the agents in file order. With home /home/u, a
// default of "~/w" and agents with "~/w" and "/srv/a", the list is /home/u/w, /srv/a. The fallback
// is used only when no usable entry was found, not in addition to them.
std::vector<std::string> workspace_list(const fs::path& home, const std::optional<json>& config) {
  const std::string fallback = path_to_unix_string(home / ".tarnwick" / "workspace");
  std::vector<std::string> list;
  if (config) {
    add_workspace(list, config_value_at(*config, {"agents", "defaults", "workspace"}), home);
    if (const json* agents = config_value_at(*config, {"agents", "list"}); agents && agents->is_array()) {
      for (const auto& entry : *agents) {
        if (!entry.is_object()) continue;
        auto found = entry.find("workspace");
        if (found != entry.end()) add_workspace(list, &*found, home);
      }
    }
  }
  if (list.empty()) list.push_back(fallback);
  std::vector<std::string> unique;
  std::set<std::string> seen;
  // insert copies the text into the set before the item is moved out, so the first spelling keeps
  // its place and later repeats fall away.
  for (auto& item : list)
    if (seen.insert(item).second) unique.push_back(std::move(item));
  return unique;
}

}  // namespace

std::string_view backup_component_name(BackupComponent component) {
  for (const auto& [item, text] : EnumTraits<BackupComponent>::names)
    if (item == component) return text;
  // Reached only for a value that the names table does not hold.
  return {};
}

std::optional<BackupComponent> backup_component_from_name(std::string_view name) {
  for (const auto& [item, text] : EnumTraits<BackupComponent>::names)
    if (text == name) return item;
  return std::nullopt;
}

// Letters are lowered and each other character outside the allowed set becomes one "-", so the
// result has no slash or dot and stays a single path segment. For example " Team A/é " is trimmed,
// becomes "team-a--" and ends as "team-a".
Result<std::string> backup_scope_name(const std::optional<BackupScopeRequest>& scope) {
  std::string_view source = kSharedScope;
  if (scope && !is_blank(scope->instanceId)) source = trim(scope->instanceId);
  std::string name;
  for (std::size_t at = 0; at < source.size();) {
    auto c = static_cast<unsigned char>(source[at]);
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z')
        name.push_back(static_cast<char>(c - 'A' + 'a'));
      else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
        name.push_back(static_cast<char>(c));
      else
        name.push_back('-');
      ++at;
      continue;
    }
    // One "-" for the whole character; a stray byte counts as one character.
    Utf8Char decoded = decode_utf8_char(source, at);
    // A decoded length of 0 must still move on by one byte, or the loop would never end.
    at += decoded.length == 0 ? 1 : decoded.length;
    name.push_back('-');
  }
  // An id made only of replaced characters, such as "///", leaves nothing but dashes and is
  // refused. Past this check the search from the end must also find a character.
  auto first = name.find_first_not_of('-');
  if (first == std::string::npos) return fail("backup scope instanceId is invalid");
  name = name.substr(first, name.find_last_not_of('-') - first + 1);
  return name;
}

Result<fs::path> resolve_backup_dir(AppHandle& app, const std::optional<BackupScopeRequest>& scope) {
  auto name = backup_scope_name(scope);
  if (!name) return fail(std::move(name.error()));
  const fs::path& development = build_settings().development_backup_base;
  // The check runs on every call, so the base can change while the program runs if the development
  // folder appears or goes away.
  fs::path base = !development.empty() && exists_following_links(development) ? development : app.local_data_dir();
  fs::path dir = base / "backups" / *name;
  if (auto made = create_private_dirs(dir); !made)
    return fail("failed to create backup directory '" + config_path_text(dir) + "': " + made.error());
  return dir;
}

Result<std::string> validate_backup_file_name(std::string_view name) {
  std::string accepted = trimmed(name);
  if (accepted.empty()) return fail("backup file name is required");
  // Without separators the name cannot lead out of the scope's folder, and the suffix rule below
  // also shuts out "." and "..".
  if (accepted.find_first_of("/\\") != std::string::npos) return fail("invalid backup file name");
  if (!accepted.ends_with(".tar.gz")) return fail("backup file must end with .tar.gz");
  return accepted;
}

std::vector<BackupComponent> normalize_backup_components(
    const std::optional<std::vector<BackupComponent>>& components) {
  if (!components || components->empty()) {
    return {BackupComponent::config, BackupComponent::skills, BackupComponent::workspace, BackupComponent::sessions,
            BackupComponent::credentials};
  }
  std::vector<BackupComponent> out;
  for (BackupComponent c : *components)
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  return out;
}

fs::path expand_tilde_path(std::string_view text, const fs::path& home) {
  std::string_view value = trim(text);
  // Only the bare "~" and "~/" forms are expanded; "~bob/x" is kept as it is written.
  if (value == "~") return home;
  if (value.starts_with("~/")) return home / std::string(value.substr(2));
  return fs::path(std::string(value));
}

std::string path_to_unix_string(const fs::path& path) {
  std::string text = decode_utf8_lossy(path.string());
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::vector<BackupAssetPlanItem> build_backup_asset_plan(const fs::path& home, const std::optional<json>& config,
                                                         const std::vector<BackupComponent>& components) {
  const fs::path state = home / ".tarnwick";
  const std::string agents = path_to_unix_string(state / "agents");
  const std::vector<std::string> workspaces = workspace_list(home, config);

  std::vector<BackupAssetPlanItem> plan;
  auto add = [&](BackupComponent component, std::string_view kind, std::string path) {
    plan.push_back({component, std::string(kind), std::move(path)});
  };
  for (BackupComponent component : components) {
    // There is no default branch: a new component adds nothing to the plan until it has a case
    // here. It also needs an entry in the names table and in the default list of
    // normalize_backup_components.
    switch (component) {
      case BackupComponent::config:
        add(component, "file", path_to_unix_string(state / "tarnwick.json"));
        add(component, "file", path_to_unix_string(state / ".env"));
        break;
      case BackupComponent::skills:
        add(component, "dir", path_to_unix_string(state / "skills"));
        break;
      case BackupComponent::workspace:
        for (const auto& workspace : workspaces) add(component, "dir", workspace);
        break;
      case BackupComponent::sessions:
        // The pattern is joined as text after the slashes were unified; the "*" is left for the
        // script to expand.
        add(component, "glob", agents + "/*/sessions");
        break;
      case BackupComponent::credentials:
        add(component, "dir", path_to_unix_string(state / "credentials"));
        add(component, "glob", agents + "/*/agent");
        break;
    }
  }
  std::vector<BackupAssetPlanItem> unique;
  std::set<std::string> seen;
  for (auto& item : plan) {
    // The component is part of the key, so one folder that is both a workspace and the skills
    // folder stays in the plan once for each.
    std::string key = std::string(backup_component_name(item.component)) + "\t" + item.kind + "\t" + item.path;
    if (seen.insert(key).second) unique.push_back(std::move(item));
  }
  return unique;
}

}  // namespace studio
