#pragma once

// The state of one model sign-in session, shared by the registry, the
// session's worker and whatever feeds it output (readers, the remote stream,
// the callback relay). Every change happens under the session's own lock,
// held only for short field updates: never while reading output, writing to
// a process or waiting on the network.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/record.hpp"

namespace studio {

enum class ModelAuthLoginStatus { starting, running, waiting, waiting_input, success, error };

template <>
struct EnumTraits<ModelAuthLoginStatus> {
  static constexpr std::pair<ModelAuthLoginStatus, std::string_view> names[] = {
      {ModelAuthLoginStatus::starting, "starting"}, {ModelAuthLoginStatus::running, "running"},
      {ModelAuthLoginStatus::waiting, "waiting"},   {ModelAuthLoginStatus::waiting_input, "waiting_input"},
      {ModelAuthLoginStatus::success, "success"},   {ModelAuthLoginStatus::error, "error"}};
};

inline constexpr std::size_t kModelAuthLoginLogLimit = 400;

struct ModelAuthLoginSessionState {
  std::string provider_id;
  std::string login_mode;
  ModelAuthLoginStatus status = ModelAuthLoginStatus::starting;
  std::string message = "Starting model auth login...";
  std::deque<std::string> logs;  // oldest first, at most kModelAuthLoginLogLimit
  std::optional<std::string> login_url;
  std::optional<std::string> verification_uri;
  std::optional<std::string> user_code;
  std::optional<std::string> input_prompt;  // the output line that asked for input
  bool awaiting_input = false;
  bool success = false;
  bool finished = false;  // the session has an outcome
};

struct ModelAuthLoginSession {
  mutable std::mutex lock;
  ModelAuthLoginSessionState state;
};

using SharedModelAuthLoginSession = std::shared_ptr<ModelAuthLoginSession>;

inline SharedModelAuthLoginSession make_model_auth_login_session(std::string provider_id, std::string login_mode) {
  auto session = std::make_shared<ModelAuthLoginSession>();
  session->state.provider_id = std::move(provider_id);
  session->state.login_mode = std::move(login_mode);
  return session;
}

// A copy of every field, taken under the lock.
inline ModelAuthLoginSessionState snapshot(const ModelAuthLoginSession& session) {
  std::lock_guard guard(session.lock);
  return session.state;
}

// Typed input has reached the tool: it no longer waits, and an unfinished
// session is running again.
inline void note_model_auth_login_input_written(ModelAuthLoginSession& session) {
  std::lock_guard guard(session.lock);
  session.state.awaiting_input = false;
  session.state.input_prompt.reset();
  if (!session.state.finished) session.state.status = ModelAuthLoginStatus::running;
}

// Gives the session its outcome; a later call replaces an earlier one. The
// prompt, the addresses, the code and the log stay.
inline void finalize_model_auth_login_session(ModelAuthLoginSession& session, bool success, std::string message) {
  std::lock_guard guard(session.lock);
  session.state.success = success;
  session.state.finished = true;
  session.state.status = success ? ModelAuthLoginStatus::success : ModelAuthLoginStatus::error;
  session.state.message = std::move(message);
  session.state.awaiting_input = false;
}

}  // namespace studio
