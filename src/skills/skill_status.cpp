/*
 * Turns a runtime's skill list into one status item per skill, for a local or a remote runtime.
 * Both load functions fetch the list, give up with its error if that fails, and pass the rest to
 * build_statuses. Requested skills are matched first, then the skills nobody asked about are
 * appended if the request wants them. Status, installed flag and message all come from the same
 * reading of an entry's missing requirements, so a change to that rule shows in all three.
 */
#include "skills/skill_status.hpp"

#include <cstdio>
#include <set>

#include "core/siphash.hpp"
#include "core/text.hpp"

namespace studio {

namespace {

// The separator goes in only once out holds text, so leading empty texts leave no stray separator:
// "", "a", "b" with "; " gives "a; b".
std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (const auto& text : texts) {
    if (!out.empty()) out += separator;
    out += text;
  }
  return out;
}

// The wanted key (the trimmed skillKey unless blank, else the trimmed name)
// and the trimmed name of one requested item.
std::pair<std::string, std::string> wanted_key_and_name(const TarnwickSkillLookupItem& item) {
  std::string name = trimmed(item.name);
  std::string key = item.skill_key ? trimmed(*item.skill_key) : std::string();
  // Runs while name still holds its text; the moves in the return must stay last.
  if (key.empty()) key = name;
  return {std::move(key), std::move(name)};
}

// Only the id comes from the caller. Name and key are the runtime's own spelling, which can differ
// from what was asked for.
TarnwickSkillStatusItem reported_item(std::string id, const RuntimeSkillEntry& entry) {
  auto derived = derive_skill_status(entry);
  return {.id = std::move(id),
          .name = entry.name,
          .skill_key = entry.skill_key,
          .status = std::move(derived.status),
          .installed = derived.installed,
          .eligible = entry.eligible,
          .disabled = entry.disabled,
          .recommended_install_id = entry.recommended_install_id,
          .message = skill_status_message(entry)};
}

std::vector<TarnwickSkillStatusItem> build_statuses(const std::vector<TarnwickSkillLookupItem>& requested,
                                                    bool include_all, const RuntimeSkillList& skills) {
  std::vector<TarnwickSkillStatusItem> statuses;
  for (const auto& item : requested) {
    std::string id = trimmed(item.id);
    auto [key, name] = wanted_key_and_name(item);
    // An item without an id or a name gets no answer at all, so the result can be shorter than the
    // request.
    if (id.empty() || name.empty()) continue;
    if (const auto* entry = find_runtime_skill(skills, key, name)) {
      statuses.push_back(reported_item(std::move(id), *entry));
    } else {
      // Key and name may be moved from here because the lookup is over and this branch is their
      // last use. The item echoes the trimmed request, since there is no runtime entry to copy
      // from.
      statuses.push_back({.id = std::move(id),
                          .name = std::move(name),
                          .skill_key = std::move(key),
                          .status = "pending",
                          .installed = false,
                          .eligible = false,
                          .disabled = true,
                          .recommended_install_id = std::nullopt,
                          .message = "Skill not found in this Tarnwick runtime."});
    }
  }
  if (include_all) append_runtime_only_tarnwick_skill_statuses(statuses, requested, skills);
  return statuses;
}

}  // namespace

bool is_skill_waiting_for_credentials_only(const std::vector<std::string>& missing) {
  bool credentials = false, other = false;
  for (const auto& text : missing) {
    // Without a colon, find gives npos and the whole text is the category. "anyBins: a" becomes
    // "anybins", which is why the names compared below are lower case.
    std::string category = ascii_lowercase(trim(std::string_view(text).substr(0, text.find(':'))));
    if (category == "env" || category == "config") credentials = true;
    else if (category == "bins" || category == "anybins" || category == "os") other = true;
  }
  return credentials && !other;
}

DerivedSkillStatus derive_skill_status(const RuntimeSkillEntry& entry) {
  const bool waiting = is_skill_waiting_for_credentials_only(entry.missing);
  // A skill that lacks only credentials counts as installed unless it is disabled, although its
  // status stays pending. A disabled skill counts as installed only if the runtime itself says so.
  const bool installed = entry.installed || (!entry.disabled && (entry.eligible || waiting));
  const bool success = !entry.disabled && (entry.installed || entry.eligible) && !waiting;
  return {success ? "success" : "pending", installed};
}

