/*
 * Runs one gateway method through the command-line tool and turns what it prints into a JSON
 * value. The local and the remote run take the same path: serialize the parameters, derive the
 * tool's timeout from them, run, parse the reply out of the output and unwrap its result. They
 * differ on failure: the local runner is handed simplify_gateway_error_text to shorten the tool's
 * output, while the remote one looks at the exit status and applies it itself.
 */
#include "channels/gateway_call.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "core/shell_quote.hpp"
#include "core/text.hpp"
#include "exec/local_command.hpp"
#include "exec/output_json.hpp"
#include "exec/output_text.hpp"
#include "exec/remote_command.hpp"

namespace studio {

namespace {

constexpr std::uint64_t kDefaultMethodTimeoutMs = 10000;
constexpr std::uint64_t kToolTimeoutMarginMs = 15000;
constexpr std::uint64_t kMaxToolTimeoutMs = 300000;

// The parameters as the tool's `--params` takes them; throws on text that is
// not valid UTF-8.
Result<std::string> compact_params_text(const json& params) {
  try {
    return params.dump();
  } catch (const json::exception& error) {
    return fail(error.what());
  }
}

bool is_noise_line(std::string_view line) {
  return line.starts_with("[plugins]") || line.find(": Registered ") != std::string_view::npos ||
         line.starts_with("tarnwick gateway call ");
}

// Phrases match anywhere in the line but with exact case: "Error: gateway closed" is picked,
// "Gateway closed" is not.
bool names_gateway_failure(std::string_view line) {
  constexpr std::array<std::string_view, 6> phrases{"Gateway call failed", "gateway timeout after", "web login",
                                                    "provider is not available", "gateway closed", "timed out"};
  return std::ranges::any_of(phrases, [&](std::string_view phrase) { return line.find(phrase) != line.npos; });
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const auto& line : lines) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  return joined;
}

}  // namespace

// A timeoutMs of 35000 gives 50000, and 290000 gives 305000, held to 300000. Parameters that are
// no object, or a timeoutMs that is negative, fractional or a text, fall back to 10000 and give
// 25000.
std::uint64_t gateway_call_timeout_ms(const json& params) {
  std::uint64_t method_ms = kDefaultMethodTimeoutMs;
  if (params.is_object()) {
    auto found = params.find("timeoutMs");
    if (found != params.end()) {
      // The JSON library stores signed and unsigned integers as different kinds, so a value built
      // from a plain int fails the first test and is taken by the second.
      if (found->is_number_unsigned()) method_ms = found->get<std::uint64_t>();
      else if (found->is_number_integer() && found->get<std::int64_t>() >= 0) method_ms = found->get<std::int64_t>();
    }
  }
  // The check subtracts from the maximum because adding first could wrap round to a tiny timeout.
  // A sum that would overflow becomes the largest value, which the cap below then brings to
  // 300000.
  std::uint64_t sum = method_ms > std::numeric_limits<std::uint64_t>::max() - kToolTimeoutMarginMs
                          ? std::numeric_limits<std::uint64_t>::max()
                          : method_ms + kToolTimeoutMarginMs;
  return std::min(sum, kMaxToolTimeoutMs);
}

Result<json> run_gateway_call_local(std::string_view method, const json& params) {
  auto params_text = compact_params_text(params);
  if (!params_text) return fail("failed to serialize gateway params: " + params_text.error());
  auto output = run_tarnwick_command_shortened({"gateway", "call", "--json", "--timeout",
                                               std::to_string(gateway_call_timeout_ms(params)), "--params",
                                               std::move(*params_text), std::string(method)},
                                              &simplify_gateway_error_text);
  if (!output) return fail(std::move(output.error()));
  auto reply = parse_json_prefix_from_output(*output);
  if (!reply) return fail(std::move(reply.error()));
  return unwrap_gateway_result_payload(std::move(*reply));
}

Result<json> run_gateway_call_remote(SshSession& session, std::string_view method, const json& params) {
  auto params_text = compact_params_text(params);
  if (!params_text) return fail("failed to serialize remote gateway params: " + params_text.error());
  // This line is read by a shell on the host, so the JSON, with its double quotes and possible
  // blanks, must be quoted to arrive as one argument.
  std::string line = "tarnwick gateway call --json --timeout " + std::to_string(gateway_call_timeout_ms(params)) +
                     " --params " + shell_single_quote(*params_text) + " " + shell_single_quote(method);
  auto capture = ssh_exec_capture(session, line);
  if (!capture) return fail(std::move(capture.error()));
  // Both streams are cleaned and merged before the status is looked at, so the error text or the
  // reply is found whichever stream the tool wrote it to.
  std::string output = merge_command_output(clean_tarnwick_output_text(capture->stdout_text),
                                            clean_tarnwick_output_text(capture->stderr_text));
  // A non-zero exit is a failure even when the output holds JSON. The exit code is reported only
  // when the tool printed nothing that can be shown.
  if (capture->exit_status != 0) {
    std::string simplified = simplify_gateway_error_text(output);
    if (!trim(simplified).empty()) return fail(bounded_text(trim(simplified)));
    return fail("remote gateway call failed (exit code: " + remote_exit_code_text(*capture) + ")");
  }
  auto reply = parse_json_prefix_from_output(output);
  if (!reply) return fail(std::move(reply.error()));
  return unwrap_gateway_result_payload(std::move(*reply));
}

// Only the outermost "result" is taken off; one nested inside it stays as it is.
json unwrap_gateway_result_payload(json reply) {
  if (reply.is_object()) {
    auto found = reply.find("result");
    if (found != reply.end()) return std::move(*found);
  }
  return reply;
}

// For the lines "[plugins] loaded", "gateway closed" and "see the log", the first is dropped as
// noise and the third because the second names a failure, leaving "gateway closed". Kept lines
// stay in their order, repeats included.
std::string simplify_gateway_error_text(std::string_view text) {
  std::vector<std::string> lines = collect_trimmed_non_empty_lines(clean_tarnwick_output_text(text));
  if (lines.empty()) return {};
  std::vector<std::string> candidates;
  for (const auto& line : lines)
    if (!is_noise_line(line)) candidates.push_back(line);
  if (candidates.empty()) candidates = lines;
  std::vector<std::string> selected;
  for (const auto& line : candidates)
    if (names_gateway_failure(line)) selected.push_back(line);
  return join_lines(selected.empty() ? candidates : selected);
}

}  // namespace studio
