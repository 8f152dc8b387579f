#pragma once

// Records on the interface boundary: decoding from JSON with the JSON reader's
// wording for every refusal, and encoding with every field present in the
// record's own order.
//
// A record describes itself once:
//
//   struct RemoteHost { std::string host; std::uint16_t port = 22; std::optional<std::string> password; };
//   template <> struct studio::RecordTraits<RemoteHost> {
//     static constexpr std::string_view name = "RemoteHost";
//     static constexpr auto fields = std::tuple{
//         field("host", &RemoteHost::host),
//         defaulted("port", &RemoteHost::port),
//         field("password", &RemoteHost::password)};
//   };
//
// A plain field is required; a `std::optional` field may be absent or null; a
// `defaulted` field keeps the member's own initial value when its key is absent.
// A `to_program` field refuses a text holding a NUL byte ("the value of
// `slug` holds a NUL byte"), wherever it sits in the field's value.
// Keys the record does not know are ignored; one of its own that the JSON text
// repeated (as the reader noted it) is refused. A record also decodes from an
// array holding one element per field, in order.

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/repeated_keys.hpp"
#include "core/result.hpp"
#include "core/text.hpp"

namespace studio {

using json = nlohmann::json;                  // sorted keys: configuration documents
using ordered_json = nlohmann::ordered_json;  // insertion order: answers and events

template <class T>
struct RecordTraits;  // specialised by each record

template <class T>
struct EnumTraits;  // specialised by each enumeration: static constexpr names[] = {{value, "word"}...}

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  bool defaulted;
  bool to_program = false;
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member) {
  return {key, member, false};
}

template <class R, class M>
constexpr Field<R, M> defaulted(std::string_view key, M R::*member) {
  return {key, member, true};
}

// A field the command hands on to a program (an argument, a command line):
// a text in it holding a NUL byte is refused, since the program would get
// only the text before the NUL.
template <class R, class M>
constexpr Field<R, M> to_program(std::string_view key, M R::*member) {
  return {key, member, false, true};
}

template <class T>
concept Record = requires {
  { RecordTraits<T>::name } -> std::convertible_to<std::string_view>;
  RecordTraits<T>::fields;
};

template <class T>
concept Enumeration = std::is_enum_v<T> && requires { EnumTraits<T>::names; };

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

namespace codec {

// "integer `5`", "string \"abc\"", "null", "map" ...: how the reader names a value it refused.
std::string describe_unexpected(const json& value);
std::string invalid_type(const json& value, std::string_view expected);
std::string invalid_value_integer(const json& value, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_variant(std::string_view word, const std::vector<std::string_view>& expected);
ordered_json to_ordered(const json& value);

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else return "i64";
}

}  // namespace codec

// `repeated`: the keys the value's JSON text repeated, where the reader noted them.
template <class T>
Result<T> decode(const json& value, const RepeatedKeys* repeated = nullptr);

namespace codec {

template <class T>
Result<void> decode_into(const json& value, T& out, const RepeatedKeys* repeated);

// Any text in the value, at any depth, holds a NUL byte.
bool json_holds_nul_byte(const json& value);

template <class R, class M>
Result<void> decode_field_value(const json& value, const Field<R, M>& f, R& out, const RepeatedKeys* repeated) {
  auto status = decode_into(value, out.*(f.member), repeated);
  if (status && f.to_program && json_holds_nul_byte(value)) return fail(nul_byte_text(f.key));
  return status;
}

template <class R, class M>
Result<void> decode_member(const json& object, const Field<R, M>& f, R& out, const RepeatedKeys* repeated) {
  auto found = object.find(std::string(f.key));
  if (found == object.end()) {
    if (f.defaulted) return {};
    if constexpr (is_optional<M>::value) {
      out.*(f.member) = std::nullopt;
      return {};
    } else {
      return fail(missing_field(f.key));
    }
  }
  return decode_field_value(*found, f, out, repeated ? repeated->member(f.key) : nullptr);
}

template <class R>
Result<void> decode_record(const json& value, R& out, const RepeatedKeys* repeated) {
  constexpr auto& fields = RecordTraits<R>::fields;
  constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
  std::string expected = "struct " + std::string(RecordTraits<R>::name);
  if (value.is_object()) {
    if (repeated) {
      for (const auto& key : repeated->keys()) {
        bool own = std::apply([&](const auto&... f) { return ((f.key == key) || ...); }, fields);
        if (own) return fail(duplicate_field(key));
      }
    }
    Result<void> status;
    // Stops at the first field that fails; (void) because a one-field record
    // folds to a lone value.
    std::apply(
        [&](const auto&... f) { (void)(static_cast<bool>(status = decode_member(value, f, out, repeated)) && ...); },
        fields);
    return status;
  }
  if (value.is_array()) {
    std::string with = expected + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
    Result<void> status;
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
          auto one = [&](const auto& fd) {
            if (!status) return;
            if (index < value.size()) {
              status = decode_field_value(value[index], fd, out, repeated ? repeated->element(index) : nullptr);
            } else if (!fd.defaulted) {
              status = fail(invalid_length(index, with));
            }
            ++index;
          };
          (one(f), ...);
        },
        fields);
    if (status && value.size() > count) {
      return fail(invalid_length(value.size(), "fewer elements in array"));
    }
    return status;
  }
  return fail(invalid_type(value, expected));
}