std::string skill_status_message(const RuntimeSkillEntry& entry) {
  // The order decides which reason wins: a disabled skill that also lacks only credentials gets
  // this line, not the disabled one.
  if (is_skill_waiting_for_credentials_only(entry.missing))
    return "Skill requires credentials/configuration: " + bounded_text(joined(entry.missing, "; "));
  if (entry.disabled) return "Skill is currently disabled.";
  // Waiting and disabled entries have left by now, so this holds exactly when the derived status
  // is "success". It comes before the missing list, so a ready skill's leftover entries are not
  // shown.
  if (derive_skill_status(entry).installed) return "Skill is enabled and ready.";
  if (!entry.missing.empty()) return "Missing requirements: " + bounded_text(joined(entry.missing, "; "));
  return "Skill requirements are not satisfied yet.";
}

std::string runtime_only_skill_id(std::string_view skill_key) {
  std::string slug;
  for (char c : skill_key) {
    // Each character outside ASCII gives one "-" through its UTF-8 lead byte. "My.Skill é" becomes
    // "my-skill--", and the trim below leaves "my-skill".
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) slug += c;
    else if (c >= 'A' && c <= 'Z') slug += static_cast<char>(c - 'A' + 'a');
    else if (static_cast<unsigned char>(c) < 0x80 || (static_cast<unsigned char>(c) & 0xC0) != 0x80) slug += '-';
    // Continuation bytes of a character already turned into "-" add nothing.
  }
  const auto first = slug.find_first_not_of('-');
  slug = first == std::string::npos ? std::string() : slug.substr(first, slug.find_last_not_of('-') - first + 1);
  if (slug.empty()) {
    std::string bytes(skill_key);
    // The extra byte is part of the hashed input; leaving it out would change the ids of these
    // skills.
    bytes.push_back(static_cast<char>(0xFF));
    // Sixteen hex digits of a 64-bit hash and the closing zero.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(siphash_1_3(bytes)));
    slug = std::string("k") + hex;
  }
  return "morvane-runtime-" + slug;
}

void append_runtime_only_tarnwick_skill_statuses(std::vector<TarnwickSkillStatusItem>& statuses,
                                                 const std::vector<TarnwickSkillLookupItem>& requested,
                                                 const RuntimeSkillList& skills) {
  std::set<std::string> seen;
  for (const auto& item : requested) {
    auto [key, name] = wanted_key_and_name(item);
    // Uses the same lookup as build_statuses, so a skill already reported there is not listed a
    // second time under a runtime-only id.
    if (const auto* entry = find_runtime_skill(skills, key, name)) seen.insert(ascii_lowercase(trim(entry->skill_key)));
  }
  for (const auto& entry : skills) {
    std::string key = ascii_lowercase(trim(entry.skill_key));
    // insert reports false for a key already present, which skips both requested skills and later
    // duplicates; of two entries "Git" and "git" only the first is added.
    if (key.empty() || !seen.insert(key).second) continue;
    statuses.push_back(reported_item(runtime_only_skill_id(entry.skill_key), entry));
  }
}

Result<LoadTarnwickSkillsStatusResponse> load_tarnwick_skills_status_impl(LoadTarnwickSkillsStatusRequest request) {
  auto skills = load_runtime_skills_status(false);
  // Each attempt runs only if the one before failed, and its result replaces the earlier error.
  // The attempts that pass true come last, so a runtime that answers at once is never prepared.
  if (!skills) skills = load_runtime_skills_status_from_list(false);
  if (!skills) skills = load_runtime_skills_status(true);
  if (!skills) skills = load_runtime_skills_status_from_list(true);
  if (!skills) return fail(std::move(skills.error()));
  auto all = merge_local_workspace_skill_dirs_into_runtime_skills(std::move(*skills));
  return LoadTarnwickSkillsStatusResponse{
      build_statuses(request.skills, request.include_all_runtime_skills.value_or(false), all)};
}

Result<LoadTarnwickSkillsStatusResponse> load_tarnwick_remote_skills_status_impl(
    LoadRemoteTarnwickSkillsStatusRequest request) {
  // One attempt only, and no merging of workspace folders, which belong to the local machine.
  auto skills = load_remote_runtime_skills_status(request);
  if (!skills) return fail(std::move(skills.error()));
  return LoadTarnwickSkillsStatusResponse{
      build_statuses(request.skills, request.include_all_runtime_skills.value_or(false), *skills)};
}

}  // namespace studio
