// Commands of the update flow: the workspace window starts the launch check,
// lets the user cancel a running download, and installs or drops the update
// it was asked to restart for.
#pragma once

#include <vector>

#include "commands/bridge.h"

namespace mivora::commands {

std::vector<CommandSpec> update_commands();

}  // namespace mivora::commands
