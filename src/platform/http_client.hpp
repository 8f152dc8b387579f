#pragma once

// One HTTPS GET at a time, each on a handle of its own: the peer's certificate
// and host name are always checked against the system's CA store (and, when
// given, one more CA file). Failures carry libcurl's one-line description.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace studio {

enum class HttpTimeLimit {
  whole_request,    // one clock for everything
  answer_then_body  // one clock up to the end of the answer's headers, a fresh one for its body
};

struct HttpGetRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // name, value
  std::chrono::milliseconds time_limit{30000};
  HttpTimeLimit limit_applies_to = HttpTimeLimit::whole_request;
  // Trusted beside the system's store; empty for none.
  std::filesystem::path extra_ca_file;
  // The most body bytes read; a longer body stops the transfer there. None: no bound.
  std::optional<std::size_t> max_body_bytes;
};

struct HttpResponse {
  long status = 0;
  std::string body;
  // Set when the answer arrived but its body could not be read to its end
  // (`body` then holds what came).
  std::optional<std::string> body_error;
  // The body went past the request's `max_body_bytes` (`body_error` is then set too).
  bool body_too_large = false;
};

enum class HttpFailureStage {
  build,   // the handle could not be set up (nothing was sent)
  request  // no answer: connection, TLS, time limit before the headers ended
};

struct HttpFailure {
  HttpFailureStage stage;
  std::string message;
};

std::expected<HttpResponse, HttpFailure> http_get(const HttpGetRequest& request);

// The status as "404 Not Found"; a code without a standard phrase reads
// "599 <unknown status code>".
std::string http_status_text(long status);

// application/x-www-form-urlencoded as browsers write it: a blank becomes "+",
// ASCII letters, digits and "*-._" stay, every other byte is "%XX".
std::string form_urlencode(std::string_view text);
std::string form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace studio
