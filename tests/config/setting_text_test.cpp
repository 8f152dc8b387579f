// Setting texts as a user types them into a form, turned into the values the
// configuration stores, and the configuration turned back into flat rows.

#include "config/setting_text.hpp"

#include <gtest/gtest.h>

namespace studio {
namespace {

// Only the exact key "channels" splits a text on commas: "general, ,random" becomes
// ["general","random"] there, while "Channels", " channels" and "other" leave the commas in the
// text. A text that fails to read as JSON, JSON5, a flag or a whole number isn't an error; it is
// kept as a trimmed text.
TEST(ParseSettingValue, TurnsTypedTextsIntoTypedValues) {
  struct Case {
    const char* key;
    const char* text;
    json value;
  };
  // A number is taken only when writing it back would lose nothing that matters: "-7" and "-0"
  // convert, "0042" and "1.5" stay texts. The range is that of a signed 64-bit integer, so
  // 9223372036854775807 converts and the next number up stays a text. In the expected column,
  // json{"1", "2"} is a list, because a braced json becomes an object only when each element is a
  // pair that starts with a text.
  const Case cases[] = {
      {"mode", "  ", ""},
      {"mode", "  plain text \t", "plain text"},
      {"limits", "{depth: 3, 'name': 'x',}", json{{"depth", 3}, {"name", "x"}}},
      {"limits", R"({"depth": 3})", json{{"depth", 3}}},
      {"limits", "{depth: 3", "{depth: 3"},
      {"limits", "{not json}", "{not json}"},
      {"list", "[1, 'two',]", json{1, "two"}},
      {"list", "[]", json::array()},
      {"flag", "TRUE", true},
      {"flag", " fAlSe ", false},
      {"flag", "yes", "yes"},
      {"count", "42", 42},
      {"count", "-7", -7},
      {"count", "0", 0},
      {"count", "-0", 0},
      {"count", " 10 ", 10},
      // A leading "+" or zero is part of what was typed (a phone number, a code).
      {"account", "+15550001", "+15550001"},
      {"count", "+42", "+42"},
      {"code", "0042", "0042"},
      {"count", "007", "007"},
      {"count", "1.5", "1.5"},
      {"count", "1e3", "1e3"},
      {"count", "-", "-"},
      {"count", "+-5", "+-5"},
      {"count", "4 2", "4 2"},
      {"count", "9223372036854775807", INT64_MAX},
      {"count", "-9223372036854775808", INT64_MIN},
      {"count", "9223372036854775808", "9223372036854775808"},
      {"count", "12345678901234567890", "12345678901234567890"},
      {"channels", "general, ,random", json{"general", "random"}},
      {"channels", "1,2", json{"1", "2"}},
      {"channels", "general,", json{"general"}},
      {"channels", "general", "general"},
      {"Channels", "general,random", "general,random"},
      {" channels", "general,random", "general,random"},
      {"other", "general, ,random", "general, ,random"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.text);
    json value = parse_setting_value(c.key, c.text);
    EXPECT_EQ(value, c.value);
    // The json library finds 42 and 42.0 equal, so the comparison above would let a float through.
    // Comparing the types pins the signed integer kind, at the top level of the value.
    EXPECT_EQ(value.type(), c.value.type());
  }
}

TEST(FlattenSettings, GivesDottedKeysWithTextValues) {
  // Members that leave no row are here on purpose: null, the empty list, and the list holding just
  // an object. In "c" the blank, null and object elements drop out and " y " is trimmed, which
  // gives "x,y", while the plain text "text" keeps its blanks.
  json channel = json::parse(R"({
    "a": {"b": 5, "deep": {"c": true}},
    "c": ["x", " y ", "", null, {"k": 1}],
    "empty": [], "nothing": null, "objects": [{"k": 1}],
    "float": 1.5, "text": "  kept as typed  ", "neg": -3,
    "nested": [["p", "q"], "r"]
  })");
  FlatSettings flat;
  flatten_settings_value("", channel, flat);
  EXPECT_EQ(flat, (FlatSettings{{"a.b", "5"},
                                {"a.deep.c", "true"},
                                {"c", "x,y"},
                                {"float", "1.5"},
                                {"text", "  kept as typed  "},
                                {"neg", "-3"},
                                {"nested", "p,q,r"}}));

