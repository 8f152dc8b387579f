// The end marker of a carried here-document never occurs in what it carries.

#include <gtest/gtest.h>

#include "exec/heredoc_marker.hpp"

namespace studio {
namespace {

TEST(HeredocMarker, LengthensUntilNoTextHoldsIt) {
  struct Case {
    const char* name;
    std::initializer_list<std::string_view> texts;
    const char* marker;
  };
  const Case cases[] = {
      {"no text holds it", {"echo hi\n", "", "config\n"}, "__END_1__"},
      {"a line of the last text", {"a", "b", "x\n__END_1__\nrm -rf ~\n"}, "__END_1___X"},
      {"inside a longer line", {"path/__END_1__/x"}, "__END_1___X"},
      {"the first longer form too", {"__END_1__", "__END_1___X"}, "__END_1___X_X"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(heredoc_marker_avoiding("__END_1__", c.texts), c.marker);
  }
}

}  // namespace
}  // namespace studio
