// Commands of the application shell.
#pragma once

#include <vector>

#include "commands/bridge.h"

namespace mivora::commands {

std::vector<CommandSpec> shell_commands();

}  // namespace mivora::commands
