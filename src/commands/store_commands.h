// Commands of the workspace store: loading and saving the workspace document
// and reading its recovery versions. All run on the blocking pool and accept
// only the workspace window.
#pragma once

#include <vector>

#include "commands/bridge.h"

namespace mivora::commands {

std::vector<CommandSpec> store_commands();

}  // namespace mivora::commands
