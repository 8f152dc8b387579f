// The JSON5 reader: every JSON5 feature, refusals with their line and column,
// and strict JSON read to exactly the value the JSON reader gives.

#include "core/json5.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/text.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

// Equal values of equal kinds: the JSON reader's == takes 1 and 1.0 as equal.
void expect_same(const json& actual, const json& expected) {
  EXPECT_EQ(actual, expected);
  // dump() prints 1 and 1.0 differently, so comparing the printed text catches a number kind that
  // == lets pass.
  EXPECT_EQ(actual.dump(), expected.dump());
}

// The json5 text goes to the reader under test; as_json must be strict JSON, because json::parse
// reads it for the expected value. The name becomes part of the test's name, so it has to be
// unique and hold letters and digits only.
struct Feature {
  const char* name;
  std::string json5;
  std::string as_json;
};

// GoogleTest finds this by argument type when it prints a parameter; without it the struct would
// be shown as raw bytes.
void PrintTo(const Feature& f, std::ostream* os) { *os << f.name; }

class Json5Features : public testing::TestWithParam<Feature> {};

TEST_P(Json5Features, ReadsTheSameValueAsItsJsonForm) {
  auto value = parse_json5(GetParam().json5);
  ASSERT_TRUE(value) << value.error();
  expect_same(*value, json::parse(GetParam().as_json));
}

