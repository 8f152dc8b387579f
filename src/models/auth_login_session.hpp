#pragma once

// Interactive model sign-ins as background sessions the interface polls: the
// command that starts one, the worker that runs it to its end, and the
// commands that read a session, hand it typed input and close it.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/record.hpp"
#include "core/result.hpp"
#include "models/auth_login_command.hpp"
#include "models/auth_login_session_state.hpp"

namespace studio {

struct StartModelAuthLoginSessionResponse {
  std::string session_id;
  std::string message;
};

template <>
struct RecordTraits<StartModelAuthLoginSessionResponse> {
  static constexpr std::string_view name = "StartModelAuthLoginSessionResponse";
  static constexpr auto fields = std::tuple{field("sessionId", &StartModelAuthLoginSessionResponse::session_id),
                                            field("message", &StartModelAuthLoginSessionResponse::message)};
};

struct GetModelAuthLoginSessionStatusRequest {
  std::string session_id;
};

template <>
struct RecordTraits<GetModelAuthLoginSessionStatusRequest> {
  static constexpr std::string_view name = "GetModelAuthLoginSessionStatusRequest";
  static constexpr auto fields = std::tuple{field("sessionId", &GetModelAuthLoginSessionStatusRequest::session_id)};
};

struct GetModelAuthLoginSessionStatusResponse {
  std::string session_id;
  ModelAuthLoginStatus status = ModelAuthLoginStatus::starting;
  std::string message;
  std::optional<std::string> login_url;
  std::optional<std::string> verification_uri;
  std::optional<std::string> user_code;
  bool awaiting_input = false;
  std::optional<std::string> input_prompt;
  bool success = false;
  bool finished = false;
  std::vector<std::string> logs;  // oldest first
};

template <>
struct RecordTraits<GetModelAuthLoginSessionStatusResponse> {
  using R = GetModelAuthLoginSessionStatusResponse;
  static constexpr std::string_view name = "GetModelAuthLoginSessionStatusResponse";
  static constexpr auto fields =
      std::tuple{field("sessionId", &R::session_id),         field("status", &R::status),
                 field("message", &R::message),              field("loginUrl", &R::login_url),
                 field("verificationUri", &R::verification_uri), field("userCode", &R::user_code),
                 field("awaitingInput", &R::awaiting_input), field("inputPrompt", &R::input_prompt),
                 field("success", &R::success),              field("finished", &R::finished),
                 field("logs", &R::logs)};
};

struct SubmitModelAuthLoginSessionInputRequest {
  std::string session_id;
  std::string input;
};

template <>
struct RecordTraits<SubmitModelAuthLoginSessionInputRequest> {
  static constexpr std::string_view name = "SubmitModelAuthLoginSessionInputRequest";
  static constexpr auto fields = std::tuple{field("sessionId", &SubmitModelAuthLoginSessionInputRequest::session_id),
                                            field("input", &SubmitModelAuthLoginSessionInputRequest::input)};
};

struct CompleteModelAuthLoginSessionRequest {
  std::string session_id;
  bool success = false;
  std::optional<std::string> message;
};

template <>
struct RecordTraits<CompleteModelAuthLoginSessionRequest> {
  static constexpr std::string_view name = "CompleteModelAuthLoginSessionRequest";
  static constexpr auto fields = std::tuple{field("sessionId", &CompleteModelAuthLoginSessionRequest::session_id),
                                            field("success", &CompleteModelAuthLoginSessionRequest::success),
                                            field("message", &CompleteModelAuthLoginSessionRequest::message)};
};

// Checks the request, registers a session and starts its worker; answers at
// once with the session's id and "Model auth login session started.".
Result<StartModelAuthLoginSessionResponse> start_model_auth_login_session(RunModelAuthLoginRequest request);

// Every field of the session, under the id as asked (trimmed).
Result<GetModelAuthLoginSessionStatusResponse> get_model_auth_login_session_status(
    GetModelAuthLoginSessionStatusRequest request);

// Hands the trimmed input to the running sign-in, which types it followed by
// a carriage return. Only a browser sign-in still running takes input.
Result<std::nullptr_t> submit_model_auth_login_session_input(SubmitModelAuthLoginSessionInputRequest request);

// Gives the session an outcome chosen by the interface. The sign-in itself
// runs on and gives the session its own outcome when it ends.
Result<std::nullptr_t> complete_model_auth_login_session(CompleteModelAuthLoginSessionRequest request);

}  // namespace studio
