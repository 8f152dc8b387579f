#pragma once

// Where the back end finds local programs. The desktop starts the app without
// a login shell, so its PATH usually lacks the folders into which package
// managers put `tarnwick`, `node` and `npm`: the search folders add them.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace studio {

// The non-empty PATH entries in order, then /opt/homebrew/bin, /usr/local/bin,
// /opt/local/bin and /usr/bin, then .local/bin, .npm-global/bin and .cargo/bin
// under HOME (else USERPROFILE); each folder once. Read anew on every call.
std::vector<std::filesystem::path> local_tarnwick_search_dirs();

// Appends the path unless the list holds an equal one. Paths are equal when
// their components are: repeated and trailing separators and "." after the
// first component make no difference; ".." and links are taken as they are.
void push_unique_path(std::vector<std::filesystem::path>& dirs, const std::filesystem::path& path);

// The last place a tool was found. Only its own lookup reads or writes it, and
// the lock is never held during a search.
struct LocalToolCache {
  std::mutex lock;
  std::optional<std::filesystem::path> path;
};

// The cached path while a file system entry (links followed) is still there;
// otherwise the first search folder holding `name`, made canonical where it
// can be, stored and returned. A failed search keeps the old entry.
Result<std::filesystem::path> resolve_local_tool_with_cache(LocalToolCache& cache, std::string_view name,
                                                            std::string_view not_found);

// Absolute paths of the local tools, each kept in a cache of its own while the
// file is still there; otherwise the first search folder holding the name.
Result<std::filesystem::path> resolve_local_tarnwick_binary_path();
Result<std::filesystem::path> resolve_local_node_binary_path();
Result<std::filesystem::path> resolve_local_npm_binary_path();

// The folders joined with ":", absent when one of them holds ":" itself.
std::optional<std::string> join_search_path(const std::vector<std::filesystem::path>& dirs);

// PATH for the runtime tool's children: the search folders and the resolved
// tool's own folder. Absent when the tool is not found: the child then keeps
// the inherited PATH.
std::optional<std::string> build_local_tarnwick_path_env();

// A line for `sh -lc` / `bash -lc` that sees the search folders. A login shell
// rebuilds PATH from the system profile, dropping the PATH it was given, so
// the line sets it again first. The line is unchanged when the folders
// cannot be joined.
std::string with_local_search_path(std::string_view line);

// Whether a login shell on this machine finds a command of this name.
bool command_exists_local(std::string_view name);

}  // namespace studio