INSTANTIATE_TEST_SUITE_P(
    All, Json5Features,
    testing::Values(
        Feature{"LineComments", "// head\n{a: 1, // tail\n b: 2} // end", R"({"a":1,"b":2})"},
        Feature{"BlockComments", "/* a */[/* b */1/* c */,/**/2/* d\n e */]/**/", "[1,2]"},
        Feature{"CommentWithoutLineBreakAtEnd", "[1]// no line break", "[1]"},
        Feature{"TrailingCommaInArray", "[1, 2, ]", "[1,2]"},
        Feature{"TrailingCommaInObject", "{a: 1, b: [], }", R"({"a":1,"b":[]})"},
        Feature{"EmptyContainers", "{ a: {}, b: [ ], c: { } }", R"({"a":{},"b":[],"c":{}})"},
        Feature{"SingleQuotedStrings", R"(['it\'s', '"double" inside', "'single' inside"])",
                R"(["it's", "\"double\" inside", "'single' inside"])"},
        Feature{"UnquotedKeys", R"({$dollar: 1, _under: 2, camelCase9: 3, été: 4, 名前: 5})",
                R"({"$dollar":1,"_under":2,"camelCase9":3,"été":4,"名前":5})"},
        Feature{"KeysWithEscapesAndMarks", R"({\u0061b: 1, a\u0062c: 2, e\u0301x: 3, a‿b: 4})",
                R"({"ab":1,"abc":2,"e\u0301x":3,"a‿b":4})"},
        Feature{"ReservedWordsAsKeys", "{null: 1, true: 2, false: 3, Infinity: 4, NaN: 5}",
                R"({"null":1,"true":2,"false":3,"Infinity":4,"NaN":5})"},
        Feature{"QuotedKeys", R"({"a b": 1, 'c"d': 2, "": 3})", R"({"a b":1,"c\"d":2,"":3})"},
        Feature{"LaterDuplicateKeyWins", "{a: 1, b: 2, a: 3}", R"({"a":3,"b":2})"},
        Feature{"HexadecimalNumbers", "[0x1F, 0XaB, -0x10, +0xff, 0x0]", "[31,171,-16,255,0]"},
        Feature{"DecimalPoints", "[.5, 5., -.25, +1.5, 0.0, 1.e2]", "[0.5,5.0,-0.25,1.5,0.0,100.0]"},
        Feature{"PlusSign", "[+1, +0, +1e2]", "[1,0,100.0]"},
        Feature{"Exponents", "[1e3, 2E-2, 3e+1, -4.5e1]", "[1000.0,0.02,30.0,-45.0]"},
        Feature{"Escapes", R"(["\b\f\n\r\t\v\0\/\\", '\x41\xe9', "\u00e9\uD83D\uDE00", "\a\c\q"])",
                R"(["\b\f\n\r\t\u000b\u0000/\\", "Aé", "é😀", "acq"])"},
        Feature{"EscapedLineBreaksContinueTheString", "['one \\\ntwo', 'a\\\r\nb', 'c\\\rd', 'e\\\u2028f\\\u2029g']",
                R"(["one two","ab","cd","efg"])"},
        Feature{"SeparatorsInsideStrings", "['a\u2028b\u2029c']", R"(["a\u2028b\u2029c"])"},
        Feature{"RawTabInsideString", "['a\tb']", R"(["a\tb"])"},
        Feature{"Json5WhiteSpace", "\ufeff\u00a0{\u2028a\u3000:\v\f\u2009 1\u2029,\u1680b:2}\u202f",
                R"({"a":1,"b":2})"},
        Feature{"Literals", "[null, true, false]", "[null,true,false]"},
        Feature{"ScalarAtTopLevel", " 'text' ", R"("text")"},
        Feature{"DeepNesting", "{a: [{b: {c: [[[{d: 'deep'}]]]}}]}", R"({"a":[{"b":{"c":[[[{"d":"deep"}]]]}}]})"}),
    [](const testing::TestParamInfo<Feature>& info) { return std::string(info.param.name); });

TEST(Json5Numbers, KeepWhetherTheyAreUnsignedSignedOrFloating) {
  struct Case {
    const char* text;
    json::value_t type;
  };
  // A leading minus makes an integer signed, even for -0, while a plus leaves it unsigned. The
  // long numbers sit on both sides of the limits: 18446744073709551615 is 2^64-1 and still fits 64
  // unsigned bits, one more turns to floating point, and so does one below -2^63. The long
  // hexadecimal number is 16^16 = 2^64, again one too many.
  const Case cases[] = {
      {"0", json::value_t::number_unsigned},
      {"-0", json::value_t::number_integer},
      {"+7", json::value_t::number_unsigned},
      {"-7", json::value_t::number_integer},
      {"0x10", json::value_t::number_unsigned},
      {"-0x10", json::value_t::number_integer},
      {"18446744073709551615", json::value_t::number_unsigned},
      {"18446744073709551616", json::value_t::number_float},
      {"-9223372036854775808", json::value_t::number_integer},
      {"-9223372036854775809", json::value_t::number_float},
      {"0x10000000000000000", json::value_t::number_float},
      {"1.0", json::value_t::number_float},
      {"1e0", json::value_t::number_float},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = parse_json5(c.text);
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(value->type(), c.type);
  }
  // The lowest signed value is the delicate one: its magnitude 2^63 does not fit a signed 64-bit
  // integer, so it can't be read as a positive signed number and then negated.
  EXPECT_EQ(parse_json5("-9223372036854775808")->get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(parse_json5("0x10000000000000000")->get<double>(), 18446744073709551616.0);
}

TEST(Json5Numbers, InfinityAndNaNAreFloatingPoint) {
  EXPECT_EQ(parse_json5("Infinity")->get<double>(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(parse_json5("+Infinity")->get<double>(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(parse_json5("-Infinity")->get<double>(), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(parse_json5("NaN")->get<double>()));
  EXPECT_TRUE(std::isnan(parse_json5("-NaN")->get<double>()));
  // Past the largest double a number is infinite, as in JSON5's own reading.
  EXPECT_EQ(parse_json5("[1e400]")->at(0).get<double>(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(parse_json5("[-1e400]")->at(0).get<double>(), -std::numeric_limits<double>::infinity());
  // 1e-400 is below the smallest positive double, about 4.9e-324, and reads as zero instead of
  // being refused.
  EXPECT_EQ(parse_json5("[1e-400]")->at(0).get<double>(), 0.0);
}

TEST(Json5Errors, NameTheFaultWithItsLineAndColumn) {
  struct Case {
    const char* name;
    std::string text;
    // Compared whole, so wording and position are both fixed.
    std::string error;
  };
  const Case cases[] = {
      {"empty", "", "unexpected end of input at line 1, column 1"},
      {"only a comment", "// nothing", "unexpected end of input at line 1, column 11"},
      {"double comma", "{a:1,,}", "unexpected character ',' at line 1, column 6"},
      {"missing comma", "{\n  a: 1\n  b: 2\n}", "unexpected character 'b' at line 3, column 3"},
      {"crlf lines", "[\r\n1,\r\n@]", "unexpected character '@' at line 3, column 1"},
      {"columns count characters", "[\"\u00e9\u4e16\", @]", "unexpected character '@' at line 1, column 8"},
      {"unclosed array", "[1, 2", "unexpected end of input at line 1, column 6"},
      {"unclosed string", "'abc", "unexpected end of input at line 1, column 5"},
      {"line break in string", "'a\nb'", "unescaped line break in string at line 1, column 3"},
      {"missing colon", "{a 1}", "unexpected character '1' at line 1, column 4"},
      {"number as key", "{1: 2}", "unexpected character '1' at line 1, column 2"},
      {"text after the value", "[1] 2", "unexpected character '2' at line 1, column 5"},
      {"leading zero", "[01]", "invalid number at line 1, column 2"},
      {"empty hex", "[0x]", "invalid number at line 1, column 2"},
      {"letter after number", "1a", "invalid number at line 1, column 1"},
      {"bare point", ".", "invalid number at line 1, column 1"},
      {"bare sign", "-", "unexpected end of input at line 1, column 2"},
      {"exponent without digits", "1e+", "invalid number at line 1, column 1"},
      {"misspelt infinity", "Infinit", "invalid number at line 1, column 1"},
      {"word running on", "truex", "unexpected character 'x' at line 1, column 5"},
      {"cut literal", "nul", "unexpected end of input at line 1, column 4"},
      {"digit escape", "'\\1'", "invalid escape sequence at line 1, column 2"},
      {"NUL escape before digit", "'\\01'", "invalid escape sequence at line 1, column 2"},
      {"short hex escape", "'\\x4'", "invalid escape sequence at line 1, column 2"},
      {"short unicode escape", "'\\u12'", "invalid escape sequence at line 1, column 2"},
      {"lone high surrogate", "'\\uD800'", "invalid escape sequence at line 1, column 2"},
      {"lone low surrogate", "'\\uDC00'", "invalid escape sequence at line 1, column 2"},
      {"key escape of a digit", "{\\u0031: 1}", "invalid escape sequence at line 1, column 2"},
      {"unterminated comment", "[1] /* open", "unterminated comment at line 1, column 5"},
      {"single slash", "[1] /", "unexpected character '/' at line 1, column 5"},
      {"control character", "[\x01]", "unexpected character U+0001 at line 1, column 2"},
      {"invalid UTF-8 outside strings", "\xff", "invalid UTF-8 at line 1, column 1"},
      {"invalid UTF-8 in a string", "['a\xc3']", "invalid UTF-8 at line 1, column 4"},
      {"invalid UTF-8 in a comment", "// \xe2\x82\n1", "invalid UTF-8 at line 1, column 4"},
      {"closing the wrong container", "{a: [1}", "unexpected character '}' at line 1, column 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto value = parse_json5(c.text);
    // The dump is evaluated only when the assertion fails, which is when there is a value to show.
    ASSERT_FALSE(value) << value->dump();
    EXPECT_EQ(value.error(), c.error);
  }
}

std::string fixture(const std::string& name) {
  return test::read_file(std::filesystem::path(STUDIO_SOURCE_DIR) / "tests/fixtures/json" / name);
}

TEST(Json5StrictJson, SampleDocumentsReadAsTheJsonReaderReadsThem) {
  for (const char* name : {"runtime-config.json", "text-and-escapes.json", "numbers.json", "hand-edited.json"}) {
    SCOPED_TRACE(name);
    const std::string text = fixture(name);
    ASSERT_FALSE(text.empty());
    const json expected = json::parse(text);
    auto value = parse_json5(text);
    ASSERT_TRUE(value) << value.error();
    expect_same(*value, expected);
    // What the program writes back (compact and pretty) reads to the same value.
    for (int indent : {-1, 2}) {
      auto again = parse_json5(expected.dump(indent));
      ASSERT_TRUE(again) << again.error();
      expect_same(*again, expected);
    }
  }
}

TEST(Json5StrictJson, HandEditedDocumentMatchesItsStrictForm) {
  auto value = parse_json5(fixture("hand-edited.json5"));
  ASSERT_TRUE(value) << value.error();
  // Both fixtures describe one value, so an edit that changes it in one has to be made in the
  // other.
  expect_same(*value, json::parse(fixture("hand-edited.json")));
}

// Random documents of every kind of value, as the JSON writer prints them.
json random_value(std::mt19937_64& random, int depth) {
  // Kinds 0 to 5 are scalars, 6 and 7 containers. Past depth 4 only scalars are drawn, which ends
  // the recursion: a container at depth 4 can hold nothing deeper.
  const int kind = static_cast<int>(random() % (depth > 4 ? 6 : 8));
  switch (kind) {
    case 0: return nullptr;
    case 1: return random() % 2 == 0;
    case 2: return random();
    // The shift leaves 63 bits, so the number is at most 2^63-1 and can be negated without
    // overflow.
    case 3: return -static_cast<std::int64_t>(random() >> 1);
    // 53 bits fit a double's significand exactly, and the exponent runs from -100 to 99, so the
    // result stays finite. Infinity would be dumped as null.
    case 4: return std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 200) - 100);
    case 5: {
      std::string text;
      // Characters that JSON must escape, ones of two, three and four UTF-8 bytes, and ones with a
      // meaning in JSON5: the apostrophe, and U+2028, which is a line break outside strings.
      const char32_t alphabet[] = {U'a', U'Z', U'0', U' ', U'"', U'\\', U'\n', U'\t', U'\x01', U'/',
                                   U'\u00e9', U'\u2028', U'\u4e16', U'\U0001F600', U'\x7f', U'\''};
      for (int i = static_cast<int>(random() % 12); i > 0; --i)
        append_utf8(text, alphabet[random() % std::size(alphabet)]);
      return text;
    }
    case 6: {
      json array = json::array();
      for (int i = static_cast<int>(random() % 5); i > 0; --i) array.push_back(random_value(random, depth + 1));
      return array;
    }
    default: {
      json object = json::object();
      for (int i = static_cast<int>(random() % 5); i > 0; --i)
        object["k" + std::to_string(random() % 100)] = random_value(random, depth + 1);
      return object;
    }
  }
}

TEST(Json5StrictJson, RandomDocumentsReadAsTheJsonReaderReadsThem) {
  // The fixed seed draws the same documents on each run, so a failure can be repeated.
  std::mt19937_64 random(20250320);
  for (int i = 0; i < 500; ++i) {
    const std::string text = random_value(random, 0).dump(i % 2 == 0 ? -1 : 2, ' ', i % 3 == 0);
    SCOPED_TRACE(text);
    auto value = parse_json5(text);
    ASSERT_TRUE(value) << value.error();
    expect_same(*value, json::parse(text));
  }
}

TEST(Json5StrictJson, VeryDeepNestingReadsWithoutExhaustingTheStack) {
  const int depth = 200000;
  std::string text = std::string(depth, '[') + std::string(depth, ']');
  // A caller that asks for that depth gets it: the reader itself keeps no stack of calls.
  auto value = parse_json5(text, depth);
  ASSERT_TRUE(value) << value.error();
  // A loop walks down the nesting, since comparing or dumping such a value, as expect_same does,
  // would recurse once per level.
  const json* inner = &*value;
  // Starts at 1 for the outermost list; the innermost is empty and ends the loop, so [[[]]] counts
  // 3.
  int levels = 1;
  while (!inner->empty()) {
    inner = &inner->at(0);
    ++levels;
  }
  EXPECT_EQ(levels, depth);
}

}  // namespace
}  // namespace studio