  // Several calls may add to one result, each under its own prefix. A plain value takes the prefix
  // itself as its key, so with an empty prefix it has no key and adds no row.
  FlatSettings prefixed;
  flatten_settings_value("tavily", json{{"apiKey", "k"}}, prefixed);
  flatten_settings_value("brave", json("plain"), prefixed);
  flatten_settings_value("", json("dropped without a prefix"), prefixed);
  EXPECT_EQ(prefixed, (FlatSettings{{"tavily.apiKey", "k"}, {"brave", "plain"}}));
}

// Both members flatten to the key "a.b". The library keeps object members sorted, so "a" is
// visited before "a.b" and the later write replaces "nested", whatever the order in the parsed
// text.
TEST(FlattenSettings, AMemberNamedWithADotWinsOverTheNestedOneItSortsAfter) {
  FlatSettings flat;
  flatten_settings_value("", json::parse(R"({"a.b": "dotted", "a": {"b": "nested"}})"), flat);
  EXPECT_EQ(flat, (FlatSettings{{"a.b", "dotted"}}));
}

TEST(StringifyFlatSetting, ReadsEachKindOfValue) {
  EXPECT_EQ(stringify_flat_setting_value(json(false)), "false");
  EXPECT_EQ(stringify_flat_setting_value(json(18789)), "18789");
  EXPECT_EQ(stringify_flat_setting_value(json(" x ")), " x ");
  EXPECT_EQ(stringify_flat_setting_value(json{" a", 2, "b "}), "a,2,b");
  // A list whose elements all drop out gives no value rather than an empty text, so a caller can
  // leave the row out.
  EXPECT_EQ(stringify_flat_setting_value(json{" ", nullptr}), std::nullopt);
  EXPECT_EQ(stringify_flat_setting_value(json(nullptr)), std::nullopt);
  EXPECT_EQ(stringify_flat_setting_value(json::object()), std::nullopt);
}

// Rows are cleaned one by one and duplicates stay: both "token" rows survive, in order. The
// no-break space counts as blank, so the "blank" row goes too.
TEST(CleanSettings, TrimsAndDropsRowsWithoutKeyOrValueInOrder) {
  std::vector<SaveChannelSetting> rows{
      {" token ", " abc "}, {"blank", "  \u00a0 "}, {"  ", "value"}, {"token", "second"}, {"mode", "x"}};
  auto cleaned = clean_settings(rows);
  ASSERT_EQ(cleaned.size(), 3u);
  EXPECT_EQ(cleaned[0].key, "token");
  EXPECT_EQ(cleaned[0].value, "abc");
  EXPECT_EQ(cleaned[1].key, "token");
  EXPECT_EQ(cleaned[1].value, "second");
  EXPECT_EQ(cleaned[2].key, "mode");
}

// An object is read by member name and may carry extra members; a list is read by position and
// must have exactly two elements, with different wording for too few and too many.
TEST(SaveChannelSettingRecord, DecodesFromAnObjectOrAPairWithTheReadersWording) {
  struct Case {
    const char* input;
    Result<std::vector<std::string>> decoded;
  };
  const Case cases[] = {
      {R"({"key":"a","value":"b","extra":1})", std::vector<std::string>{"a", "b"}},
      {R"(["a","b"])", std::vector<std::string>{"a", "b"}},
      {R"({"key":"a"})", fail("missing field `value`")},
      {R"({"key":"a","value":3})", fail("invalid type: integer `3`, expected a string")},
      {R"(["a"])", fail("invalid length 1, expected struct SaveChannelSetting with 2 elements")},
      {R"(["a","b","c"])", fail("invalid length 3, expected fewer elements in array")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto setting = decode<SaveChannelSetting>(json::parse(c.input));
    Result<std::vector<std::string>> got =
        setting ? Result<std::vector<std::string>>(std::vector<std::string>{setting->key, setting->value})
                : fail(setting.error());
    EXPECT_EQ(got, c.decoded);
  }
}

// Blank pieces vanish wherever they stand, so "b..c" gives two pieces, and blanks inside a piece
// stay.
TEST(SplitTrimmedNonEmpty, KeepsTheTrimmedPiecesInOrder) {
  EXPECT_EQ(split_trimmed_non_empty(" a . b..c. ", '.'), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(split_trimmed_non_empty(" . . ", '.'), std::vector<std::string>{});
  EXPECT_EQ(split_trimmed_non_empty("", '|'), std::vector<std::string>{});
  EXPECT_EQ(split_trimmed_non_empty("row one | two", '|'), (std::vector<std::string>{"row one", "two"}));
}

// The three marks are "-", "." and "_". The empty id is refused, and so is an accented letter,
// since the test is on ASCII.
TEST(PlainProviderId, AcceptsAsciiLettersDigitsAndThreeMarks) {
  for (const char* id : {"tavily", "Brave-2", "a.b_c", "0"}) EXPECT_TRUE(is_plain_provider_id(id)) << id;
  for (const char* id : {"", "a b", "a/b", "caf\u00e9", "a\tb", "a:b"}) EXPECT_FALSE(is_plain_provider_id(id)) << id;
}

}  // namespace
}  // namespace studio
