#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace studio::test {

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when a signal ended the process
  long peak_rss_kib = 0;  // the most memory it (or a child it waited for) held at once
};

// Runs a program to its end with the given standard input, environment
// additions (an empty value removes the variable) and folder.
ProcessResult run_program(const std::vector<std::string>& argv, const std::string& input = {},
                          const std::map<std::string, std::string>& env = {}, const std::string& cwd = {});

// The lines of a text, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);

// The root file system's use in percent as `df -P /` prints it (its
// capacity column), for checking figures against this machine's.
int df_root_use_percent();

// Every file in a folder whose name matches a glob pattern.
std::vector<std::string> files_matching(const std::string& folder, const std::string& pattern);

// How many of a process's descriptors are sockets.
std::size_t sockets_held(pid_t pid);

// The processes whose parent is `parent`.
std::vector<pid_t> child_processes(pid_t parent);

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace studio::test
