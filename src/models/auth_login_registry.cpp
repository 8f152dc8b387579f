/*
 * Keeps the sign-in sessions and the senders of their input in two separately locked tables, both
 * keyed by session id. A session stays listed after it finishes, so its outcome can still be
 * polled, until a later registration prunes it. A sender is listed only from put to remove, and
 * its absence is how callers learn that no input is taken.
 */
#include "models/auth_login_registry.hpp"

#include <unistd.h>

#include <algorithm>

namespace studio {

std::string ModelAuthLoginSessionRegistry::register_session(SharedModelAuthLoginSession session,
                                                            std::uint64_t now_millis) {
  std::lock_guard guard(lock_);
  std::string id = "model-auth-" + std::to_string(::getpid()) + "-" + std::to_string(millis_.next(now_millis));
  sessions_.emplace_back(id, std::move(session));

  // With 26 entries of which 10 are finished, the 6 oldest finished ones go and 20 remain; with
  // only 3 finished, 23 remain. If none is finished the table simply grows.
  if (sessions_.size() >= kPruneThreshold) {
    // Keys are gathered first because erasing inside the loop over sessions_ would invalidate its
    // iterators.
    std::vector<std::string> finished;
    for (const auto& [key, entry] : sessions_) {
      std::lock_guard session_guard(entry->lock);
      if (entry->state.finished) finished.push_back(key);
    }
    for (const auto& key : finished) {
      if (sessions_.size() <= kPruneFloor) break;
      std::erase_if(sessions_, [&](const auto& entry) { return entry.first == key; });
    }
  }
  return id;
}

SharedModelAuthLoginSession ModelAuthLoginSessionRegistry::find(std::string_view id) const {
  std::lock_guard guard(lock_);
  for (const auto& [key, session] : sessions_)
    if (key == id) return session;
  return nullptr;
}

std::vector<std::string> ModelAuthLoginSessionRegistry::ids() const {
  std::lock_guard guard(lock_);
  std::vector<std::string> out;
  for (const auto& entry : sessions_) out.push_back(entry.first);
  return out;
}

void ModelAuthLoginInputSenders::put(const std::string& id, Sender<std::string> sender) {
  std::lock_guard guard(lock_);
  senders_.insert_or_assign(id, std::move(sender));
}

void ModelAuthLoginInputSenders::remove(const std::string& id) {
  std::lock_guard guard(lock_);
  senders_.erase(id);
}

std::optional<Sender<std::string>> ModelAuthLoginInputSenders::find(const std::string& id) const {
  std::lock_guard guard(lock_);
  auto found = senders_.find(id);
  if (found == senders_.end()) return std::nullopt;
  // Hands out a copy, so the caller sends without holding the registry's lock.
  return found->second;
}

// Never destroyed: detached sign-in workers may still use them while the
// process exits.
ModelAuthLoginSessionRegistry& MODEL_AUTH_LOGIN_SESSIONS() {
  static auto* registry = new ModelAuthLoginSessionRegistry();
  return *registry;
}

ModelAuthLoginInputSenders& MODEL_AUTH_LOGIN_INPUT_SENDERS() {
  static auto* senders = new ModelAuthLoginInputSenders();
  return *senders;
}

}  // namespace studio
