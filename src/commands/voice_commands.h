// Commands of voice recording: starting, pausing, stopping, discarding and
// acknowledging a take, recovering takes left by a crash, listing the
// microphones and polling the active take's status. The six recorder
// operations run on the blocking pool, where the recorder's mutex
// serialises them; the listing and the status answer at once on the main
// thread, and the status never waits for the recorder.
#pragma once

#include <vector>

#include "commands/bridge.h"

namespace mivora::commands {

std::vector<CommandSpec> voice_commands();

}  // namespace mivora::commands
