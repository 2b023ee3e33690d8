// Commands that save text the page has formatted to a file the user chooses
// in the native save dialog: transcripts and documents as Markdown.
#pragma once

#include <vector>

#include "commands/bridge.h"

namespace mivora::commands {

std::vector<CommandSpec> export_commands();

}  // namespace mivora::commands
