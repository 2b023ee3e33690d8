// The Quick Capture window's own traits beyond what every window has: it
// floats above other windows and opens centred on its screen. Main thread only.
#pragma once

#include <string>

#include <mivora/result.h>

#include "platform/shell.h"

namespace mivora::platform::capture_window {

// Opens `config` and then keeps it above other windows, centred.
Result<void, std::string> open_floating(Shell& shell, const WindowConfig& config);

}  // namespace mivora::platform::capture_window
