/*
 * Takes usable texts out of parsed JSON, checking the kind of each value first so that a mismatch
 * gives an empty result and not an exception.
 */
#include "agents/runtime_reply.hpp"

#include "core/text.hpp"

namespace studio {

std::optional<std::string> reply_text(const json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(std::string(key));
  // get_ref throws on a value that is no string, so this test must come first.
  if (found == object.end() || !found->is_string()) return std::nullopt;
  std::string_view text = trim(found->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::vector<std::string> reply_text_list(const json& value) {
  std::vector<std::string> texts;
  if (!value.is_array()) return texts;
  // Order and repeats are kept.
  for (const auto& element : value) {
    if (!element.is_string()) continue;
    std::string_view text = trim(element.get_ref<const std::string&>());
    if (!text.empty()) texts.emplace_back(text);
  }
  return texts;
}

}  // namespace studio
