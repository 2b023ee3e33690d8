// Commands that save text the page has formatted to a file the user chooses
// in the native save dialog: transcripts, documents as Markdown and the
// workspace as JSON.
#pragma once

#include <vector>

#include "commands/bridge.h"

namespace mivora::commands {

std::vector<CommandSpec> export_commands();

}  // namespace mivora::commands
