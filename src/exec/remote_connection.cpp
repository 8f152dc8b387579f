#include "exec/remote_connection.hpp"

#include "core/text.hpp"

namespace studio {

bool auth_method_is(const std::optional<std::string>& auth_method, std::string_view word) {
  if (!auth_method) return false;
  return equals_ignoring_ascii_case(trim(*auth_method), word);
}

}  // namespace studio
