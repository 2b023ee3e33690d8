// Test hooks offered only when WebDriver drives the program: they let the
// end-to-end tests reach the bridge's answer forms, the window-label rule and
// the close protocol the way a person's actions do.
#pragma once

#include <vector>

#include "commands/bridge.h"

namespace mivora::commands {

std::vector<CommandSpec> automation_commands();

}  // namespace mivora::commands
