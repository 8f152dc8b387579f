/*
 * Performs a blocking HTTP GET with libcurl, and builds form-encoded text and status lines.
 * http_get fills in a Transfer and gives its address to libcurl; while curl_easy_perform runs, the
 * callbacks for headers, body, progress and TLS read and update it, and some can stop the
 * transfer. A failure before the answer's headers are complete comes back as an HttpFailure. A
 * later one still returns the response, with the reason in body_error.
 */
#include "platform/http_client.hpp"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>

namespace studio {

namespace {

using Clock = std::chrono::steady_clock;

// libcurl's global setup must come before its other calls. call_once lets threads that arrive
// together wait for a single run.
void init_library_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
using CertList = std::vector<std::unique_ptr<X509, X509Deleter>>;

// Gives every certificate read, in file order, or an error text when the file can't be opened,
// reading fails or no certificate is found.
std::expected<CertList, std::string> read_ca_file(const std::filesystem::path& path) {
  std::string prefix = "failed to read extra CA file '" + path.string() + "': ";
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(prefix + std::strerror(errno));
  std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(prefix + "read error");

  // The BIO reads straight from `pem` without copying it, so the string must outlive the BIO.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  CertList certs;
  while (bio) {
    X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    // Null ends the loop, either because nothing is left or because the next entry can't be
    // parsed. Certificates read so far are kept.
    if (cert == nullptr) break;
    certs.emplace_back(cert);
  }
  if (certs.empty()) return std::unexpected(prefix + "no PEM certificate found");
  return certs;
}

// State shared between http_get and the callbacks of one transfer. It points to the caller's
// request, and libcurl holds this object's address, so both must stay in place until
// curl_easy_perform returns.
struct Transfer {
  const HttpGetRequest* request = nullptr;
  CertList extra_certs;
  HttpResponse response;
  // Start of the span that on_progress measures against the time limit.
  Clock::time_point clock_start = Clock::now();
  // The status of the header block being read, and whether it announced a
  // new place (a redirect that libcurl goes on to follow).
  long block_status = 0;
  bool block_has_location = false;
  // Set by the first header block that is neither interim nor a followed redirect, and never
  // cleared. It tells http_get whether a failed transfer still has a response to return.
  bool answer_headers_done = false;
  bool timed_out = false;
  std::string timeout_message;
};

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // The casts are needed because tolower is undefined for negative char values.
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// libcurl passes one header line per call, for every response in a redirect chain, so each status
// line starts a new block and the blank line closes it. For a 301 with Location followed by a 200,
// the first blank line is passed over and the second records status 200.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    auto blank = line.find(' ');
    // In "HTTP/1.1 404 Not Found" the first blank is at index 8, and the three characters from
    // index 9 give 404. A line without a blank gives 0, which counts as interim below.
    transfer->block_status = blank == std::string_view::npos ? 0 : std::atol(std::string(line.substr(blank + 1, 3)).c_str());
    transfer->block_has_location = false;
  } else if (starts_with_ignoring_case(line, "location:")) {
    transfer->block_has_location = true;
  } else if (line == "\r\n" || line == "\n") {
    bool interim = transfer->block_status < 200;
    // A 3xx status without Location, such as 304, leads nowhere further and is therefore the
    // answer itself.
    bool redirect = transfer->block_status >= 300 && transfer->block_status < 400 && transfer->block_has_location;
    if (!interim && !redirect && !transfer->answer_headers_done) {
      transfer->answer_headers_done = true;
      transfer->response.status = transfer->block_status;
      // Waiting for the answer had the limit to itself; restarting the clock gives the body the
      // full limit again.
      if (transfer->request->limit_applies_to == HttpTimeLimit::answer_then_body) transfer->clock_start = Clock::now();
    }
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const auto& bound = transfer->request->max_body_bytes;
  // The stored body never exceeds the bound, so the subtraction can't wrap. With a bound of 1000
  // and 900 bytes held, a piece of 100 is accepted and one of 101 is refused whole.
  if (bound && size * count > *bound - transfer->response.body.size()) {
    transfer->response.body_too_large = true;
    return 0;  // stops the transfer
  }
  transfer->response.body.append(data, size * count);
  return size * count;
}

// Called by libcurl at least once a second, also while nothing arrives.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - transfer->clock_start);
  // With a limit of 30000 ms, 29999 goes on and 30000 stops. The non-zero return below makes
  // libcurl abort the transfer.
  if (elapsed < transfer->request->time_limit) return 0;
  transfer->timed_out = true;
  transfer->timeout_message = "Operation timed out after " + std::to_string(elapsed.count()) + " milliseconds with " +
                              std::to_string(transfer->response.body.size()) + " bytes received";
  return 1;
}

// Adds the extra certificates to what the store already holds, so they extend the usual roots and
// don't replace them. The store takes its own reference to each, and extra_certs still frees its
// own.
CURLcode on_ssl_context(CURL*, void* ssl_context, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_context));
  for (const auto& cert : transfer->extra_certs) X509_STORE_add_cert(store, cert.get());
  return CURLE_OK;
}

