// Commands of on-device transcription: the speech model's status, setup,
// cancel and removal, and starting, listing, cancelling and acknowledging
// transcription jobs. All belong to the workspace window. Model setup runs
// on the blocking pool (it may wait on a dialog and a long download); the
// others answer at once on the main thread and hold the service's locks only
// briefly, so polling never waits for a running job or setup.
#pragma once

#include <vector>

#include "commands/bridge.h"

namespace mivora::commands {

std::vector<CommandSpec> transcription_commands();

}  // namespace mivora::commands
