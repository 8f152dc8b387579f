#pragma once

// The flat view of configuration settings that the interface edits: dotted
// keys with text values, and typed setting texts turned back into JSON values.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_nesting.hpp"
#include "core/record.hpp"

namespace studio {

// One row of a settings form: a possibly dotted key and the text typed for it.
struct SaveChannelSetting {
  std::string key;
  std::string value;
};

template <>
struct RecordTraits<SaveChannelSetting> {
  static constexpr std::string_view name = "SaveChannelSetting";
  static constexpr auto fields =
      std::tuple{field("key", &SaveChannelSetting::key), field("value", &SaveChannelSetting::value)};
};

// Dotted key -> text. The interface reads it as an unordered map.
using FlatSettings = std::map<std::string, std::string>;

// Each key and value trimmed; rows whose key or value is then empty dropped;
// the order kept (rows with the same key all stay: the last one wins).
std::vector<SaveChannelSetting> clean_settings(std::vector<SaveChannelSetting> settings);

// The trimmed text as a typed value: an object or list text as JSON5 or JSON,
// "true"/"false" in any case as a boolean, a signed 64-bit decimal ("42",
// "-7"; not "+42" or "007", which stay text) as an integer, under the key
// "channels" a text with commas as a list
// of its trimmed, non-empty parts; anything else as the trimmed text. An
// object or list text nested deeper than `max_depth` levels is no JSON value
// and stays a text: callers pass the levels left below the value's place.
json parse_setting_value(std::string_view key, std::string_view text, std::size_t max_depth = kJsonNestingLimit);

// The levels left for a value stored under a dotted key whose parent object
// sits `parent_levels` deep (the document's root object is level 1); absent
// when the key's own objects would already nest deeper than the limit.
std::optional<std::size_t> setting_value_levels_left(std::size_t parent_levels, std::size_t key_parts);

// Every leaf under `value` into `out`: objects open into "<prefix>.<member>",
// other values stored as their flat text (null, empty lists and lists of
// objects give nothing). A non-object value needs a prefix to be stored.
void flatten_settings_value(const std::string& prefix, const json& value, FlatSettings& out);

// true/false, a number's JSON text, a text untrimmed, a list's flat elements
// trimmed and joined with ","; absent for null, objects and lists with nothing.
std::optional<std::string> stringify_flat_setting_value(const json& value);

// The pieces of `text` between separators, trimmed, empty ones dropped.
std::vector<std::string> split_trimmed_non_empty(std::string_view text, char separator);

// Provider, channel and tool ids as the saves accept them: ASCII letters,
// digits, "-", "." and "_" only, and not empty.
bool is_plain_provider_id(std::string_view id);

}  // namespace studio
