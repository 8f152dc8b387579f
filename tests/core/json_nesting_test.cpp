// The one nesting limit: both readers take 256 levels and refuse the 257th
// with a cause that names the limit, however deep the text goes, and the
// check of a built value stops at the limit.

#include "core/json_nesting.hpp"

#include <gtest/gtest.h>

#include "core/json5.hpp"

namespace studio {
namespace {

// Objects and lists taking turns, `levels` deep, with a value at the bottom.
std::string nested_text(std::size_t levels) {
  std::string open, close;
  for (std::size_t i = 0; i < levels; ++i) {
    open += i % 2 == 0 ? "{\"k\":" : "[";
    close.insert(0, i % 2 == 0 ? "}" : "]");
  }
  return open + "1" + close;
}

TEST(JsonNesting, BothReadersTakeTheLimitAndRefuseOneLevelMore) {
  struct Case {
    std::size_t levels;
    bool read;
  };
  const Case cases[] = {{1, true}, {255, true}, {256, true}, {257, false}, {100000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.levels);
    const std::string text = nested_text(c.levels);
    auto strict = parse_json_within(text);
    auto relaxed = parse_json5(text);
    EXPECT_EQ(bool(strict), c.read);
    EXPECT_EQ(bool(relaxed), c.read);
    if (c.read) {
      ASSERT_TRUE(strict && relaxed);
      EXPECT_EQ(*strict, json::parse(text));
      EXPECT_EQ(*relaxed, *strict);
      EXPECT_TRUE(json_nests_within(*strict));
      EXPECT_FALSE(json_nests_within(*strict, c.levels - 1));
    } else {
      EXPECT_EQ(strict.error(), "nested deeper than 256 levels");
      // The JSON5 reader says where: at the bracket that opens level 257.
      const std::size_t column = 128 * 5 + 128 + 1;
      EXPECT_EQ(relaxed.error(), "nested deeper than 256 levels at line 1, column " + std::to_string(column));
      EXPECT_TRUE(is_json_nesting_error(strict.error()));
      EXPECT_TRUE(is_json_nesting_error(relaxed.error()));
    }
  }
}

TEST(JsonNesting, OtherFaultsKeepTheReadersOwnWords) {
  auto strict = parse_json_within("{\"a\": }");
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error(),
            "[json.exception.parse_error.101] parse error at line 1, column 7: syntax error while parsing value - "
            "unexpected '}'; expected '[', '{', or a literal");
  EXPECT_FALSE(is_json_nesting_error(strict.error()));
  // Trailing text after the value is no longer one value.
  EXPECT_FALSE(parse_json_within("[1] [2]"));
  EXPECT_EQ(parse_json_within("[1, {\"a\": null}]"), Result<json>(json::parse("[1, {\"a\": null}]")));
}

TEST(JsonNesting, AValueBuiltInMemoryIsMeasuredWithoutRecursion) {
  // Built here, not read: 100,000 levels that no reader would let through.
  json deep = 1;
  for (int i = 0; i < 100000; ++i) {
    json outer = json::array();
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  EXPECT_FALSE(json_nests_within(deep));
  EXPECT_TRUE(json_nests_within(deep, 100000));
  EXPECT_FALSE(json_nests_within(deep, 99999));
  EXPECT_TRUE(json_nests_within(json("text"), 0));
  EXPECT_FALSE(json_nests_within(json::object(), 0));
}

TEST(JsonNesting, ACallerMayAskForLessThanTheLimit) {
  EXPECT_TRUE(parse_json_within("[[1]]", 2));
  EXPECT_EQ(parse_json_within("[[[1]]]", 2), Result<json>(fail(std::string("nested deeper than 2 levels"))));
  EXPECT_EQ(parse_json5("{a: [1]}", 1), Result<json>(fail(std::string("nested deeper than 1 levels at line 1, column 5"))));
}

}  // namespace
}  // namespace studio
