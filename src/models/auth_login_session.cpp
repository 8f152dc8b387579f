/*
 * Implements the commands that start, poll, feed and close a sign-in session. Starting validates
 * the request, registers the session and hands everything the sign-in needs to a detached worker,
 * which picks the local or remote runner and finally writes the outcome into the session. The
 * other commands share no data with the worker directly: they find the session or its input sender
 * by id in the process-wide registries. For that reason the input sender must be registered before
 * the worker starts.
 */
#include "models/auth_login_session.hpp"

#include <exception>
#include <thread>
#include <utility>

#include "core/channel.hpp"
#include "core/text.hpp"
#include "exec/local_command.hpp"
#include "exec/temp_secret_file.hpp"
#include "models/auth_callback_relay.hpp"
#include "models/auth_login_process.hpp"
#include "models/auth_login_registry.hpp"
#include "models/remote_auth_login.hpp"

namespace studio {

namespace {

constexpr std::string_view kSessionStartedMessage = "Model auth login session started.";
constexpr std::string_view kCommandCompletedMessage = "Model auth login command completed.";

// What the worker of one session owns.
struct SignInWork {
  // Shared with the registry, so the worker can still finish the session after pruning or while
  // the interface polls it.
  SharedModelAuthLoginSession session;
  std::string session_id;
  std::string login_mode;
  std::vector<std::string> args;
  std::string remote_command;  // "tarnwick <args>", for a remote host
  std::optional<RemoteTarnwickConnectionRequest> remote;
  std::optional<std::uint16_t> remote_tunnel_port;
  // Set exactly when login_mode is the provider mode; the runners dereference it in that mode
  // without a check.
  std::optional<Receiver<std::string>> input;  // browser sign-ins only
};

// Consumes work.input in the provider mode, so it can run once per work item. The session handle
// is copied, not moved, because the worker needs it afterwards to record the outcome.
Result<void> run_local_sign_in(SignInWork& work) {
  auto line = build_local_tarnwick_shell_command(work.args);
  if (!line) return fail(line.error());
  if (work.login_mode == kProviderLoginMode) {
    return run_model_auth_login_process(build_local_model_auth_login_process_spec(*line), work.session,
                                        std::move(*work.input));
  }
  return stream_local_model_auth_login(*line, work.session);
}

Result<void> run_remote_sign_in(SignInWork& work) {
  if (work.login_mode == kProviderLoginMode) {
    // An absent port and 0 both leave this empty. The relay, started earlier, does tell them
    // apart: absent means 1455 and 0 means no relay.
    std::optional<std::uint16_t> port_to_free;
    if (work.remote_tunnel_port && *work.remote_tunnel_port != 0) port_to_free = work.remote_tunnel_port;
    return run_remote_model_auth_login_with_local_tunnel(*work.remote, work.remote_command, port_to_free,
                                                         work.session, std::move(*work.input));
  }
  return stream_remote_model_auth_login(*work.remote, work.remote_command, work.session, std::nullopt);
}

// The body of the detached thread. An exception leaving it would end the whole application, so
// each one is turned into a failed outcome, and the session gets finalized on that path too.
void run_sign_in_worker(SignInWork work) {
  Result<void> outcome;
  try {
    outcome = work.remote ? run_remote_sign_in(work) : run_local_sign_in(work);
  } catch (const std::exception& fault) {
    outcome = fail(std::string("model auth login worker failed: ") + fault.what());
  } catch (...) {
    outcome = fail("model auth login worker failed");
  }
  // The input goes first, so a session that shows its outcome never seems to
  // take input that nothing reads any more.
  MODEL_AUTH_LOGIN_INPUT_SENDERS().remove(work.session_id);
  if (outcome) finalize_model_auth_login_session(*work.session, true, std::string(kCommandCompletedMessage));
  else finalize_model_auth_login_session(*work.session, false, std::move(outcome.error()));
}

// Gives the trimmed id, so " model-auth-7-1 " finds the same session as the id without blanks; an
// id of blanks only is an error.
Result<std::string> required_session_id(const std::string& session_id) {
  std::string id = trimmed(session_id);
  if (id.empty()) return fail("sessionId is required");
  return id;
}

// Turns the registry's null result into an error, so callers can dereference the session they get.
// The id is shortened in the message because it comes from the request.
Result<SharedModelAuthLoginSession> find_session(const std::string& id) {
  auto session = MODEL_AUTH_LOGIN_SESSIONS().find(id);
  if (!session) return fail("model auth login session not found: " + bounded_text(id));
  return session;
}

}  // namespace

Result<StartModelAuthLoginSessionResponse> start_model_auth_login_session(RunModelAuthLoginRequest request) {
  // Only an absent mode falls back to the provider mode here; one that is given has to match a
  // known name after trimming.
  std::string mode = request.login_mode ? trimmed(*request.login_mode) : std::string(kProviderLoginMode);
  if (mode != kProviderLoginMode && mode != kGithubCopilotLoginMode)
    return fail("start_model_auth_login_session currently supports provider|github-copilot modes only (got '" +
                bounded_text(mode) + "')");
  std::string provider = trimmed(request.provider_id);
  // Required in both modes, although the command for github-copilot does not use it, because the
  // session is created with the provider's name.
  if (provider.empty()) return fail("providerId is required");
  auto args = resolve_model_auth_login_command(request);
  if (!args) return fail(args.error());
  // The text is built now because args is moved into the work item below.
  std::string remote_command = model_auth_login_command_text(*args);

  auto session = make_model_auth_login_session(std::move(provider), mode);
  // Registration follows every check on the request, so a refused request leaves no session
  // behind.
  std::string id = MODEL_AUTH_LOGIN_SESSIONS().register_session(session, unix_millis_now());

  SignInWork work{.session = session,
                  .session_id = id,
                  .login_mode = mode,
                  .args = std::move(*args),
                  .remote_command = std::move(remote_command),
                  .remote = std::move(request.remote),
                  .remote_tunnel_port = request.remote_tunnel_port,
                  .input = {}};
  // Only this mode gets a channel. A github-copilot session has no registered sender, so
  // submitting input to it is refused.
  if (mode == kProviderLoginMode) {
    auto [sender, receiver] = make_channel<std::string>();
    // Must come before the worker starts: a sign-in that failed at once would otherwise remove its
    // sender before it was put, and the entry would then stay for good. The registry gets a copy,
    // as the relay may need the sender too.
    MODEL_AUTH_LOGIN_INPUT_SENDERS().put(id, sender);
    // A remote browser sign-in also takes its input from the callback relay
    // (absent port: the default one; 0: no relay).
    if (work.remote)
      start_local_oauth_callback_listener(work.remote_tunnel_port.value_or(kDefaultOAuthCallbackPort),
                                          std::move(sender), session);
    work.input.emplace(std::move(receiver));
  }
  // The worker owns its work item by value and nothing joins it, so the caller gets the id while
  // the sign-in is still starting; failures from here on show up only in the session's state.
  std::thread(run_sign_in_worker, std::move(work)).detach();
  return StartModelAuthLoginSessionResponse{.session_id = std::move(id), .message = std::string(kSessionStartedMessage)};
}

Result<GetModelAuthLoginSessionStatusResponse> get_model_auth_login_session_status(
    GetModelAuthLoginSessionStatusRequest request) {
  auto id = required_session_id(request.session_id);
  if (!id) return fail(id.error());
  auto session = find_session(*id);
  if (!session) return fail(session.error());
  // A local copy of the state, so its strings can be moved into the answer without touching the
  // session.
  ModelAuthLoginSessionState state = snapshot(**session);
  return GetModelAuthLoginSessionStatusResponse{.session_id = std::move(*id),
                                                .status = state.status,
                                                .message = std::move(state.message),
                                                .login_url = std::move(state.login_url),
                                                .verification_uri = std::move(state.verification_uri),
                                                .user_code = std::move(state.user_code),
                                                .awaiting_input = state.awaiting_input,
                                                .input_prompt = std::move(state.input_prompt),
                                                .success = state.success,
                                                .finished = state.finished,
                                                .logs = {state.logs.begin(), state.logs.end()}};
}

Result<std::nullptr_t> submit_model_auth_login_session_input(SubmitModelAuthLoginSessionInputRequest request) {
  auto id = required_session_id(request.session_id);
  if (!id) return fail(id.error());
  std::string input = trimmed(request.input);
  if (input.empty()) return fail("input is required");
  // Looks only at the senders, not at the sessions, so an unknown id, a github-copilot session and
  // a sign-in that has ended all give the same error.
  auto sender = MODEL_AUTH_LOGIN_INPUT_SENDERS().find(*id);
  if (!sender) return fail("model auth login session does not accept input");
  // The sign-in may end between the lookup and this call, so having found a sender does not
  // guarantee delivery. Success means the text was queued, not that it has been typed yet.
  if (!sender->send(std::move(input))) return fail("failed to deliver input to model auth login session");
  return nullptr;
}

Result<std::nullptr_t> complete_model_auth_login_session(CompleteModelAuthLoginSessionRequest request) {
  auto id = required_session_id(request.session_id);
  if (!id) return fail(id.error());
  auto session = find_session(*id);
  if (!session) return fail(session.error());
  // The default texts stand in only for an absent message: without one, success = false gives
  // "Model auth login stopped.". A given message is trimmed and bounded before it is stored.
  std::string message = request.message ? *request.message
                        : request.success ? "Model auth login completed."
                                          : "Model auth login stopped.";
  finalize_model_auth_login_session(**session, request.success, bounded_text(trim(message)));
  return nullptr;
}

}  // namespace studio
