// A global keyboard shortcut over keybinder (X11): the combination reaches
// the program whichever window has the focus. Only key presses are reported.
// Main thread only.
#pragma once

#include <functional>
#include <string>

#include <mivora/result.h>

namespace mivora::platform::hot_key {

// Binds `accelerator` (GTK's form, such as "<Ctrl><Shift>space") for the
// rest of the process. Fails with a text when the display offers no global
// keys (not X11) or another program holds the combination.
Result<void, std::string> bind(const std::string& accelerator, std::function<void()> on_press);

}  // namespace mivora::platform::hot_key
