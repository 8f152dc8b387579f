#pragma once

// tests/harness/test_hub.py: a small HTTPS server on 127.0.0.1 with a
// certificate from a throwaway CA, answering from case files and recording
// each request. Stopped with the object.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/build_settings.hpp"
#include "harness/process.hpp"

namespace studio::test {

struct HubRequest {
  std::string path;  // with its query
  std::string user_agent;
  std::vector<std::pair<std::string, std::string>> headers;
};

class TestHub {
 public:
  TestHub();
  ~TestHub();
  TestHub(const TestHub&) = delete;
  TestHub& operator=(const TestHub&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:<port>"
  std::string base() const;
  // The CA that signed the server's certificate (PEM).
  std::filesystem::path ca_file() const;

  // Every following request is answered with this status line's code and
  // phrase ("404 Nope") and body; with `stall_after`, only that many bytes of
  // the body are sent and the answer never ends.
  void answer(const std::string& status, const std::string& body, std::optional<std::size_t> stall_after = {});

  // The requests seen so far, in order.
  std::vector<HubRequest> requests() const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// Points the build settings' hub address and extra CA at a test hub while it
// lives, then puts the old settings back.
class UseTestHub {
 public:
  explicit UseTestHub(const TestHub& hub);
  ~UseTestHub();
  UseTestHub(const UseTestHub&) = delete;
  UseTestHub& operator=(const UseTestHub&) = delete;

 private:
  BuildSettings saved_;
};

}  // namespace studio::test
