// The backup command of the workspace window: "Back Up Workspace Now" saves
// the document in the page and then asks for one verified backup here.
#pragma once

#include <vector>

#include "commands/bridge.h"

namespace mivora::commands {

std::vector<CommandSpec> backup_commands();

}  // namespace mivora::commands
