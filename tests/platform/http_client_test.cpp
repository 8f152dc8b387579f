// GET requests against a local HTTPS server whose certificate comes from a
// throwaway CA: what the server saw, what came back, and how each kind of
// failure is told apart.

#include "platform/http_client.hpp"

#include <gtest/gtest.h>

#include "harness/scratch_env.hpp"
#include "harness/test_hub.hpp"

namespace studio {
namespace {

using namespace std::chrono_literals;

class HttpClientTest : public ::testing::Test {
 protected:
  HttpGetRequest get(const std::string& path) {
    return {.url = hub_.base() + path, .time_limit = 20s, .extra_ca_file = hub_.ca_file()};
  }

  test::TestHub hub_;
};

TEST_F(HttpClientTest, SendsOnlyTheGivenHeadersAndReadsTheAnswer) {
  hub_.answer("201 Made", "{\"a\":1}\n");
  auto request = get("/api/v1/search?q=a+b&limit=5");
  request.headers = {{"User-Agent", "studio-test/1 (+x)"}};
  auto response = http_get(request);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, "{\"a\":1}\n");
  EXPECT_FALSE(response->body_error);

  auto seen = hub_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/api/v1/search?q=a+b&limit=5");
  EXPECT_EQ(seen[0].user_agent, "studio-test/1 (+x)");
  std::vector<std::string> names;
  for (const auto& [name, value] : seen[0].headers) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "Accept", "User-Agent"}));
}

TEST_F(HttpClientTest, AnErrorStatusIsAnAnswerWithItsBody) {
  hub_.answer("404 Nope", "gone\n");
  auto response = http_get(get("/x"));
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 404);
  EXPECT_EQ(response->body, "gone\n");
}

TEST_F(HttpClientTest, RefusesAPeerThatTheTrustedCertificatesDoNotVouchFor) {
  hub_.answer("200 OK", "{}");
  struct Case {
    const char* name;
    std::string url;
    bool with_ca;
  };
  const Case cases[] = {
      {"certificate from an unknown CA", hub_.base() + "/", false},
      {"certificate for another host name", "https://localhost:" + std::to_string(hub_.port()) + "/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpGetRequest request{.url = c.url, .time_limit = 20s};
    if (c.with_ca) request.extra_ca_file = hub_.ca_file();
    auto response = http_get(request);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().stage, HttpFailureStage::request);
    EXPECT_FALSE(response.error().message.empty());
    EXPECT_EQ(response.error().message.find('\n'), std::string::npos);
  }
  EXPECT_TRUE(hub_.requests().empty());
}

TEST_F(HttpClientTest, ANoAnswerFailureIsARequestFailure) {
  // A port nobody listens on: the hub's own port after it has gone.
  std::string url;
  {
    test::TestHub gone;
    url = gone.base() + "/";
  }
  auto response = http_get({.url = url, .time_limit = 20s});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().stage, HttpFailureStage::request);
  EXPECT_NE(response.error().message.find("onnect"), std::string::npos) << response.error().message;
}

TEST_F(HttpClientTest, ABadExtraCaFileOrHeaderFailsBeforeAnythingIsSent) {
  test::ScratchEnvironment env;
  auto not_pem = env.root() / "not-pem.txt";
  test::write_file(not_pem, "hello\n");
  struct Case {
    const char* name;
    HttpGetRequest request;
    std::string message;
  };
  const Case cases[] = {
      {"missing CA file",
       {.url = hub_.base() + "/", .extra_ca_file = env.root() / "none.pem"},
       "failed to read extra CA file '" + (env.root() / "none.pem").string() + "': No such file or directory"},
      {"CA file without a certificate",
       {.url = hub_.base() + "/", .extra_ca_file = not_pem},
       "failed to read extra CA file '" + not_pem.string() + "': no PEM certificate found"},
      {"header value with a line break",
       {.url = hub_.base() + "/", .headers = {{"User-Agent", "a\r\nCookie: x"}}},
       "invalid HTTP header 'User-Agent'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = http_get(c.request);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().stage, HttpFailureStage::build);
    EXPECT_EQ(response.error().message, c.message);
  }
  EXPECT_TRUE(hub_.requests().empty());
}

TEST_F(HttpClientTest, ABodyThatStopsComingIsABodyFailureOfAnAnsweredRequest) {
  // The answer's headers and 3 bytes come, the rest never does.
  hub_.answer("200 OK", "{\"results\":[]}", 3);
  auto request = get("/slow");
  request.time_limit = 1s;
  request.limit_applies_to = HttpTimeLimit::answer_then_body;
  auto response = http_get(request);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "{\"r");
  ASSERT_TRUE(response->body_error);
  EXPECT_TRUE(response->body_error->starts_with("Operation timed out after ")) << *response->body_error;
  EXPECT_TRUE(response->body_error->ends_with(" milliseconds with 3 bytes received")) << *response->body_error;
}

TEST_F(HttpClientTest, ABodyOverItsBoundStopsTheReadThere) {
  const std::string body(100'000, 'b');
  struct Case {
    std::size_t bound;
    bool too_large;
  };
  for (const Case c : {Case{body.size(), false}, Case{body.size() - 1, true}}) {
    SCOPED_TRACE(c.bound);
    hub_.answer("200 OK", body);
    auto request = get("/big");
    request.max_body_bytes = c.bound;
    auto response = http_get(request);
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body_too_large, c.too_large);
    if (c.too_large) {
      EXPECT_LE(response->body.size(), c.bound);
      EXPECT_EQ(response->body_error, "the body is larger than 99999 bytes");
    } else {
      EXPECT_EQ(response->body, body);
      EXPECT_FALSE(response->body_error);
    }
  }
}

TEST(HttpStatusText, WritesTheCodeAndItsRegisteredPhrase) {
  struct Case {
    long status;
    const char* text;
  };
  const Case cases[] = {
      {200, "200 OK"},
      {203, "203 Non-Authoritative Information"},
      {404, "404 Not Found"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {418, "418 <unknown status code>"},
      {599, "599 <unknown status code>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(http_status_text(c.status), c.text);
  }
}

TEST(FormUrlencode, EncodesLikeABrowserForm) {
  struct Case {
    const char* text;
    const char* encoded;
  };
  const Case cases[] = {
      {"a b", "a+b"},
      {"AZaz09*-._", "AZaz09*-._"},
      {"a+b&c=d/e?f#g%", "a%2Bb%26c%3Dd%2Fe%3Ff%23g%25"},
      {"~!'()", "%7E%21%27%28%29"},
      {"tab\there\n", "tab%09here%0A"},
      {"café 日", "caf%C3%A9+%E6%97%A5"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(form_urlencode(c.text), c.encoded);
  }
  EXPECT_EQ(form_urlencoded({{"q", "a b"}, {"limit", "24"}}), "q=a+b&limit=24");
}

}  // namespace
}  // namespace studio
