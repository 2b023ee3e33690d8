// The web fetcher the test build uses in place of the public one, so that
// end-to-end tests can serve pages from their own machine. It knows only the
// host names it is given, sends each to the loopback address on the port
// named for it, and refuses every other host and address. The rules on
// addresses, redirects, limits and deadlines are the product's own: only the
// lookup and the address policy differ.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "capture/web_fetch.h"

namespace mivora::web_fetch {

// Read by the test build: "host=port" pairs separated by ",", such as
// "pages.test=41234,images.test=41235".
inline constexpr const char* kStandInHostsVariable = "MIVORA_AUTOMATION_WEB_HOSTS";

// Nothing when the text is empty or holds a pair that is not a dotted host
// name and a port from 1 to 65535.
std::optional<Fetcher> stand_in_fetcher(std::string_view hosts);

}  // namespace mivora::web_fetch
