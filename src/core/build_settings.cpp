/*
 * Keeps one process-wide copy of the settings, filled from build-time macros on first use.
 */
#include "core/build_settings.hpp"

namespace studio {

namespace {

BuildSettings& current() {
  static BuildSettings settings{.development_scripts_dir = STUDIO_DEVELOPMENT_SCRIPTS_DIR,
                                .development_backup_base = STUDIO_DEVELOPMENT_BACKUP_BASE,
                                .hub_base = STUDIO_HUB_BASE,
                                .release_feed_base = STUDIO_RELEASE_FEED_BASE,
                                .extra_ca_file = STUDIO_EXTRA_CA_FILE};
  return settings;
}

}  // namespace

const BuildSettings& build_settings() { return current(); }

// Replaces the shared object in place, so references handed out earlier see the new values. No
// lock is taken: call it before other threads read.
void override_build_settings(BuildSettings settings) { current() = std::move(settings); }

}  // namespace studio
