// Commands of the workspace window for project archives: the estimate of a
// project export, the export with its cancellation, and the two-phase
// import with its cancellation. The cancels run at once on the main thread;
// the rest run on the blocking pool. All accept only the workspace window.
#pragma once

#include <vector>

#include "commands/bridge.h"

namespace mivora::commands {

std::vector<CommandSpec> archive_commands();

}  // namespace mivora::commands
