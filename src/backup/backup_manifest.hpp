#pragma once

// The manifest inside every backup archive: a tab-separated text in a member
// "<folder>/manifest.tsv" that tells which components the archive holds and
// which assets it contains. Listing, inspecting and restoring read only it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_scope.hpp"
#include "core/result.hpp"

namespace studio {

// One ASSET row: its component and its other three fields, unchanged (what
// they mean belongs to the scripts).
struct BackupManifestAsset {
  BackupComponent component;
  std::string kind;
  std::string member;
  std::string target;

  bool operator==(const BackupManifestAsset&) const = default;
};

// The backup script writes manifests of a few hundred bytes; a longer one
// than this is never read whole: the archive counts as unreadable.
inline constexpr std::size_t kBackupManifestLimit = 1024 * 1024;
inline constexpr std::string_view kBackupManifestTooLarge = "manifest is larger than 1 MiB";

// The manifest text of a local archive, read with two tar runs (list, then
// that one member to standard output, at most kBackupManifestLimit bytes).
// Errors: "failed to inspect backup archive '<archive>'[: <cause>]", "failed
// to locate backup manifest in '<archive>'", "failed to extract backup
// manifest from '<archive>'[: <cause>]".
Result<std::string> extract_backup_manifest_local(const std::filesystem::path& archive);

// The first listed name (trimmed) that ends with "/manifest.tsv".
std::optional<std::string> find_manifest_entry_from_listing(std::string_view listing);

// The components of the COMPONENT rows in order of first appearance; when
// there are none, those of the ASSET rows. Possibly empty.
std::vector<BackupComponent> to_backup_components_from_manifest(std::string_view manifest);

// Every ASSET row in manifest order, repeats included.
std::vector<BackupManifestAsset> parse_backup_manifest_assets(std::string_view manifest);

// The ASSET rows of the given components, in manifest order: what a restore of
// those components hands its script.
std::vector<BackupManifestAsset> select_backup_manifest_assets(std::string_view manifest,
                                                               const std::vector<BackupComponent>& components);

}  // namespace studio
