// Records decode with the JSON reader's wording and encode with every field,
// in the record's order.

#include "core/record.hpp"

#include "core/json_nesting.hpp"

#include <gtest/gtest.h>

namespace studio {

enum class Mode { quick, thorough };

// A missing port, tags or limits keeps the initial value given here, so the 22 is the default the
// decoder uses. The password and mode are empty when absent or null, while host and username must
// be present.
struct Target {
  std::string host;
  std::uint16_t port = 22;
  std::string username;
  std::optional<std::string> password;
  std::optional<Mode> mode;
  std::vector<std::string> tags;
  std::map<std::string, std::int32_t> limits;
};

template <>
struct EnumTraits<Mode> {
  // The texts serve decoding and encoding, and their order is the order in which the refusal of an
  // unknown word lists them.
  static constexpr std::pair<Mode, std::string_view> names[] = {{Mode::quick, "quick"}, {Mode::thorough, "thorough"}};
};

template <>
struct RecordTraits<Target> {
  static constexpr std::string_view name = "Target";
  // The order here is that of the encoded keys and of the positions in the array form, so moving
  // an entry changes what ["h",23,"u","p","quick"] means. An entry made with field may be absent
  // when its member is optional; a defaulted one may be absent but not null, as the null port case
  // shows.
  static constexpr auto fields =
      std::tuple{field("host", &Target::host),         defaulted("port", &Target::port),
                 field("username", &Target::username), field("password", &Target::password),
                 field("mode", &Target::mode),         defaulted("tags", &Target::tags),
                 defaulted("limits", &Target::limits)};
};

// A record holding records: one alone, in a list, and beside a free-form value.
struct Fleet {
  std::optional<Target> lead;
  std::vector<Target> others;
  // Null until set, and encoded as null. Repeated keys inside it are not refused; the last one
  // stays.
  json notes;
};

template <>
struct RecordTraits<Fleet> {
  static constexpr std::string_view name = "Fleet";
  static constexpr auto fields = std::tuple{field("lead", &Fleet::lead), defaulted("others", &Fleet::others),
                                            defaulted("notes", &Fleet::notes)};
};

// A record some of whose fields a command hands on to a program.
struct Launch {
  std::string program;
  std::optional<std::vector<std::string>> args;
  std::optional<std::string> note;
};

template <>
struct RecordTraits<Launch> {
  static constexpr std::string_view name = "Launch";
  // to_program refuses a text holding a NUL byte, also inside a list: a program's arguments are
  // NUL-terminated, so the rest of the text would be lost. The args may still be left out and then
  // encode as null. The note uses field and keeps the byte.
  static constexpr auto fields = std::tuple{to_program("program", &Launch::program), to_program("args", &Launch::args),
                                            field("note", &Launch::note)};
};

namespace {

// Holds pointers only, so texts built at run time must outlive the table.
struct DecodeCase {
  const char* label;
  const char* input;
  const char* expected;  // the encoded record, or the error text
};

TEST(Record, DecodesOrRefusesWithTheReadersWording) {
  // An integer outside 0 to 65535 is an invalid value for the port (70000, -1), while another kind
  // is an invalid type (22.0). In the array form ["h"] gives the host, the port falls back to its
  // default, and username at index 2 has none, hence "invalid length 2" although the array holds
  // one element. Eight elements for seven fields are refused with the array's own length.
  const DecodeCase cases[] = {
      {"defaults and absent optionals", R"({"host":"h","username":"u"})",
       R"({"host":"h","port":22,"username":"u","password":null,"mode":null,"tags":[],"limits":{}})"},
      {"every field, unknown keys ignored",
       R"({"host":"h","port":2222,"username":"u","password":"p","mode":"thorough","tags":["a"],"limits":{"x":-3},"extra":1})",
       R"({"host":"h","port":2222,"username":"u","password":"p","mode":"thorough","tags":["a"],"limits":{"x":-3}})"},
      {"null optional", R"({"host":"h","username":"u","password":null})",
       R"({"host":"h","port":22,"username":"u","password":null,"mode":null,"tags":[],"limits":{}})"},
      {"array form", R"(["h",23,"u","p","quick"])",
       R"({"host":"h","port":23,"username":"u","password":"p","mode":"quick","tags":[],"limits":{}})"},
      {"missing field", R"({"username":"u"})", "missing field `host`"},
      {"string expected", R"({"host":5,"username":"u"})", "invalid type: integer `5`, expected a string"},
      {"null for a required text", R"({"host":null,"username":"u"})", "invalid type: null, expected a string"},
      {"null for a defaulted number", R"({"host":"h","username":"u","port":null})",
       "invalid type: null, expected u16"},
      {"port out of range", R"({"host":"h","username":"u","port":70000})",
       "invalid value: integer `70000`, expected u16"},
      {"negative port", R"({"host":"h","username":"u","port":-1})", "invalid value: integer `-1`, expected u16"},
      {"fractional port", R"({"host":"h","username":"u","port":22.0})",
       "invalid type: floating point `22.0`, expected u16"},
      {"text port", R"({"host":"h","username":"u","port":"22"})", "invalid type: string \"22\", expected u16"},
      {"boolean", R"({"host":true,"username":"u"})", "invalid type: boolean `true`, expected a string"},
      {"sequence for a text", R"({"host":[],"username":"u"})", "invalid type: sequence, expected a string"},
      {"map for a list", R"({"host":"h","username":"u","tags":{}})", "invalid type: map, expected a sequence"},
      {"list for a map", R"({"host":"h","username":"u","limits":[]})", "invalid type: sequence, expected a map"},
      {"unknown word", R"({"host":"h","username":"u","mode":"slow"})",
       "unknown variant `slow`, expected `quick` or `thorough`"},
      {"number for a word", R"({"host":"h","username":"u","mode":1})",
       "invalid type: integer `1`, expected string or map"},
      {"null record", "null", "invalid type: null, expected struct Target"},
      {"text record", R"("h")", "invalid type: string \"h\", expected struct Target"},
      {"short array: a defaulted field may be missing, the next may not", R"(["h"])",
       "invalid length 2, expected struct Target with 7 elements"},
      {"long array", R"(["h",1,"u",null,null,[],{},8])", "invalid length 8, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto decoded = decode<Target>(json::parse(c.input));
    std::string got = decoded ? encode(*decoded).dump() : decoded.error();
    EXPECT_EQ(got, c.expected);
  }
}

TEST(Record, RefusesAFieldItsTextRepeatsAtEveryLevel) {
  // 20,000 keys of no record, each given twice.
  std::string other_keys;
  // The second round repeats the whole run of keys, k0 to k19999, giving 40,000 members. Each ends
  // in a comma, so another member must follow.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 20000; ++i) other_keys += "\"k" + std::to_string(i) + "\":" + std::to_string(round) + ",";
  // The username repeats before the host does, so it is the one named, although host comes first
  // in both the text and the record.
  const std::string fields_repeated_after = R"({"lead":{)" + other_keys +
                                            R"("host":"a","username":"u","port":1,"username":"v","host":"b"}})";
  // The port repeats ahead of the other keys and the host only after them; the earliest repeat is
  // named.
  const std::string field_repeated_before = R"({"lead":{"port":1,"host":"a","port":2,)" + other_keys +
                                            R"("host":"b","username":"u"}})";
  const std::string no_field_repeated = R"({"lead":{"host":"h",)" + other_keys + R"("username":"u"}})";
  // The first repeated field in the text decides, and it goes before a missing field: the record
  // with two hosts and no username gets the duplicate error. Only keys that are fields of a record
  // count; unknown keys, entries of limits and keys within notes keep their last value, so a and k
  // both end up as 2.
  const DecodeCase cases[] = {
      {"many other repeats, then the record's: the first of its own named", fields_repeated_after.c_str(),
       "duplicate field `username`"},
      {"the record's repeat, then many others", field_repeated_before.c_str(), "duplicate field `port`"},
      {"many other repeats alone", no_field_repeated.c_str(),
       R"({"lead":{"host":"h","port":22,"username":"u","password":null,"mode":null,"tags":[],"limits":{}},)"
       R"("others":[],"notes":null})"},
      {"a field twice, before the missing one", R"({"lead":{"host":"a","host":"b"}})", "duplicate field `host`"},
      {"the first repeat of the text", R"({"lead":{"username":"u","port":1,"host":"h","username":"v","port":2}})",
       "duplicate field `username`"},
      {"the outer record", R"({"lead":null,"others":[],"lead":null})", "duplicate field `lead`"},
      {"a record given twice", R"({"lead":{"host":"a","username":"u"},"lead":{"host":"b","username":"u"}})",
       "duplicate field `lead`"},
      {"a record in a list", R"({"others":[{"host":"a","username":"u"},{"host":"a","username":"u","username":"v"}]})",
       "duplicate field `username`"},
      {"a record in the array form", R"([{"host":"a","username":"u","host":"b"}])", "duplicate field `host`"},
      {"the array form unchanged", R"([["h",23,"u",null,null],[["i",24,"v",null,null]]])",
       R"({"lead":{"host":"h","port":23,"username":"u","password":null,"mode":null,"tags":[],"limits":{}},)"
       R"("others":[{"host":"i","port":24,"username":"v","password":null,"mode":null,"tags":[],"limits":{}}],)"
       R"("notes":null})"},
      {"other keys, maps and free-form values keep their last value",
       R"({"lead":{"host":"h","x":1,"x":2,"username":"u","limits":{"a":1,"a":2}},"notes":{"k":1,"k":2},"y":0,"y":1})",
       R"({"lead":{"host":"h","port":22,"username":"u","password":null,"mode":null,"tags":[],"limits":{"a":2}},)"
       R"("others":[],"notes":{"k":2}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // json::parse keeps just the last of two equal keys, so the decoder could not see a repeat in
    // its value. This reader returns the repeats beside the value, and decode gets a pointer to
    // them, so text has to stay alive until decoding ends.
    auto text = parse_json_noting_repeats(c.input);
    ASSERT_TRUE(text) << text.error();
    auto decoded = decode<Fleet>(text->value, &text->repeated);
    std::string got = decoded ? encode(*decoded).dump() : decoded.error();
    EXPECT_EQ(got, c.expected);
  }
}

TEST(Record, AFieldForAProgramRefusesATextHoldingANulByte) {
  const DecodeCase cases[] = {
      {"plain texts", R"({"program":"p","args":["a","b"],"note":"n"})", R"({"program":"p","args":["a","b"],"note":"n"})"},
      {"in the text", R"({"program":"p\u0000x"})", "the value of `program` holds a NUL byte"},
      {"in a list", R"({"program":"p","args":["a","\u0000"]})", "the value of `args` holds a NUL byte"},
      {"in the array form", R"(["p",["a\u0000b"]])", "the value of `args` holds a NUL byte"},
      {"the type is checked first", R"({"program":["\u0000"]})", "invalid type: sequence, expected a string"},
      {"another field keeps it", R"({"program":"p","note":"n\u0000"})",
       "{\"program\":\"p\",\"args\":null,\"note\":\"n\\u0000\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto decoded = decode<Launch>(json::parse(c.input));
    std::string got = decoded ? encode(*decoded).dump() : decoded.error();
    EXPECT_EQ(got, c.expected);
  }
}

TEST(Record, DescribesRefusedTextsWithEscapes) {
  auto decoded = decode<std::uint16_t>(json("a\"b\\c\n\x01"));
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error(), R"(invalid type: string "a\"b\\c\n\u{1}", expected u16)");
}

TEST(Record, EncodesSortedDocumentsInTheirOwnOrderAndKeepsAnswerOrder) {
  // A configuration document (sorted keys) inside an answer record keeps its keys sorted;
  // the record around it keeps its field order.
  Target target{.host = "h", .username = "u"};
  // ordered_json keeps keys as inserted, whereas json sorts them and would put limits right after
  // host.
  ordered_json answer = encode(target);
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"host", "port", "username", "password", "mode", "tags", "limits"}));
  // json::parse has already sorted the keys, so the b written first comes out after a, and d after
  // c. List elements keep their order.
  EXPECT_EQ(encode(json::parse(R"({"b":1,"a":{"d":2,"c":[1.5,true,null]}})")).dump(),
            R"({"a":{"c":[1.5,true,null],"d":2},"b":1})");
}

}  // namespace
}  // namespace studio
