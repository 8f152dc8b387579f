/*
 * Decides from a JSON value's type, and for texts, lists and objects from their content too,
 * whether it counts as given; null falls to the default branch.
 */
#include "config/config_value.hpp"

#include "core/text.hpp"

namespace studio {

bool config_value_has_value(const json& value) {
  switch (value.type()) {
    case json::value_t::boolean:
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return true;
    case json::value_t::string:
      return !is_blank(value.get_ref<const std::string&>());
    case json::value_t::array:
    case json::value_t::object:
      return !value.empty();
    default:
      return false;
  }
}

}  // namespace studio
