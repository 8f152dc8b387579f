#pragma once

// Adding and removing an agent through the runtime's own tool ("tarnwick
// agents add/delete ... --json"), locally or on a remote host.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"

namespace studio {

struct CreateTarnwickAgentRequest {
  std::string agent_id;
  std::string workspace;
  std::string agent_dir;
  std::optional<std::string> model;
  std::optional<std::vector<std::string>> bindings;        // absent: none
  std::optional<RemoteTarnwickConnectionRequest> remote;  // absent: the local machine
};

template <>
struct RecordTraits<CreateTarnwickAgentRequest> {
  static constexpr std::string_view name = "CreateTarnwickAgentRequest";
  static constexpr auto fields = std::tuple{field("agentId", &CreateTarnwickAgentRequest::agent_id),
                                            to_program("workspace", &CreateTarnwickAgentRequest::workspace),
                                            to_program("agentDir", &CreateTarnwickAgentRequest::agent_dir),
                                            to_program("model", &CreateTarnwickAgentRequest::model),
                                            to_program("bindings", &CreateTarnwickAgentRequest::bindings),
                                            field("remote", &CreateTarnwickAgentRequest::remote)};
};

struct CreateTarnwickAgentResponse {
  std::string agent_id;
  std::string name;
  std::string workspace;
  std::string agent_dir;
  std::vector<std::string> bindings_added;
};

template <>
struct RecordTraits<CreateTarnwickAgentResponse> {
  static constexpr std::string_view name = "CreateTarnwickAgentResponse";
  static constexpr auto fields = std::tuple{field("agentId", &CreateTarnwickAgentResponse::agent_id),
                                            field("name", &CreateTarnwickAgentResponse::name),
                                            field("workspace", &CreateTarnwickAgentResponse::workspace),
                                            field("agentDir", &CreateTarnwickAgentResponse::agent_dir),
                                            field("bindingsAdded", &CreateTarnwickAgentResponse::bindings_added)};
};

struct DeleteTarnwickAgentRequest {
  std::string agent_id;
  std::optional<RemoteTarnwickConnectionRequest> remote;  // absent: the local machine
};

template <>
struct RecordTraits<DeleteTarnwickAgentRequest> {
  static constexpr std::string_view name = "DeleteTarnwickAgentRequest";
  static constexpr auto fields = std::tuple{field("agentId", &DeleteTarnwickAgentRequest::agent_id),
                                            field("remote", &DeleteTarnwickAgentRequest::remote)};
};

struct DeleteTarnwickAgentResponse {
  std::string agent_id;
  bool deleted = false;
  std::string message;
};

template <>
struct RecordTraits<DeleteTarnwickAgentResponse> {
  static constexpr std::string_view name = "DeleteTarnwickAgentResponse";
  static constexpr auto fields = std::tuple{field("agentId", &DeleteTarnwickAgentResponse::agent_id),
                                            field("deleted", &DeleteTarnwickAgentResponse::deleted),
                                            field("message", &DeleteTarnwickAgentResponse::message)};
};

// The identifier trimmed: ASCII letters, digits, "-" and "_" only, not beginning with "-".
// Errors: "agent id is required", "agent id may only contain letters, numbers, '-' and '_'",
// "agent id must not begin with '-'".
Result<std::string> validate_tarnwick_agent_id(std::string_view agent_id);

// The tool's arguments for a create, every value trimmed, after the checks of
// the request in order: the identifier, "workspace is required", "agentDir is
// required", "invalid binding '<binding>': whitespace is not allowed".
Result<std::vector<std::string>> build_create_tarnwick_agent_args(const CreateTarnwickAgentRequest& request);

// The command (on the blocking pool). A remote host's configuration is
// sanitised first. Errors: the checks above, the tool run's, the sanitising's
// and the session's texts, the JSON extraction's, "invalid create agent
// response payload", "create agent response missing agentId|workspace|agentDir".
Result<CreateTarnwickAgentResponse> create_tarnwick_agent_impl(CreateTarnwickAgentRequest request);

// The command (on the blocking pool). A successful run whose reply cannot be
// read counts as a deletion. Errors: the identifier check's, the tool run's,
// the sanitising's and the session's texts.
Result<DeleteTarnwickAgentResponse> delete_tarnwick_agent_impl(DeleteTarnwickAgentRequest request);

}  // namespace studio
