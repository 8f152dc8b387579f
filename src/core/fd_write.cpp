/*
 * Calls write until the view is empty, cutting the accepted bytes off its front after each partial
 * write.
 */
#include "core/fd_write.hpp"

#include <unistd.h>

#include <cerrno>

namespace studio {

int write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

}  // namespace studio