template <class T>
Result<void> decode_into(const json& value, T& out, const RepeatedKeys* repeated) {
  if constexpr (is_optional<T>::value) {
    if (value.is_null()) {
      out = std::nullopt;
      return {};
    }
    typename T::value_type inner{};
    auto status = decode_into(value, inner, repeated);
    if (status) out = std::move(inner);
    return status;
  } else if constexpr (std::is_same_v<T, json>) {
    out = value;
    return {};
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) return fail(invalid_type(value, "a string"));
    out = value.get_ref<const std::string&>();
    return {};
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
    out = value.get<bool>();
    return {};
  } else if constexpr (std::is_integral_v<T>) {
    constexpr auto name = integer_name<T>();
    if (value.is_number_unsigned()) {
      auto v = value.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return fail(invalid_value_integer(value, name));
      out = static_cast<T>(v);
      return {};
    }
    if (value.is_number_integer()) {
      auto v = value.get<std::int64_t>();
      if (std::is_unsigned_v<T> ? (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max())
                                : (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                                   v > static_cast<std::int64_t>(std::numeric_limits<T>::max())))
        return fail(invalid_value_integer(value, name));
      out = static_cast<T>(v);
      return {};
    }
    return fail(invalid_type(value, name));
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!value.is_number()) return fail(invalid_type(value, "f64"));
    out = value.get<T>();
    return {};
  } else if constexpr (Enumeration<T>) {
    if (!value.is_string()) return fail(invalid_type(value, "string or map"));
    const auto& word = value.get_ref<const std::string&>();
    std::vector<std::string_view> words;
    for (const auto& [item, text] : EnumTraits<T>::names) {
      if (text == word) {
        out = item;
        return {};
      }
      words.push_back(text);
    }
    return fail(unknown_variant(word, words));
  } else if constexpr (Record<T>) {
    return decode_record(value, out, repeated);
  } else if constexpr (requires { typename T::mapped_type; }) {
    if (!value.is_object()) return fail(invalid_type(value, "a map"));
    out.clear();
    for (auto it = value.begin(); it != value.end(); ++it) {
      typename T::mapped_type item{};
      auto status = decode_into(it.value(), item, repeated ? repeated->member(it.key()) : nullptr);
      if (!status) return status;
      out.emplace(it.key(), std::move(item));
    }
    return {};
  } else if constexpr (requires { typename T::value_type; }) {
    if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
    out.clear();
    for (std::size_t index = 0; index < value.size(); ++index) {
      typename T::value_type item{};
      auto status = decode_into(value[index], item, repeated ? repeated->element(index) : nullptr);
      if (!status) return status;
      out.push_back(std::move(item));
    }
    return {};
  } else {
    static_assert(sizeof(T) == 0, "no decoder for this type");
  }
}

}  // namespace codec

template <class T>
Result<T> decode(const json& value, const RepeatedKeys* repeated) {
  T out{};
  auto status = codec::decode_into(value, out, repeated);
  if (!status) return fail(std::move(status.error()));
  return out;
}

template <class T>
ordered_json encode(const T& value) {
  if constexpr (is_optional<T>::value) {
    return value ? encode(*value) : ordered_json(nullptr);
  } else if constexpr (std::is_same_v<T, json>) {
    return codec::to_ordered(value);
  } else if constexpr (std::is_same_v<T, ordered_json>) {
    return value;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T>) {
    return ordered_json(value);
  } else if constexpr (Enumeration<T>) {
    for (const auto& [item, text] : EnumTraits<T>::names)
      if (item == value) return ordered_json(std::string(text));
    return ordered_json(nullptr);
  } else if constexpr (Record<T>) {
    ordered_json out = ordered_json::object();
    std::apply([&](const auto&... f) { ((out[std::string(f.key)] = encode(value.*(f.member))), ...); },
               RecordTraits<T>::fields);
    return out;
  } else if constexpr (requires { typename T::mapped_type; }) {
    ordered_json out = ordered_json::object();
    for (const auto& [key, item] : value) out[key] = encode(item);
    return out;
  } else if constexpr (requires { typename T::value_type; }) {
    ordered_json out = ordered_json::array();
    for (const auto& item : value) out.push_back(encode(item));
    return out;
  } else {
    static_assert(sizeof(T) == 0, "no encoder for this type");
  }
}

}  // namespace studio
