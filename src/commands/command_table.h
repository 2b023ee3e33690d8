// The program's one table of bridge commands, the shell's event subscriptions
// included, so one window-label rule governs every call a page makes. Each
// subsystem adds its commands here as it is built; a name that is not in the
// table is unknown.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "commands/bridge.h"

namespace mivora::commands {

struct TableOptions {
  // Adds the test hooks that only a WebDriver-driven run offers.
  bool automation = false;
  // Lowers every body limit to at most this many bytes, so tests of the
  // limits send small bodies.
  std::optional<std::size_t> body_limit_cap;
};

std::vector<CommandSpec> build_command_table(const TableOptions& options);

// The table the program runs with, built once. An automated run takes a body
// limit cap from the environment variable named by kBodyLimitCapVariable.
std::span<const CommandSpec> command_table(bool automation);

inline constexpr const char* kBodyLimitCapVariable = "MIVORA_AUTOMATION_BODY_LIMIT";

}  // namespace mivora::commands
