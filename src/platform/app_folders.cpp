/*
 * Works out folder paths from the environment, the account database and /proc, without creating
 * them or checking that they exist.
 */
#include "platform/app_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace studio {

std::filesystem::path home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

std::filesystem::path local_data_folder(std::string_view identifier) {
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is ignored, as the XDG specification asks: "data" leads to
  // .local/share under the home folder.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data && data[0] == '/') base = data;
  else base = home_folder() / ".local" / "share";
  return base / identifier;
}

std::filesystem::path resource_folder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

}  // namespace studio
