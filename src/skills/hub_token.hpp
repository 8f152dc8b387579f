#pragma once

// The skill hub token of this machine or of a remote host: saved by handing
// it to the hub tool's own sign-in (the program never writes the tool's
// configuration), and reported by reading that configuration and asking the
// tool which account is signed in. The token never appears in a text of ours.

#include <optional>
#include <string>
#include <string_view>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"

namespace studio {

struct SaveMorvaneTokenRequest {
  std::string token;
  std::optional<RemoteTarnwickConnectionRequest> remote;
};

template <>
struct RecordTraits<SaveMorvaneTokenRequest> {
  static constexpr std::string_view name = "SaveMorvaneTokenRequest";
  static constexpr auto fields = std::tuple{to_program("token", &SaveMorvaneTokenRequest::token),
                                            field("remote", &SaveMorvaneTokenRequest::remote)};
};

struct LoadMorvaneTokenStatusRequest {
  std::optional<RemoteTarnwickConnectionRequest> remote;
};

template <>
struct RecordTraits<LoadMorvaneTokenStatusRequest> {
  static constexpr std::string_view name = "LoadMorvaneTokenStatusRequest";
  static constexpr auto fields = std::tuple{field("remote", &LoadMorvaneTokenStatusRequest::remote)};
};

struct SaveMorvaneTokenResponse {
  bool configured = false;
  std::optional<std::string> account_label;
  std::string message;
};

template <>
struct RecordTraits<SaveMorvaneTokenResponse> {
  static constexpr std::string_view name = "SaveMorvaneTokenResponse";
  static constexpr auto fields = std::tuple{field("configured", &SaveMorvaneTokenResponse::configured),
                                            field("accountLabel", &SaveMorvaneTokenResponse::account_label),
                                            field("message", &SaveMorvaneTokenResponse::message)};
};

struct LoadMorvaneTokenStatusResponse {
  bool cli_available = false;
  bool configured = false;
  std::optional<std::string> account_label;
  std::string message;
};

template <>
struct RecordTraits<LoadMorvaneTokenStatusResponse> {
  static constexpr std::string_view name = "LoadMorvaneTokenStatusResponse";
  static constexpr auto fields = std::tuple{field("cliAvailable", &LoadMorvaneTokenStatusResponse::cli_available),
                                            field("configured", &LoadMorvaneTokenStatusResponse::configured),
                                            field("accountLabel", &LoadMorvaneTokenStatusResponse::account_label),
                                            field("message", &LoadMorvaneTokenStatusResponse::message)};
};

// The commands: a blank token fails with "Morvane token is required.";
// without `remote` this machine, with it that host.
Result<SaveMorvaneTokenResponse> save_morvane_token(SaveMorvaneTokenRequest request);
Result<LoadMorvaneTokenStatusResponse> load_morvane_token_status(LoadMorvaneTokenStatusRequest request);

// Installs the tool when missing, signs in with `login --token <token>
// --no-browser`, then reads the status.
Result<SaveMorvaneTokenResponse> save_local_morvane_token_impl(std::string token);
Result<SaveMorvaneTokenResponse> save_remote_morvane_token_impl(const RemoteTarnwickConnectionRequest& connection,
                                                                std::string token);

// This machine's status never fails: problems end up in `message`.
LoadMorvaneTokenStatusResponse load_local_morvane_token_status_impl();
Result<LoadMorvaneTokenStatusResponse> load_remote_morvane_token_status_impl(
    const RemoteTarnwickConnectionRequest& connection);

// The token a configuration file holds: strict JSON, else JSON5; the first
// non-empty string met depth first, members named token, apiToken,
// accessToken and authToken first, then the others in ascending key order.
std::optional<std::string> parse_saved_morvane_token(std::string_view text);
std::optional<std::string> extract_morvane_token_from_value(const json& value);

// The first non-empty line of `whoami`'s cleaned output, trimmed.
std::optional<std::string> extract_morvane_account_label(std::string_view output);

}  // namespace studio
