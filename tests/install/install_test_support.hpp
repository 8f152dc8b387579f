#pragma once

// What the install tests share: an application handle that records events,
// fixture scripts, and studio-invoke runs that print a run's events.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/record.hpp"
#include "harness/process.hpp"
#include "harness/scratch_env.hpp"
#include "shell/app_handle.hpp"

namespace studio::test {

struct RecordedEvent {
  std::string name;
  json payload;
  std::string raw;  // the payload as sent, keys in their order
};

// Keeps every event; safe to emit to from any thread.
class RecordingApp final : public AppHandle {
 public:
  explicit RecordingApp(std::filesystem::path resources = {}) : resources_(std::move(resources)) {}

  void emit(std::string_view event, const ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), json::parse(payload.dump()), payload.dump()});
    changed_.notify_all();
  }
  std::filesystem::path resource_dir() const override { return resources_; }
  std::filesystem::path local_data_dir() const override { return resources_; }
  std::filesystem::path home_dir() const override { return resources_; }
  std::string version() const override { return "1.0.1"; }

  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Waits (at most `limit`) until an event of this name has arrived.
  bool wait_for(const std::string& name, std::chrono::seconds limit = std::chrono::seconds(120)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const auto& e : events_)
        if (e.name == name) return true;
      return false;
    });
  }

 private:
  std::filesystem::path resources_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
};

// Compact event texts ("install:step {...}") for comparing whole sequences.
inline std::vector<std::string> event_texts(const std::vector<RecordedEvent>& events) {
  std::vector<std::string> texts;
  for (const auto& e : events) texts.push_back(e.name + " " + e.raw);
  return texts;
}

// Payload builders in the events' own key order.
inline std::string step_event(const std::string& run, int index, int total, const std::string& name,
                              const std::string& status, int progress) {
  ordered_json p = ordered_json::object();
  p["runId"] = run;
  p["stepIndex"] = index;
  p["stepTotal"] = total;
  p["stepName"] = name;
  p["status"] = status;
  p["progress"] = progress;
  return "install:step " + p.dump();
}

inline std::string log_event(const std::string& run, const std::string& stream, const std::string& line,
                             const std::string& tone) {
  ordered_json p = ordered_json::object();
  p["runId"] = run;
  p["stream"] = stream;
  p["line"] = line;
  p["tone"] = tone;
  return "install:log " + p.dump();
}

inline std::string started_event(const std::string& run, const std::string& target, const std::string& mode,
                                 const std::string& script_path) {
  ordered_json p = ordered_json::object();
  p["runId"] = run;
  p["targetOs"] = target;
  p["mode"] = mode;
  p["scriptPath"] = script_path;
  return "install:started " + p.dump();
}

inline std::string error_event(const std::string& run, const std::string& message) {
  ordered_json p = ordered_json::object();
  p["runId"] = run;
  p["message"] = message;
  return "install:error " + p.dump();
}

inline std::string done_event(const std::string& run, bool success, int exit_code) {
  ordered_json p = ordered_json::object();
  p["runId"] = run;
  p["success"] = success;
  p["exitCode"] = exit_code;
  return "install:done " + p.dump();
}

// Something on this machine already answers where the runtime's gateway would.
inline bool gateway_port_taken() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(18789);
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  bool taken = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return taken;
}

inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// A scripts folder laid out as the app ships it, holding the six steps for
// `target`; each body missing from `bodies` gets a script that prints one line.
inline std::filesystem::path write_pipeline_scripts(const std::filesystem::path& root, const std::string& target,
                                                    const std::map<std::string, std::string>& bodies) {
  const char* ids[] = {"init", "01_check_env", "02_install_deps", "03_install_tarnwick", "04_verify_status",
                       "05_prepare_runtime"};
  for (const char* id : ids) {
    auto found = bodies.find(id);
    std::string body = found != bodies.end() ? found->second : std::string("echo 'running ") + id + "'\n";
    write_file(root / "install" / target / (std::string(id) + ".sh"), "#!/bin/bash\n" + body,
               std::filesystem::perms(0644));
  }
  return root;
}

// One line of studio-invoke --events output, parsed.
struct DriverLine {
  std::string event;  // empty for the answer line
  json payload;       // the event's payload, or the answer object
  std::string text;   // "NAME PAYLOAD" with the keys as printed, or the answer line
};

// studio-invoke --events --until EVENT NAME ARGS in this process's
// environment; the answer line and the events in the order printed.
inline std::vector<DriverLine> invoke_events(const std::string& until, const std::string& name,
                                             const std::string& args, const std::map<std::string, std::string>& env = {}) {
  std::vector<std::string> argv{STUDIO_INVOKE_PATH, "--events"};
  if (!until.empty()) {
    argv.push_back("--until");
    argv.push_back(until);
  }
  argv.push_back(name);
  argv.push_back(args);
  auto result = run_program(argv, {}, env);
  std::vector<DriverLine> lines;
  for (const auto& text : lines_of(result.out)) {
    ordered_json line = ordered_json::parse(text, nullptr, false);
    if (line.is_object() && line.contains("event")) {
      lines.push_back({line["event"].get<std::string>(), json::parse(line["payload"].dump()),
                       line["event"].get<std::string>() + " " + line["payload"].dump()});
    } else {
      lines.push_back({"", json::parse(text, nullptr, false), text});
    }
  }
  return lines;
}

}  // namespace studio::test
