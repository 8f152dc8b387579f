/*
 * Builds the tool's command lines for adding and deleting an agent, runs them and turns the
 * printed JSON into response records. A create request goes through the argument builder, a delete
 * only through the identifier check; both then share run_agents_command, which chooses between the
 * local and the remote run. The checks come before the run, so a refused request never reaches the
 * instance. After a successful run, create still fails when the reply lacks a required field,
 * while delete falls back to default values.
 */
#include "agents/agent_manage.hpp"

#include "agents/runtime_reply.hpp"
#include "config/config_sanitize.hpp"
#include "core/text.hpp"
#include "exec/local_command.hpp"
#include "exec/output_json.hpp"
#include "exec/remote_command.hpp"
#include "exec/ssh_session.hpp"

namespace studio {

namespace {

constexpr std::string_view kDeletedMessage = "Agent deleted successfully.";

// The ranges are spelled out, so the locale plays no part, and the bytes of a multi-byte UTF-8
// character match none of them.
bool is_agent_id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Goes by whole characters rather than bytes, so white space outside ASCII counts too. A byte that
// does not decode has length 0 and is stepped over singly; without that the loop would never
// advance.
bool holds_white_space(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    auto ch = decode_utf8_char(text, at);
    if (ch.length == 0) {
      ++at;
      continue;
    }
    if (is_unicode_white_space(ch.code)) return true;
    at += ch.length;
  }
  return false;
}

// The tool's run on the instance; a remote host's configuration is made safe
// for the runtime first.
Result<std::string> run_agents_command(std::vector<std::string> args,
                                       const std::optional<RemoteTarnwickConnectionRequest>& remote) {
  if (!remote) return run_tarnwick_command_owned(std::move(args));
  // A failure here ends the call, so the tool does not run on a host whose sanitising failed.
  if (auto sanitized = sanitize_remote_tarnwick_config(*remote); !sanitized) return fail(std::move(sanitized.error()));
  auto session = open_remote_ssh_session(*remote, kSshCommandTimeout);
  if (!session) return fail(std::move(session.error()));
  return run_remote_tarnwick_command_owned(*session, std::move(args));
}

}  // namespace

Result<std::string> validate_tarnwick_agent_id(std::string_view agent_id) {
  std::string_view id = trim(agent_id);
  if (id.empty()) return fail("agent id is required");
  for (char c : id) {
    if (!is_agent_id_char(c)) return fail("agent id may only contain letters, numbers, '-' and '_'");
  }
  // The id reaches the runtime's tool as a word of its own, where a leading "-" reads as an option.
  if (id.front() == '-') return fail("agent id must not begin with '-'");
  return std::string(id);
}

Result<std::vector<std::string>> build_create_tarnwick_agent_args(const CreateTarnwickAgentRequest& request) {
  auto id = validate_tarnwick_agent_id(request.agent_id);
  if (!id) return fail(std::move(id.error()));
  std::string workspace = trimmed(request.workspace);
  if (workspace.empty()) return fail("workspace is required");
  std::string agent_dir = trimmed(request.agent_dir);
  if (agent_dir.empty()) return fail("agentDir is required");
  std::vector<std::string> bindings;
  // A blank binding is dropped, but one with white space inside refuses the whole request: " a:b "
  // passes as "a:b", "a b" is an error.
  for (const auto& given : request.bindings.value_or(std::vector<std::string>{})) {
    std::string binding = trimmed(given);
    if (binding.empty()) continue;
    if (holds_white_space(binding))
      return fail("invalid binding '" + bounded_text(binding) + "': whitespace is not allowed");
    bindings.push_back(std::move(binding));
  }

  std::vector<std::string> args{"agents",    "add",        std::move(*id),      "--workspace", std::move(workspace),
                                "--agent-dir", std::move(agent_dir), "--non-interactive", "--json"};
  if (request.model) {
    // A blank model counts as an absent one: the option is left out rather than passed with an
    // empty value.
    if (std::string model = trimmed(*request.model); !model.empty()) {
      args.push_back("--model");
      args.push_back(std::move(model));
    }
  }
  // The option is repeated for each binding, in the request's order: a and b give "--bind a --bind
  // b".
  for (auto& binding : bindings) {
    args.push_back("--bind");
    args.push_back(std::move(binding));
  }
  return args;
}

Result<CreateTarnwickAgentResponse> create_tarnwick_agent_impl(CreateTarnwickAgentRequest request) {
  auto args = build_create_tarnwick_agent_args(request);
  if (!args) return fail(std::move(args.error()));
  auto output = run_agents_command(std::move(*args), request.remote);
  if (!output) return fail(std::move(output.error()));
  auto reply = parse_json_prefix_from_output(*output);
  if (!reply) return fail(std::move(reply.error()));
  // The extraction also accepts an array, so the type is settled before any field is looked up.
  if (!reply->is_object()) return fail("invalid create agent response payload");

  // Everything comes from the reply: the request's values stand in for none of it.
  CreateTarnwickAgentResponse created;
  auto agent_id = reply_text(*reply, "agentId");
  if (!agent_id) return fail("create agent response missing agentId");
  created.agent_id = std::move(*agent_id);
  // The name is optional and falls back to the identifier the tool reported, so agent_id has to be
  // set first.
  created.name = reply_text(*reply, "name").value_or(created.agent_id);
  auto workspace = reply_text(*reply, "workspace");
  if (!workspace) return fail("create agent response missing workspace");
  created.workspace = std::move(*workspace);
  auto agent_dir = reply_text(*reply, "agentDir");
  if (!agent_dir) return fail("create agent response missing agentDir");
  created.agent_dir = std::move(*agent_dir);
  // The bindings are optional too: without an "added" entry the list stays empty and the create
  // still succeeds.
  if (auto bindings = reply->find("bindings"); bindings != reply->end() && bindings->is_object()) {
    if (auto added = bindings->find("added"); added != bindings->end()) created.bindings_added = reply_text_list(*added);
  }
  return created;
}

Result<DeleteTarnwickAgentResponse> delete_tarnwick_agent_impl(DeleteTarnwickAgentRequest request) {
  auto id = validate_tarnwick_agent_id(request.agent_id);
  if (!id) return fail(std::move(id.error()));
  // The identifier is copied, not moved, because the default answer below needs it again.
  auto output = run_agents_command({"agents", "delete", *id, "--force", "--json"}, request.remote);
  if (!output) return fail(std::move(output.error()));

  // These defaults stand for a reply that cannot be read, and each usable field then replaces its
  // own. A reply with "deleted": false is passed on as false even though the run succeeded; a flag
  // that is not a boolean leaves true.
  DeleteTarnwickAgentResponse deleted{*id, true, std::string(kDeletedMessage)};
  // The tool has succeeded; a reply it did not print changes nothing.
  auto reply = parse_json_prefix_from_output(*output);
  if (!reply || !reply->is_object()) return deleted;
  if (auto agent_id = reply_text(*reply, "agentId")) deleted.agent_id = std::move(*agent_id);
  if (auto flag = reply->find("deleted"); flag != reply->end() && flag->is_boolean()) deleted.deleted = flag->get<bool>();
  if (auto message = reply_text(*reply, "message")) deleted.message = std::move(*message);
  return deleted;
}

}  // namespace studio
