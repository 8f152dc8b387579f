#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace studio {

// Settings fixed when the program is built. The product never changes them;
// the headless driver and the tests may, before their first command.
struct BuildSettings {
  // The shipped scripts of the source tree, used in place of the installed ones when present.
  std::filesystem::path development_scripts_dir;
  // A developer's checkout that keeps local backup archives under its own
  // backups/ while it exists; empty in every other build.
  std::filesystem::path development_backup_base;
  // The skill hub's site, "https://host" without a trailing slash.
  std::string hub_base;
  // The REST API of the code host that publishes the runtime's releases,
  // "https://host" without a trailing slash.
  std::string release_feed_base;
  // One more PEM file of CAs trusted for the program's HTTPS requests, beside the system's; empty for none.
  std::filesystem::path extra_ca_file;
  // The SSH ports a session tries, in order, after the requested one fails.
  std::vector<std::uint16_t> ssh_fallback_ports{22, 2222, 22022};
};

const BuildSettings& build_settings();
void override_build_settings(BuildSettings settings);

}  // namespace studio
