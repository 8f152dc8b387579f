#pragma once

// The two process-wide registries of model sign-in sessions: the sessions by
// id, and the input channels of the sign-ins that take typed input.
//
// Lock order: the session registry's lock may be held while one session's
// lock is taken (only while pruning); nothing takes it while holding a
// session's lock. The input registry's lock is never held with another.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/channel.hpp"
#include "core/unique_millis.hpp"
#include "models/auth_login_session_state.hpp"

namespace studio {

class ModelAuthLoginSessionRegistry {
 public:
  // Registration starts pruning once the map holds this many sessions...
  static constexpr std::size_t kPruneThreshold = 26;
  // ...and pruning stops before the map would hold fewer than this many.
  static constexpr std::size_t kPruneFloor = 20;

  // Registers the session under a new id "model-auth-<process id>-<milliseconds>",
  // then removes finished sessions, oldest first, while the map holds more than
  // kPruneFloor and kPruneThreshold was reached. Unfinished sessions always stay.
  // The milliseconds are `now_millis`, or the next value no earlier session of
  // this process got, so sessions started in the same millisecond keep apart.
  std::string register_session(SharedModelAuthLoginSession session, std::uint64_t now_millis);

  SharedModelAuthLoginSession find(std::string_view id) const;

  // The ids, oldest first.
  std::vector<std::string> ids() const;

 private:
  mutable std::mutex lock_;
  std::vector<std::pair<std::string, SharedModelAuthLoginSession>> sessions_;  // oldest first
  UniqueMillis millis_;
};

class ModelAuthLoginInputSenders {
 public:
  // Replaces an older sender under the same id.
  void put(const std::string& id, Sender<std::string> sender);
  void remove(const std::string& id);
  std::optional<Sender<std::string>> find(const std::string& id) const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, Sender<std::string>, std::less<>> senders_;
};

// The registries of this process, created on first use.
ModelAuthLoginSessionRegistry& MODEL_AUTH_LOGIN_SESSIONS();
ModelAuthLoginInputSenders& MODEL_AUTH_LOGIN_INPUT_SENDERS();

}  // namespace studio
