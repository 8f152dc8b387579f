#pragma once

// Whether a configuration member holds something a user set.

#include "core/record.hpp"

namespace studio {

// Null has no value; a text has one when it is not blank; a list or object
// when it holds anything; true, false and numbers always do (a key written as
// false or 0 still counts as given).
bool config_value_has_value(const json& value);

}  // namespace studio
