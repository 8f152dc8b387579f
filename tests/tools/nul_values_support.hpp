#pragma once

// What the tests of request values holding a NUL byte share: one request a
// case, and the answer it must get.

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "harness/invoke_session.hpp"

namespace studio::test {

struct NulCase {
  const char* command;
  nlohmann::json request;
  std::string error;
};

// The refusal of a field the command hands on to a program.
inline std::string nul_field_refusal(const std::string& command, const std::string& field) {
  return "invalid args `request` for command `" + command + "`: the value of `" + field + "` holds a NUL byte";
}

inline void expect_nul_refusals(InvokeSession& session, std::span<const NulCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(session.call_with_request(c.command, c.request), (nlohmann::json{{"error", c.error}}));
  }
}

}  // namespace studio::test
