/*
 * Starts pthreads that carry a full name in thread-local storage and a shortened one in the
 * system. start() packs name and body into a heap object that thread_entry takes over, and the
 * returned handle is then joined or detached once, at the latest by its destructor.
 */
#include "core/named_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <memory>

namespace studio {

namespace {

thread_local std::string this_thread_name;

struct Start {
  std::string name;
  std::function<void()> body;
};

// Cut at 15 bytes without splitting a UTF-8 sequence.
std::string system_name(const std::string& name) {
  // Backs up while the first dropped byte is a continuation byte. "prepare-tarnwick-runtime"
  // becomes "prepare-tarnwic".
  std::size_t n = std::min<std::size_t>(name.size(), 15);
  while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return name.substr(0, n);
}

void* thread_entry(void* raw) {
  std::unique_ptr<Start> start(static_cast<Start*>(raw));
  this_thread_name = start->name;
  pthread_setname_np(pthread_self(), system_name(start->name).c_str());
  start->body();
  return nullptr;
}

}  // namespace

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

Result<NamedThread> NamedThread::start(std::string name, std::function<void()> body, std::size_t stack_size) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_size != 0) {
    if (int rc = pthread_attr_setstacksize(&attr, stack_size); rc != 0) {
      pthread_attr_destroy(&attr);
      return fail(os_error_text(rc));
    }
  }
  auto* start = new Start{std::move(name), std::move(body)};
  pthread_t handle{};
  int rc = pthread_create(&handle, &attr, thread_entry, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread exists to take ownership, so it is freed here.
    delete start;
    return fail(os_error_text(rc));
  }
  return NamedThread(static_cast<unsigned long>(handle));
}

NamedThread::NamedThread(NamedThread&& other) noexcept : handle_(other.handle_), joinable_(other.joinable_) {
  // Leaves the source with nothing to detach when it is destroyed.
  other.joinable_ = false;
}

NamedThread::~NamedThread() { detach(); }

void NamedThread::join() {
  if (joinable_) pthread_join(static_cast<pthread_t>(handle_), nullptr);
  joinable_ = false;
}

void NamedThread::detach() {
  if (joinable_) pthread_detach(static_cast<pthread_t>(handle_));
  joinable_ = false;
}

// Empty on threads not begun by NamedThread::start. The view refers to thread-local storage, so it
// must not outlive the calling thread.
std::string_view current_thread_name() { return this_thread_name; }

}  // namespace studio
