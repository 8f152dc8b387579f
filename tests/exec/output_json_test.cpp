// Finding the JSON value in noisy tool output, and reading unsigned numbers
// from JSON however the tool wrote them.

#include "exec/output_json.hpp"

#include <gtest/gtest.h>

namespace studio {
namespace {

TEST(ParseJsonPrefixFromOutput, FindsTheFirstValueAmidTheNoise) {
  struct Case {
    const char* name;
    std::string output;
    std::string expected;  // the value as compact JSON
  };
  const Case cases[] = {
      {"whole text is one value", R"(  {"a": [1, 2]}  )", R"({"a":[1,2]})"},
      {"banner before, closing line after", "Tarnwick 2025.3.1\n{\"ok\": true}\nDone in 0.2s\n", R"({"ok":true})"},
      {"log line with a bracketed word first", "[plugins] loaded 3 plugins\n{\"plugins\": 3}", R"({"plugins":3})"},
      {"bracketed timestamp first", "[2025-03-20 10:15] starting\n[\"x\"]", R"(["x"])"},
      {"two arrays side by side give the first", "[1] [2]", "[1]"},
      {"array before object", "note [3, 4] then {\"a\": 1}", "[3,4]"},
      {"inner value of a broken outer one", "{\"broken\": {\"inner\": 1}", R"({"inner":1})"},
      {"bare number as the whole text", "42", "42"},
      {"bare text as the whole text", "\"done\"", "\"done\""},
      {"null as the whole text", " null ", "null"},
      {"unicode and escapes", "\u2003\n{\"name\": \"\u00e9t\u00e9 \\u4e16\"}\n", R"({"name":"été 世"})"},
      {"text after the value", "{\"a\":1}garbage{", R"({"a":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto value = parse_json_prefix_from_output(c.output);
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(value->dump(), c.expected);
  }
}

TEST(ParseJsonPrefixFromOutput, FailsWithItsTwoTexts) {
  struct Case {
    const char* name;
    std::string output;
    std::string error;
  };
  const Case cases[] = {
      {"empty", "", "Tarnwick command returned empty output"},
      {"blank", " \n\t\u3000\r\n", "Tarnwick command returned empty output"},
      {"only broken JSON", "{\"a\": [1, 2}", "failed to parse JSON from Tarnwick output"},
      {"no brackets at all", "all good, nothing to report", "failed to parse JSON from Tarnwick output"},
      {"number followed by a word", "42 apples", "failed to parse JSON from Tarnwick output"},
      {"bare value after a banner", "banner\ntrue", "failed to parse JSON from Tarnwick output"},
      {"single quotes are not JSON", "{'a': 1}", "failed to parse JSON from Tarnwick output"},
      {"number cut by a NUL byte", std::string("42\0apples", 9), "failed to parse JSON from Tarnwick output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto value = parse_json_prefix_from_output(c.output);
    ASSERT_FALSE(value) << value->dump();
    EXPECT_EQ(value.error(), c.error);
  }
}

TEST(ParseJsonPrefixFromOutput, ValuesNestAtMost128LevelsDeep) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  auto depth_of = [](const json& value) { return value.dump().find_first_not_of('['); };
  auto at_limit = parse_json_prefix_from_output(nested(128));
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(depth_of(*at_limit), 128u);
  // One level deeper fails as a whole; the scan then finds the value inside.
  auto deeper = parse_json_prefix_from_output(nested(129));
  ASSERT_TRUE(deeper);
  EXPECT_EQ(depth_of(*deeper), 128u);
  // The same inside an object: the object is too deep, so the array inside it is found.
  auto in_object = parse_json_prefix_from_output("{\"a\": " + nested(128) + "}");
  ASSERT_TRUE(in_object);
  EXPECT_TRUE(in_object->is_array());
}

TEST(GetJsonU64, ReadsNumbersAndNumberTexts) {
  struct Case {
    const char* name;
    json value;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {"unsigned", 12, 12},
      {"largest unsigned", std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max()},
      {"negative integer", -3, std::nullopt},
      {"signed zero", json(std::int64_t{0}), 0},
      {"half rounds away from zero", 12.5, 13},
      {"below half rounds down", 12.49, 12},
      {"negative float", -0.4, std::nullopt},
      {"negative zero counts as zero", -0.0, 0},
      {"huge float is capped", 1e300, std::numeric_limits<std::uint64_t>::max()},
      {"2^64 is capped", 18446744073709551616.0, std::numeric_limits<std::uint64_t>::max()},
      {"infinity", std::numeric_limits<double>::infinity(), std::nullopt},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {"text with a thousands separator", "1,234", 1234},
      {"text with a unit", " 12.5k ", 13},
      {"text with a minus sign", "-7", 7},
      {"text of a version", "1.2.3", std::nullopt},
      {"text of spaces", "   ", std::nullopt},
      {"text without digits", "n/a", std::nullopt},
      {"text of a point", ".", std::nullopt},
      {"text with trailing point", "5.", 5},
      {"text with leading point", ".5", 1},
      {"text past the u64 range reads as a capped float", "123456789012345678901234567890",
       std::numeric_limits<std::uint64_t>::max()},
      {"text too long for a double", std::string(400, '9'), std::nullopt},
      {"text of a tiny fraction", "0." + std::string(400, '0') + "1", 0},
      {"boolean", true, std::nullopt},
      {"null", nullptr, std::nullopt},
      {"array", json::array({1}), std::nullopt},
      {"object", json::object({{"a", 1}}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(get_json_u64(json{{"v", c.value}}, "/v"), c.expected);
  }
}

TEST(GetJsonU64, FollowsJsonPointers) {
  const json doc = json::parse(R"({"usage": {"updatedAt": 1742465700123, "list": [5, "6"]},
                                   "a/b": {"m~n": 7}, "": 8})");
  struct Case {
    const char* pointer;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {"/usage/updatedAt", 1742465700123u},
      {"/usage/list/0", 5},
      {"/usage/list/1", 6},
      {"/usage/list/2", std::nullopt},
      {"/usage/list/01", std::nullopt},
      {"/usage/list/+1", std::nullopt},
      {"/usage/list/-", std::nullopt},
      {"/a~1b/m~0n", 7},
      {"/", 8},
      {"/usage/missing", std::nullopt},
      {"/usage/updatedAt/deeper", std::nullopt},
      {"usage", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pointer);
    EXPECT_EQ(get_json_u64(doc, c.pointer), c.expected);
  }
  EXPECT_EQ(get_json_u64(json(9), ""), 9u);
}

TEST(GetJsonText, TrimmedTextsOnly) {
  const json doc = json::parse(R"({"gateway": {"error": "  refused \u00a0", "url": " ", "port": 18789},
                                   "recent": [{"model": "m"}], "label": "ok"})");
  struct Case {
    const char* pointer;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"/gateway/error", "refused"}, {"/gateway/url", std::nullopt},  {"/gateway/port", std::nullopt},
      {"/recent/0/model", "m"},      {"/recent/1/model", std::nullopt}, {"/label/x", std::nullopt},
      {"label", std::nullopt},       {"/missing", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pointer);
    EXPECT_EQ(get_json_text(doc, c.pointer), c.expected);
  }
  EXPECT_EQ(get_json_value(doc, "/gateway/port"), &doc["gateway"]["port"]);
  EXPECT_EQ(get_json_value(doc, "/gateway/none"), nullptr);
}

}  // namespace
}  // namespace studio
