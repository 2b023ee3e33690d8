// The program's one table of bridge commands. Each subsystem adds its
// commands here as it is built; a name that is not in the table is unknown.
#pragma once

#include <span>

#include "commands/bridge.h"

namespace mivora::commands {

// `automation` adds the test hooks that only a WebDriver-driven run offers.
std::span<const CommandSpec> command_table(bool automation);

}  // namespace mivora::commands
