#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace studio {

// Threads for work that blocks (programs, SSH sessions, waits of up to ten
// minutes). The pool grows by one thread whenever a job arrives and no worker
// is idle, up to a ceiling; a worker idle for the keep-alive time retires.
class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 512,
                        std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
  ~BlockingPool();  // lets running jobs finish and waits for every worker to leave
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // The job must not throw; a job that does is dropped and its worker lives on.
  // False once the pool has shut down: the job is dropped unrun.
  bool submit(std::function<void()> job);

  // Takes no more jobs, drops those still queued and waits until the running
  // ones have ended. For the end of the process: static objects that jobs use
  // may go only after this.
  void shut_down();

  std::size_t thread_count() const;

  // The process's own pool; it lives until the process ends.
  static BlockingPool& shared();

 private:
  void work();

  const std::size_t max_threads_;
  const std::chrono::milliseconds keep_alive_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable gone_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  bool shut_down_ = false;
};

}  // namespace studio
