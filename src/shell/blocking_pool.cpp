/*
 * Runs queued jobs on detached worker threads that are added on demand and leave when idle or told
 * to stop. submit puts a job in the queue and then either signals a worker or starts one, and each
 * worker loops in work. A single mutex guards the queue, the counters and the flags. wake_ tells
 * workers of a job or a stop, and gone_ tells the destructor and shut_down that a worker has left.
 * As no thread is ever joined, threads_ falling to zero is what those two wait for.
 */
#include "shell/blocking_pool.hpp"

#include "core/named_thread.hpp"

namespace studio {

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_threads_(max_threads), keep_alive_(keep_alive) {}

// Unlike shut_down, this leaves the queue alone: a worker stops only once it finds the queue
// empty, so the workers still there run the queued jobs first.
BlockingPool::~BlockingPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  gone_.wait(lock, [&] { return threads_ == 0; });
}

BlockingPool& BlockingPool::shared() {
  static auto* pool = new BlockingPool();  // never destroyed: workers may outlive main
  return *pool;
}

// A thread counts from just before it is started until it leaves its loop, whether busy or idle.
std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

// Must not be called from a job of this same pool: that job's worker is counted in threads_, so
// the wait would never end.
void BlockingPool::shut_down() {
  std::deque<std::function<void()>> dropped;  // what they hold goes after the lock is let go
  std::unique_lock lock(mutex_);
  // shut_down_ makes submit refuse new jobs, while stopping_ sends the workers home. Both are set
  // under the lock together with emptying the queue, so no job can slip in between.
  shut_down_ = true;
  stopping_ = true;
  dropped.swap(jobs_);
  wake_.notify_all();
  gone_.wait(lock, [&] { return threads_ == 0; });
}

bool BlockingPool::submit(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  if (shut_down_) return false;
  jobs_.push_back(std::move(job));
  // At the ceiling no thread is added: a busy worker looks at the queue again after its job and
  // takes this one then, even if nobody was waiting for the signal.
  if (idle_ > 0 || threads_ >= max_threads_) {
    wake_.notify_one();
    return true;
  }
  // Counted before the lock is let go, so that submits running at the same time cannot pass the
  // ceiling together, and a shut-down that starts meanwhile waits for this thread too.
  ++threads_;
  lock.unlock();
  auto started = NamedThread::start("blocking-worker", [this] { work(); });
  if (!started) {
    // No new thread: the job waits for a worker that is already there.
    lock.lock();
    --threads_;
    wake_.notify_one();
    return true;
  }
  started->detach();
  return true;
}

void BlockingPool::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    // The queue is looked at before stopping_, which is what lets jobs still queued at destruction
    // run.
    if (jobs_.empty()) {
      if (stopping_) break;
      ++idle_;
      // The result is false only if the time ran out with no job queued and no stop asked for.
      // Otherwise the loop starts over and finds out which of the two it was.
      bool woken = wake_.wait_for(lock, keep_alive_, [&] { return !jobs_.empty() || stopping_; });
      --idle_;
      if (!woken) break;  // idle too long
      continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // The job runs without the lock, so other workers can go on and the job itself may call
    // submit.
    lock.unlock();
    try {
      // An exception leaving a thread's function would end the whole process, so it is swallowed
      // here.
      job();
    } catch (...) {
    }
    // Destroys what the job captured while the lock is still free. Left to the end of the loop
    // body, it would happen under the lock, and a captured object whose destructor calls into the
    // pool would block on the mutex its own thread holds.
    job = nullptr;
    lock.lock();
  }
  --threads_;
  // Signalled while the lock is still held: the waiting destructor cannot get past its wait, and
  // so destroy gone_, before this call has returned.
  gone_.notify_all();
}

}  // namespace studio
