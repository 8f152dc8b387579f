#include "exec/remote_connection.hpp"

#include "core/text.hpp"

namespace studio {

bool auth_method_is(const std::optional<std::string>& auth_method, std::string_view word) {
  if (!auth_method) return false;
  auto text = trim(*auth_method);
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace studio
