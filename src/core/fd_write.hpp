#pragma once

#include <string_view>

namespace studio {

// Writes all of `bytes` to `fd`, going on after short writes and interrupted
// calls: 0, or the errno of the write that failed.
int write_fully(int fd, std::string_view bytes);

}  // namespace studio
