// The Quick Capture window's own traits beyond what every window has: it
// floats above other windows, opens centred on its screen, and holds the keys
// typed into it until its page is ready for them. Main thread only.
#pragma once

#include <string>

#include <mivora/result.h>

#include "platform/shell.h"

namespace mivora::platform::capture_window {

// Opens `config` and then keeps it above other windows, centred. Keys typed
// into it are held, in order, until `take_keys`: a person types as soon as
// the window shows, while its page is still loading.
Result<void, std::string> open_floating(Shell& shell, const WindowConfig& config);

// The page of window `label` has put the focus where typing goes: the held
// keys reach it now, in the order typed, and later keys pass straight
// through. Does nothing for a window that holds no keys.
void take_keys(Shell& shell, const std::string& label);

}  // namespace mivora::platform::capture_window
