// The connection record as the interface sends it, and the choices made from
// it before any connection: sign-in method and the ports tried.

#include <gtest/gtest.h>

#include "exec/remote_connection.hpp"
#include "exec/ssh_session.hpp"

namespace studio {
namespace {

// The array form goes by position: host, port, username, authMethod, password, sshPrivateKey. The
// object form goes by key and skips keys it does not know, such as label. A null password reads as
// absent in both.
TEST(ConnectionRecord, DecodesAnObjectAndAnArrayAlike) {
  auto from_object = decode<RemoteTarnwickConnectionRequest>(json::parse(R"({
      "host": " example.org ", "port": 2200, "username": "ada", "authMethod": "ssh",
      "password": null, "sshPrivateKey": "KEY", "label": "ignored"})"));
  auto from_array =
      decode<RemoteTarnwickConnectionRequest>(json::parse(R"([" example.org ", 2200, "ada", "ssh", null, "KEY"])"));
  for (const auto* decoded : {&from_object, &from_array}) {
    ASSERT_TRUE(decoded->has_value()) << decoded->error();
    const auto& c = **decoded;
    EXPECT_EQ(c.host, " example.org ");  // trimmed only where it is used
    EXPECT_EQ(c.port, std::optional<std::uint16_t>(2200));
    EXPECT_EQ(c.username, "ada");
    EXPECT_EQ(c.auth_method, std::optional<std::string>("ssh"));
    EXPECT_EQ(c.password, std::nullopt);
    EXPECT_EQ(c.ssh_private_key, std::optional<std::string>("KEY"));
  }
}

// The decoder leaves the port empty and only connection_port turns that into 22, so the record
// still shows that no port was given.
TEST(ConnectionRecord, AnAbsentOrNullPortMeans22) {
  for (const char* text : {R"({"host":"h","username":"u"})", R"({"host":"h","port":null,"username":"u"})"}) {
    SCOPED_TRACE(text);
    auto decoded = decode<RemoteTarnwickConnectionRequest>(json::parse(text));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(decoded->port, std::nullopt);
    EXPECT_EQ(connection_port(*decoded), 22);
    EXPECT_EQ(decoded->auth_method, std::nullopt);
  }
}

// The wording is compared exactly, so a change to the decoder's messages shows up here. With both
// required fields missing, host is the one reported. 65536 is one more than a u16 can hold. An
// array has to carry all six elements, nulls included: five or seven are refused, each with its
// own message.
TEST(ConnectionRecord, RefusesWithTheReadersWording) {
  struct Case {
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {R"({})", "missing field `host`"},
      {R"({"username":"u"})", "missing field `host`"},
      {R"({"host":"h"})", "missing field `username`"},
      {R"({"host":"h","username":"u","port":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"host":"h","username":"u","port":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"host":"h","username":"u","port":"22"})", "invalid type: string \"22\", expected u16"},
      {R"({"host":5,"username":"u"})", "invalid type: integer `5`, expected a string"},
      {R"({"host":"h","username":"u","password":true})", "invalid type: boolean `true`, expected a string"},
      {R"(["h",22,"u",null,null])",
       "invalid length 5, expected struct RemoteTarnwickConnectionRequest with 6 elements"},
      {R"(["h",22,"u",null,null,null,null])", "invalid length 7, expected fewer elements in array"},
      {R"("h")", "invalid type: string \"h\", expected struct RemoteTarnwickConnectionRequest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto decoded = decode<RemoteTarnwickConnectionRequest>(json::parse(c.json));
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), c.error);
  }
}

// The method is trimmed and compared without regard to case, but it must match as a whole: "
// Ssh\n" selects the key, while "s sh" and "sshx" do not. An absent method does not match either.
TEST(ConnectionRecord, OnlySshInAnyCaseSelectsTheKey) {
  struct Case {
    std::optional<std::string> method;
    bool key;
  };
  const Case cases[] = {{"ssh", true},       {"SSH", true},       {" Ssh\n", true}, {"password", false},
                        {"key", false},      {"", false},         {std::nullopt, false},
                        {"s sh", false},     {"sshx", false}};
  for (const auto& c : cases) {
    // The placeholder lets a failure message tell an absent method from an empty one.
    SCOPED_TRACE(c.method.value_or("<null>"));
    EXPECT_EQ(auth_method_is(c.method, "ssh"), c.key);
  }
  EXPECT_TRUE(auth_method_is(std::string(" PASSWORD "), "password"));
}

// The saved port comes first, followed by 22, 2222 and 22022 in that order, leaving out the one
// already tried. Saved 2222 gives 2222, 22, 22022, and saved 2200 gives four attempts. Port 0 gets
// no special treatment and is tried first like any other.
TEST(SshPortFallback, TriesTheSavedPortThenTheUsualOnesOnce) {
  struct Case {
    std::uint16_t saved;
    std::vector<std::uint16_t> tried;
  };
  const Case cases[] = {{22, {22, 2222, 22022}},
                        {2222, {2222, 22, 22022}},
                        {22022, {22022, 22, 2222}},
                        {2200, {2200, 22, 2222, 22022}},
                        {0, {0, 22, 2222, 22022}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved);
    EXPECT_EQ(ssh_port_fallback_list(c.saved), c.tried);
  }
}

}  // namespace
}  // namespace studio
