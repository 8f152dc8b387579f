#pragma once

// Whether a plugin of the runtime on this machine is there and loaded, as the
// runtime's own plugin list tells it. Only reads.

#include <string_view>

#include "core/result.hpp"

namespace studio {

// A blank id is ready without asking. Errors: the tool's own error text,
// "Tarnwick plugin '<id>' is not installed or has not been discovered yet.",
// "Tarnwick plugin '<id>' failed to load:\n<lines>" or
// "Tarnwick plugin '<id>' was found, but its load state could not be confirmed.".
Result<void> validate_local_tarnwick_plugin_ready(std::string_view plugin_id);

}  // namespace studio
