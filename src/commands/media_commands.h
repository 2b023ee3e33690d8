// Commands of the media library: storing originals sent as raw bytes and
// images sent as data URLs, reading whole verified originals and images, and
// the PDF reader's size and byte-range reads. All run on the blocking pool.
#pragma once

#include <vector>

#include "commands/bridge.h"

namespace mivora::commands {

std::vector<CommandSpec> media_commands();

}  // namespace mivora::commands
