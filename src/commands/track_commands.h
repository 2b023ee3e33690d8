// Commands on the tracks of audio and video originals: waveforms, probing,
// still frames and audio extraction. The workspace window only.
#pragma once

#include <vector>

#include "commands/bridge.h"

namespace mivora::commands {

std::vector<CommandSpec> track_commands();

}  // namespace mivora::commands
