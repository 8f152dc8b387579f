#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace studio {

// A thread with a name and, where asked, a stack size of its own. The system
// keeps at most 15 bytes of a thread's name, so "prepare-tarnwick-runtime" and
// "prepare-tarnwick-provider" look alike in the process table; the full name
// stays available to the thread's own code through current_thread_name().
class NamedThread {
 public:
  // stack_size 0 keeps the system's default. The error is the system's reason,
  // such as "Resource temporarily unavailable (os error 11)".
  static Result<NamedThread> start(std::string name, std::function<void()> body, std::size_t stack_size = 0);

  NamedThread(NamedThread&& other) noexcept;
  NamedThread& operator=(NamedThread&&) = delete;
  ~NamedThread();  // detaches a thread that was neither joined nor detached

  void join();
  void detach();

 private:
  explicit NamedThread(unsigned long handle) : handle_(handle), joinable_(true) {}
  unsigned long handle_ = 0;
  bool joinable_ = false;
};

std::string_view current_thread_name();

// The system's text for an errno value, as "<reason> (os error <n>)".
std::string os_error_text(int code);

}  // namespace studio
