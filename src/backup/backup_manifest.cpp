/*
 * Reads the manifest out of a local archive through tar and parses its tab-separated rows.
 * Extraction first lists the archive to learn the member's name, then prints that one member; the
 * parsing functions work on plain text and need no archive. Rows of another shape or with an
 * unknown component are skipped, not reported.
 */
#include "backup/backup_manifest.hpp"

#include <algorithm>

#include "config/config_store.hpp"
#include "core/text.hpp"
#include "exec/child_process.hpp"
#include "exec/output_text.hpp"

namespace studio {

namespace fs = std::filesystem;

namespace {

// "<head>: <merged output>", or "<head>" when the tar run printed nothing.
std::string tar_failure(std::string head, RawProcessResult& ran) {
  // Moves the captured bytes out of ran, so the caller must not read its output afterwards.
  std::string output = merge_process_output_bytes(std::move(ran.stdout_bytes), std::move(ran.stderr_bytes));
  return with_detail(std::move(head), output, ": ");
}

// Keeps the list in order of first appearance, which a set would not.
void add_once(std::vector<BackupComponent>& list, BackupComponent component) {
  if (std::find(list.begin(), list.end(), component) == list.end()) list.push_back(component);
}

}  // namespace

Result<std::string> extract_backup_manifest_local(const fs::path& archive) {
  const std::string shown = config_path_text(archive);
  const std::string inspect_head = "failed to inspect backup archive '" + shown + "'";
  // The member's folder is not known beforehand, so the names are listed before anything is
  // extracted.
  auto listed = run_child_process({.program = "tar", .args = {"-tzf", archive.string()}});
  if (!listed) return fail(inspect_head + ": " + listed.error());
  if (!listed->success()) return fail(tar_failure(inspect_head, *listed));

  auto entry = find_manifest_entry_from_listing(decode_utf8_lossy(std::move(listed->stdout_bytes)));
  if (!entry) return fail("failed to locate backup manifest in '" + shown + "'");

  // The name comes from the archive: after "--" it can only be a member name,
  // never an option of tar's.
  const std::string extract_head = "failed to extract backup manifest from '" + shown + "'";
  // With -O tar writes the member to standard output, so nothing is unpacked on disk.
  auto extracted = run_child_process(
      {.program = "tar", .args = {"-xOf", archive.string(), "--", *entry}, .stdout_limit = kBackupManifestLimit});
  if (!extracted) return fail(extract_head + ": " + extracted.error());
  // Tested before the exit status, so that an output cut at the limit is reported as too large
  // whatever status tar ended with.
  if (extracted->stdout_cut) return fail(extract_head + ": " + std::string(kBackupManifestTooLarge));
  if (!extracted->success()) return fail(tar_failure(extract_head, *extracted));
  return decode_utf8_lossy(std::move(extracted->stdout_bytes));
}

std::optional<std::string> find_manifest_entry_from_listing(std::string_view listing) {
  // The slash is part of the suffix: "b1/manifest.tsv" is found, a bare "manifest.tsv" or
  // "b1/old-manifest.tsv" is not.
  for (const std::string& line : collect_trimmed_non_empty_lines(listing))
    if (line.ends_with("/manifest.tsv")) return std::string(line);
  return std::nullopt;
}

std::vector<BackupComponent> to_backup_components_from_manifest(std::string_view manifest) {
  std::vector<BackupComponent> components;
  for (const std::string& line : collect_trimmed_non_empty_lines(manifest)) {
    auto fields = split_view(line, '\t');
    // A COMPONENT row has exactly two fields, the tag and the component's name.
    if (fields.size() != 2 || fields[0] != "COMPONENT") continue;
    if (auto component = backup_component_from_name(fields[1])) add_once(components, *component);
  }
  // COMPONENT rows with unknown names add nothing, so a manifest holding only such rows also falls
  // back to its ASSET rows.
  if (!components.empty()) return components;
  for (const auto& asset : parse_backup_manifest_assets(manifest)) add_once(components, asset.component);
  return components;
}

std::vector<BackupManifestAsset> parse_backup_manifest_assets(std::string_view manifest) {
  std::vector<BackupManifestAsset> assets;
  for (const std::string& line : collect_trimmed_non_empty_lines(manifest)) {
    auto fields = split_view(line, '\t');
    // The tag and four values make five fields; a row with more or fewer is skipped whole.
    if (fields.size() != 5 || fields[0] != "ASSET") continue;
    auto component = backup_component_from_name(fields[1]);
    if (!component) continue;
    assets.push_back({*component, std::string(fields[2]), std::string(fields[3]), std::string(fields[4])});
  }
  return assets;
}

std::vector<BackupManifestAsset> select_backup_manifest_assets(std::string_view manifest,
                                                               const std::vector<BackupComponent>& components) {
  std::vector<BackupManifestAsset> selected;
  // The parsed list is a temporary that lives until the loop ends, so its assets can be moved out.
  // An empty component list selects nothing.
  for (auto& asset : parse_backup_manifest_assets(manifest))
    if (std::find(components.begin(), components.end(), asset.component) != components.end())
      selected.push_back(std::move(asset));
  return selected;
}

}  // namespace studio
