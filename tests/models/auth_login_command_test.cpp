// The sign-in request as the interface sends it, and the runtime tool's
// arguments made from it.

#include "models/auth_login_command.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace studio {
namespace {

using Args = std::vector<std::string>;

// Fields that aren't named here, such as the tunnel port and the remote, keep their defaults, so
// the cases below vary only the provider, the method and the mode.
RunModelAuthLoginRequest request(std::string provider, std::optional<std::string> method = std::nullopt,
                                 std::optional<std::string> mode = std::nullopt) {
  return {.provider_id = std::move(provider), .method_id = std::move(method), .login_mode = std::move(mode)};
}

// The expected side holds either the argument list or the error text, so one comparison of whole
// results covers accepted and refused requests alike.
struct ResolveCase {
  const char* name;
  RunModelAuthLoginRequest request;
  Result<Args> expected;
};

TEST(ResolveModelAuthLoginCommand, BuildsTheArgumentsOrRefuses) {
  // Values are trimmed before they are judged: " openai-codex " passes as "openai-codex", a method
  // of blanks counts as none and adds no --method, and " Device " is quoted in the error as
  // 'Device'. What is left of an id may hold letters, digits, dots, underscores and hyphens; a
  // slash, a quote, an inner blank or a letter outside ASCII is refused. The github-copilot mode
  // uses fixed arguments and doesn't look at either id, so even a blank provider passes there.
  const ResolveCase cases[] = {
      {"provider by default", request(" openai-codex "), Args{"models", "auth", "login", "--provider", "openai-codex"}},
      {"with a method", request("google-gemini-cli", " oauth "),
       Args{"models", "auth", "login", "--provider", "google-gemini-cli", "--method", "oauth"}},
      {"blank method is none", request("anthropic", "   "), Args{"models", "auth", "login", "--provider", "anthropic"}},
      {"dots and underscores", request("a.b_c-9", "m.e_t-1"),
       Args{"models", "auth", "login", "--provider", "a.b_c-9", "--method", "m.e_t-1"}},
      {"blank mode is provider", request("qwen", std::nullopt, "  "),
       Args{"models", "auth", "login", "--provider", "qwen"}},
      {"explicit provider mode", request("qwen", std::nullopt, " provider "),
       Args{"models", "auth", "login", "--provider", "qwen"}},
      {"copilot ignores the ids", request("any thing/here", "with space", "github-copilot"),
       Args{"models", "auth", "login-github-copilot", "--yes"}},
      {"copilot with blank provider", request("  ", std::nullopt, " github-copilot "),
       Args{"models", "auth", "login-github-copilot", "--yes"}},
      {"empty provider", request("   "), fail("providerId is required")},
      {"provider with a slash", request("openai/codex"), fail("providerId contains unsupported characters")},
      {"provider with a quote", request("x'; rm -rf ~; '"), fail("providerId contains unsupported characters")},
      {"provider outside ASCII", request("op\u00e9nai"), fail("providerId contains unsupported characters")},
      {"method with a blank inside", request("openai", "o auth"), fail("methodId contains unsupported characters")},
      {"unknown mode", request("openai", std::nullopt, " Device "), fail("unsupported loginMode 'Device'")},
      {"mode is case sensitive", request("openai", std::nullopt, "Provider"), fail("unsupported loginMode 'Provider'")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolve_model_auth_login_command(c.request), c.expected);
  }
}

struct DecodeCase {
  const char* name;
  const char* json;
  std::string error;  // empty: decodes
};

TEST(RunModelAuthLoginRequestRecord, DecodesObjectsAndFiveElementArrays) {
  // The array form is positional: provider, method, mode, tunnel port, remote. Four elements and
  // six are refused with different texts. Absent keys and nulls both decode, except for the
  // provider, which must be there. The port has to fit 16 unsigned bits, 0 to 65535, so 70000 and
  // -1 both fail.
  const DecodeCase cases[] = {
      {"only the provider", R"({"providerId":"openai"})", ""},
      {"nulls", R"({"providerId":"openai","methodId":null,"loginMode":null,"remoteTunnelPort":null,"remote":null})", ""},
      {"unknown keys", R"({"providerId":"openai","colour":"blue"})", ""},
      {"array of five", R"(["openai","oauth","provider",1455,null])", ""},
      {"missing provider", R"({"methodId":"oauth"})", "missing field `providerId`"},
      {"provider not a text", R"({"providerId":7})", "invalid type: integer `7`, expected a string"},
      {"port too large", R"({"providerId":"openai","remoteTunnelPort":70000})",
       "invalid value: integer `70000`, expected u16"},
      {"negative port", R"({"providerId":"openai","remoteTunnelPort":-1})", "invalid value: integer `-1`, expected u16"},
      {"array of four", R"(["openai","oauth","provider",1455])",
       "invalid length 4, expected struct RunModelAuthLoginRequest with 5 elements"},
      {"array of six", R"(["openai",null,null,null,null,1])", "invalid length 6, expected fewer elements in array"},
      {"remote without host", R"({"providerId":"openai","remote":{"username":"u"}})", "missing field `host`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // json::parse throws on malformed text, so each row must be valid JSON; only the decoding step
    // is under test.
    auto decoded = decode<RunModelAuthLoginRequest>(json::parse(c.json));
    // Rows with an empty error prove only that decoding works; the next test looks at the values.
    if (c.error.empty()) {
      EXPECT_TRUE(decoded) << decoded.error();
    } else {
      // This must stop the test on a decoded value, since the next line reads the error.
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error(), c.error);
    }
  }
}

TEST(RunModelAuthLoginRequestRecord, KeepsEveryField) {
  // The two literals join into one JSON text; the comma at the end of the first belongs to it.
  auto decoded = decode<RunModelAuthLoginRequest>(json::parse(
      R"({"providerId":" openai ","methodId":"oauth","loginMode":"provider","remoteTunnelPort":0,)"
      R"("remote":{"host":"h","username":"u","port":2222}})"));
  ASSERT_TRUE(decoded) << decoded.error();
  // Decoding keeps the blanks; trimming is left to the code that uses the request.
  EXPECT_EQ(decoded->provider_id, " openai ");
  EXPECT_EQ(decoded->method_id, "oauth");
  EXPECT_EQ(decoded->login_mode, "provider");
  // An empty optional never equals a value, so this also shows that a port of 0 is kept and not
  // taken for a missing one.
  EXPECT_EQ(decoded->remote_tunnel_port, 0);
  // Guards the two reads through remote below, which need a value.
  ASSERT_TRUE(decoded->remote);
  EXPECT_EQ(decoded->remote->host, "h");
  EXPECT_EQ(decoded->remote->port, 2222);
}

}  // namespace
}  // namespace studio
