/*
 * Finds local programs by walking an ordered folder list built from PATH, fixed folders and
 * folders under the home directory, and turns the same list into a PATH value for child shells. A
 * tool lookup tries its own cache first and walks the folders only when the cached entry is gone.
 * The caches are the one state kept between calls; the environment is read again each time, so a
 * changed PATH affects the next search but not a cached path that still exists.
 */
#include "exec/tool_lookup.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

#include "core/shell_quote.hpp"
#include "exec/child_process.hpp"

namespace studio {

namespace {

// Created on first use and never destroyed: pool threads may still look a
// tool up while the program exits.
LocalToolCache& LOCAL_TARNWICK_BINARY_CACHE() {
  static auto* cache = new LocalToolCache();
  return *cache;
}
// Each tool needs a cache of its own: the lookup returns a cached path without checking which name
// it was stored for, so a shared cache would hand out the wrong program.
LocalToolCache& LOCAL_NODE_BINARY_CACHE() {
  static auto* cache = new LocalToolCache();
  return *cache;
}
LocalToolCache& LOCAL_NPM_BINARY_CACHE() {
  static auto* cache = new LocalToolCache();
  return *cache;
}

// Any kind of entry counts, links followed.
bool exists_following_links(const std::filesystem::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// A path's components for comparison: "/" for the root, "." only when it leads
// a relative path, then the names.
std::vector<std::string_view> components(std::string_view path) {
  // The parts are views into the argument's text, so that text must outlive them. "/usr//bin/"
  // gives "/", "usr", "bin"; "./bin" keeps its "."; "/./bin" gives "/", "bin".
  std::vector<std::string_view> parts;
  if (path.starts_with('/')) parts.emplace_back("/");
  std::size_t start = 0;
  bool first = true;
  while (start <= path.size()) {
    std::size_t stop = path.find('/', start);
    if (stop == std::string_view::npos) stop = path.size();
    std::string_view part = path.substr(start, stop - start);
    if (!part.empty()) {
      if (part != "." || (first && parts.empty())) parts.push_back(part);
      first = false;
    }
    start = stop + 1;
  }
  return parts;
}

std::optional<std::string> local_search_path_value() { return join_search_path(local_tarnwick_search_dirs()); }

}  // namespace

Result<std::filesystem::path> resolve_local_tool_with_cache(LocalToolCache& cache, std::string_view name,
                                                  std::string_view not_found) {
  {
    std::lock_guard guard(cache.lock);
    // Only this check runs under the first lock. An entry whose file has vanished falls through to
    // a new search.
    if (cache.path && exists_following_links(*cache.path)) return *cache.path;
  }
  for (const auto& dir : local_tarnwick_search_dirs()) {
    std::filesystem::path candidate = dir / name;
    if (!exists_following_links(candidate)) continue;
    std::error_code error;
    std::filesystem::path found = std::filesystem::canonical(candidate, error);
    // A path that cannot be made canonical is still usable as found, so the lookup succeeds with
    // the unresolved candidate.
    if (error) found = candidate;
    std::lock_guard guard(cache.lock);
    cache.path = found;
    return found;
  }
  return fail(std::string(not_found));
}

void push_unique_path(std::vector<std::filesystem::path>& dirs, const std::filesystem::path& path) {
  // The spelling that came first stays, and with it its place in the search order: after
  // "/usr/bin/" a later "/usr/bin" is dropped.
  const auto wanted = components(path.native());
  for (const auto& dir : dirs)
    if (components(dir.native()) == wanted) return;
  dirs.push_back(path);
}

std::vector<std::filesystem::path> local_tarnwick_search_dirs() {
  std::vector<std::filesystem::path> dirs;
  if (const char* path = std::getenv("PATH")) {
    std::string_view entries(path);
    std::size_t start = 0;
    while (start <= entries.size()) {
      std::size_t stop = entries.find(':', start);
      if (stop == std::string_view::npos) stop = entries.size();
      // Empty entries, as in "a::b" or after a trailing colon, are skipped; a shell would read
      // them as the current folder.
      if (stop > start) push_unique_path(dirs, std::filesystem::path(entries.substr(start, stop - start)));
      start = stop + 1;
    }
  }
  for (const char* fixed : {"/opt/homebrew/bin", "/usr/local/bin", "/opt/local/bin", "/usr/bin"})
    push_unique_path(dirs, fixed);
  const char* home = std::getenv("HOME");
  if (home == nullptr) home = std::getenv("USERPROFILE");
  if (home != nullptr) {
    const std::filesystem::path base(home);
    for (const char* sub : {".local/bin", ".npm-global/bin", ".cargo/bin"}) push_unique_path(dirs, base / sub);
  }
  return dirs;
}

Result<std::filesystem::path> resolve_local_tarnwick_binary_path() {
  return resolve_local_tool_with_cache(LOCAL_TARNWICK_BINARY_CACHE(), "tarnwick",
                             "failed to locate local tarnwick binary. The packaged app may not inherit your shell "
                             "PATH; please ensure Tarnwick is installed in a standard location such as "
                             "/opt/homebrew/bin or /usr/local/bin.");
}

Result<std::filesystem::path> resolve_local_node_binary_path() {
  return resolve_local_tool_with_cache(LOCAL_NODE_BINARY_CACHE(), "node",
                             "failed to locate local node binary. The packaged app may not inherit your shell PATH; "
                             "please ensure Node.js is installed in a standard location.");
}

Result<std::filesystem::path> resolve_local_npm_binary_path() {
  return resolve_local_tool_with_cache(LOCAL_NPM_BINARY_CACHE(), "npm",
                             "failed to locate local npm binary. Please ensure Node.js/npm is installed in a standard "
                             "location.");
}

std::optional<std::string> join_search_path(const std::vector<std::filesystem::path>& dirs) {
  std::string joined;
  for (const auto& dir : dirs) {
    // PATH has no way to escape a colon, so one such folder would be split into two wrong entries.
    // An empty list joins to an empty string, not to an absent value.
    if (dir.native().find(':') != std::string::npos) return std::nullopt;
    if (!joined.empty()) joined += ':';
    joined += dir.native();
  }
  return joined;
}

std::optional<std::string> build_local_tarnwick_path_env() {
  auto dirs = local_tarnwick_search_dirs();
  auto tool = resolve_local_tarnwick_binary_path();
  if (!tool) return std::nullopt;
  // The resolved path has its links followed, so its folder may lie outside the search folders
  // even though the link was found in one of them.
  if (tool->has_parent_path()) push_unique_path(dirs, tool->parent_path());
  return join_search_path(dirs);
}

std::string with_local_search_path(std::string_view line) {
  auto path = local_search_path_value();
  if (!path) return std::string(line);
  return "PATH=" + shell_single_quote(*path) + "; export PATH; " + std::string(line);
}

bool command_exists_local(std::string_view name) {
  ChildProcessSpec spec{.program = "sh", .streams = ChildStreams::inherited};
  spec.args = {"-lc", with_local_search_path("command -v " + shell_single_quote(name) + " >/dev/null 2>&1")};
  // PATH is given twice: here for the shell while it starts and reads its profile, and in the line
  // itself for the lookup after the profile. A shell that cannot be run counts as "not found".
  if (auto path = local_search_path_value()) spec.env.emplace_back("PATH", *path);
  auto result = run_child_process(spec);
  return result && result->success();
}

}  // namespace studio
