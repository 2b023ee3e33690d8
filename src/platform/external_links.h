// Links the page asks to open in a new window: the web view has no second
// window for them, so web addresses go to the user's browser.
#pragma once

#include <string_view>

namespace mivora::platform {

// True for an http or https address (scheme in any case) with a host, the
// only links handed to the system's browser; everything else stays refused.
bool opens_in_browser(std::string_view uri);

// Hands a web address to the system's default handler, without waiting.
void open_in_browser(std::string_view uri);

}  // namespace mivora::platform
