#pragma once

// Bringing the runtime into a usable state: its state folder and
// configuration file, the sanitised configuration, and a gateway that answers
// on 127.0.0.1:18789; on a remote host one fixed shell line does the same.

#include <optional>
#include <string>
#include <string_view>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"
#include "shell/command.hpp"

namespace studio {

struct PrepareTarnwickRuntimeRequest {
  std::optional<bool> ensure_gateway;  // absent or null: true
  std::optional<RemoteTarnwickConnectionRequest> remote;
};

template <>
struct RecordTraits<PrepareTarnwickRuntimeRequest> {
  static constexpr std::string_view name = "PrepareTarnwickRuntimeRequest";
  static constexpr auto fields = std::tuple{field("ensureGateway", &PrepareTarnwickRuntimeRequest::ensure_gateway),
                                            field("remote", &PrepareTarnwickRuntimeRequest::remote)};
};

struct PrepareTarnwickRuntimeResponse {
  bool runtime_ready = true;
  bool gateway_ready = false;
  std::string message;

  bool operator==(const PrepareTarnwickRuntimeResponse&) const = default;
};

template <>
struct RecordTraits<PrepareTarnwickRuntimeResponse> {
  static constexpr std::string_view name = "PrepareTarnwickRuntimeResponse";
  static constexpr auto fields =
      std::tuple{field("runtimeReady", &PrepareTarnwickRuntimeResponse::runtime_ready),
                 field("gatewayReady", &PrepareTarnwickRuntimeResponse::gateway_ready),
                 field("message", &PrepareTarnwickRuntimeResponse::message)};
};

inline constexpr std::string_view kGatewayProbeHost = "127.0.0.1";
inline constexpr int kGatewayProbePort = 18789;

// Run as they stand on the remote host: they exit non-zero only when the
// runtime's tool is missing there ("tarnwick not found" on standard error).
inline constexpr std::string_view kRemoteGatewayPreparationLine =
    "if ! command -v tarnwick >/dev/null 2>&1; then echo 'tarnwick not found' >&2; exit 1; fi; "
    "tarnwick doctor --repair >/dev/null 2>&1 || true; tarnwick gateway install --force >/dev/null 2>&1 || true; "
    "tarnwick gateway restart >/dev/null 2>&1 || tarnwick gateway start >/dev/null 2>&1 || true; "
    "tarnwick gateway status >/dev/null 2>&1 || true";
inline constexpr std::string_view kRemoteRuntimeOnlyPreparationLine =
    "if ! command -v tarnwick >/dev/null 2>&1; then echo 'tarnwick not found' >&2; exit 1; fi; "
    "tarnwick doctor --repair >/dev/null 2>&1 || true; tarnwick status >/dev/null 2>&1 || true";

// With false: success at once, nothing touched. With true, on this machine:
// ~/.tarnwick (0700) and its tarnwick.json (created as "{}\n", 0600), the
// configuration sanitised, then the gateway started in at most three attempts
// until it answers. Errors: the sanitising texts, the last failed start
// ("gateway start attempt <n> [retry |fallback ]failed: <error>"), or
// "failed to start Tarnwick gateway. gateway remains unreachable after retries".
// Runs on the caller's thread and takes no lock.
Result<void> ensure_tarnwick_runtime_ready(bool start_gateway);

// A TCP connect to 127.0.0.1:18789, else the text of `tarnwick gateway status`.
bool is_gateway_reachable();

// `tarnwick gateway restart`, else `tarnwick gateway start` (whose error counts).
Result<void> start_local_tarnwick_gateway_prefer_hidden();

// The remote configuration sanitised and the gateway preparation line run
// (session of 600 s). Error: the sanitising and SSH texts, or "failed to
// restart remote Tarnwick gateway after enabling plugin (exit code: <code>)[: <error output>]".
Result<void> restart_remote_tarnwick_gateway(const RemoteTarnwickConnectionRequest& remote);

Result<PrepareTarnwickRuntimeResponse> prepare_tarnwick_runtime_blocking(
    bool ensure_gateway, std::optional<RemoteTarnwickConnectionRequest> remote);

// The command "prepare_tarnwick_runtime" (on its named thread).
Result<PrepareTarnwickRuntimeResponse> prepare_tarnwick_runtime(std::optional<PrepareTarnwickRuntimeRequest> request);

// Its binder: decodes the request and writes the diagnostic line before the
// thread starts.
Result<CommandWork> bind_prepare_tarnwick_runtime(const AppHandlePtr& app, const std::optional<json>& argument,
                                                  const RepeatedKeys* repeated);

}  // namespace studio
