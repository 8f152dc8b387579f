#pragma once

// An unbounded queue between threads: any number of senders, one receiver.
// Sending never waits; a sender learns when the receiver is gone.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace studio {

namespace channel_detail {

template <class T>
struct Shared {
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<T> queue;
  bool receiver_alive = true;
};

}  // namespace channel_detail

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel();

template <class T>
class Sender {
 public:
  Sender() = default;

  // False when the receiving end is gone (or this sender was never connected).
  bool send(T value) const {
    if (!shared_) return false;
    {
      std::lock_guard guard(shared_->lock);
      if (!shared_->receiver_alive) return false;
      shared_->queue.push_back(std::move(value));
    }
    shared_->arrived.notify_one();
    return true;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Sender(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // The oldest queued value, without waiting.
  std::optional<T> try_receive() {
    if (!shared_) return std::nullopt;
    std::lock_guard guard(shared_->lock);
    return pop();
  }

  // The oldest value, waiting up to `limit` for one to arrive.
  std::optional<T> receive_for(std::chrono::milliseconds limit) {
    if (!shared_) return std::nullopt;
    std::unique_lock guard(shared_->lock);
    shared_->arrived.wait_for(guard, limit, [&] { return !shared_->queue.empty(); });
    return pop();
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {}

  std::optional<T> pop() {
    if (shared_->queue.empty()) return std::nullopt;
    T value = std::move(shared_->queue.front());
    shared_->queue.pop_front();
    return value;
  }

  // Later sends fail, and what is still queued goes with the receiver.
  void close() {
    if (!shared_) return;
    std::lock_guard guard(shared_->lock);
    shared_->receiver_alive = false;
    shared_->queue.clear();
  }

  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto shared = std::make_shared<channel_detail::Shared<T>>();
  return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace studio
