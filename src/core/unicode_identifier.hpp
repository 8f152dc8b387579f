#pragma once

namespace studio {

// Characters of an ECMAScript 5.1 identifier name, as JSON5 member names use
// them: a start is a letter (Lu, Ll, Lt, Lm, Lo, Nl), "$" or "_"; a later
// character may also be a combining mark (Mn, Mc), a decimal digit (Nd), a
// connector (Pc), ZWNJ or ZWJ.
bool is_identifier_start(char32_t code);
bool is_identifier_part(char32_t code);

}  // namespace studio
