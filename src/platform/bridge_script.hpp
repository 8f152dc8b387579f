#pragma once

#include <string_view>

namespace studio {

// Defines window.studioBridge before any page script runs: invoke(name, args)
// returns a promise of the answer (rejected with an Error carrying the back
// end's text), listen(event, handler) a promise of an unlisten function,
// version() and openUrl(url) promises of the platform's answers, and
// secretGet(account), secretSet(account, secret) and secretDelete(account)
// for the system credential store.
std::string_view bridge_script();

}  // namespace studio
