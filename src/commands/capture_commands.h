// Commands of Quick Capture (destination, window, submission and hand-over)
// and of article capture and link previews.
#pragma once

#include <vector>

#include "commands/bridge.h"

namespace mivora::commands {

std::vector<CommandSpec> capture_commands();

}  // namespace mivora::commands