// A line break inside a name or value would end the header early and turn the rest into another
// header line.
bool holds_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

// Every failure during preparation carries the build stage; the request stage is left for
// curl_easy_perform. `transfer` is declared before the handle, so it outlives the handle that
// points to it.
std::expected<HttpResponse, HttpFailure> http_get(const HttpGetRequest& request) {
  auto build_failure = [](std::string message) {
    return std::unexpected(HttpFailure{HttpFailureStage::build, std::move(message)});
  };
  init_library_once();
  Transfer transfer;
  transfer.request = &request;
  if (!request.extra_ca_file.empty()) {
    auto certs = read_ca_file(request.extra_ca_file);
    if (!certs) return build_failure(certs.error());
    transfer.extra_certs = std::move(*certs);
  }

  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return build_failure("failed to create an HTTP handle");
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || holds_line_break(name) || holds_line_break(value) || name.find(':') != std::string::npos)
      return build_failure("invalid HTTP header '" + name + "'");
    curl_slist* longer = curl_slist_append(headers.get(), (name + ": " + value).c_str());
    if (longer == nullptr) return build_failure("out of memory");
    (void)headers.release();
    // The old pointer was released first because appending to a non-empty list returns the same
    // head; a plain reset would free the list it had just stored.
    headers.reset(longer);
  }

  // libcurl writes its detailed message here during the transfer. It stays empty when there is no
  // detail, and then a general text is used.
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* h = handle.get();
  long limit_ms = static_cast<long>(request.time_limit.count());
  // The chain stops at the first option that libcurl refuses, and `set` then leads to a build
  // failure. NOSIGNAL keeps libcurl from using signals, which matters when several threads run.
  bool set = curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
             // A redirect never leaves HTTPS.
             curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limit_ms) == CURLE_OK;
  // For whole_request libcurl keeps the time itself. The other limit restarts midway, so it needs
  // on_progress, which libcurl calls only while NOPROGRESS is 0.
  if (set && request.limit_applies_to == HttpTimeLimit::whole_request) {
    set = curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limit_ms) == CURLE_OK;
  } else if (set) {
    set = curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
          curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress) == CURLE_OK &&
          curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK;
  }
  if (set && !transfer.extra_certs.empty()) {
    // The added certificates go into this handle's own store, never a cached shared one.
    set = curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L) == CURLE_OK &&
          curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &on_ssl_context) == CURLE_OK &&
          curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &transfer) == CURLE_OK;
  }
  if (!set) return build_failure(error_text[0] ? error_text : "this libcurl lacks a needed option");

  // Set again here so that the preparation, such as reading the CA file, doesn't count against the
  // limit.
  transfer.clock_start = Clock::now();
  CURLcode code = curl_easy_perform(h);
  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = status;
    return std::move(transfer.response);
  }
  // The causes noted by the callbacks come first, since libcurl itself would only report an
  // aborted callback or a failed write.
  std::string message = transfer.timed_out                ? transfer.timeout_message
                        : transfer.response.body_too_large ? "the body is larger than " +
                                                                 std::to_string(*request.max_body_bytes) + " bytes"
                        : error_text[0]                    ? std::string(error_text)
                                                           : std::string(curl_easy_strerror(code));
  // The caller gets the status and the part of the body that arrived, and must check body_error to
  // know that it is incomplete.
  if (transfer.answer_headers_done) {
    transfer.response.body_error = std::move(message);
    return std::move(transfer.response);
  }
  return std::unexpected(HttpFailure{HttpFailureStage::request, std::move(message)});
}

// Gives texts such as "404 Not Found"; a code missing from the table, such as 299, gives "299
// <unknown status code>".
std::string http_status_text(long status) {
  // The registered reason phrases.
  static constexpr std::pair<long, std::string_view> phrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Content Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Content"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  std::string_view phrase = "<unknown status code>";
  for (const auto& [code, text] : phrases) {
    if (code == status) phrase = text;
  }
  return std::to_string(status) + " " + std::string(phrase);
}

// Works byte by byte, so a UTF-8 character of two bytes becomes two escapes. "a+b c" gives
// "a%2Bb+c": the plus sign is escaped because a bare one stands for a blank.
std::string form_urlencode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // unsigned char keeps bytes above 127 positive, so that c >> 4 stays a valid index from 0 to 15.
  for (unsigned char c : text) {
    bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
                c == '.' || c == '_';
    if (kept) out += static_cast<char>(c);
    else if (c == ' ') out += '+';
    else {
      // High half first: '/' is 0x2F, so c >> 4 is 2 and c & 0x0F is 15, which gives "%2F".
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    }
  }
  return out;
}

// Joins the pairs in the given order and keeps duplicates: a with 1 and b with an empty value give
// "a=1&b=". The equals sign is written even for an empty name and value, so `out` is empty only
// before the first pair.
std::string form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += form_urlencode(name);
    out += '=';
    out += form_urlencode(value);
  }
  return out;
}

}  // namespace studio
