#pragma once

// End markers of the quoted here-documents that carry files to a host.

#include <initializer_list>
#include <string>
#include <string_view>

namespace studio {

// `marker`, lengthened by "_X" until none of `texts` holds it, so that no
// line of a carried text can end its document early and run the rest as shell.
std::string heredoc_marker_avoiding(std::string marker, std::initializer_list<std::string_view> texts);

}  // namespace studio
