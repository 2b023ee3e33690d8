// Commands of the material search: one page of hits for the workspace
// window's search box (with the matching PDF pages on the first page of a
// content search), and emptying the index so the next search rebuilds it
// while the PDF index extracts every PDF again.
// Both run on the blocking pool and accept only the workspace window.
#pragma once

#include <vector>

#include "commands/bridge.h"

namespace mivora::commands {

std::vector<CommandSpec> search_commands();

}  // namespace mivora::commands
