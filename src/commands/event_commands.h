// The event subscriptions of the workspace page: the shell's listen and
// unlisten, under the same window-label rule as every other command.
#pragma once

#include <vector>

#include "commands/bridge.h"

namespace mivora::commands {

std::vector<CommandSpec> event_commands();

}  // namespace mivora::commands
