#include "commands/command_table.h"

#include <vector>

#include "commands/automation_commands.h"
#include "commands/media_commands.h"
#include "commands/search_commands.h"
#include "commands/shell_commands.h"
#include "commands/store_commands.h"

namespace mivora::commands {

namespace {

std::vector<CommandSpec> build_table(bool automation) {
  std::vector<CommandSpec> table;
  for (const auto& add : {shell_commands, store_commands, search_commands, media_commands}) {
    std::vector<CommandSpec> subsystem = add();
    table.insert(table.end(), subsystem.begin(), subsystem.end());
  }
  if (automation) {
    std::vector<CommandSpec> hooks = automation_commands();
    table.insert(table.end(), hooks.begin(), hooks.end());
  }
  return table;
}

}  // namespace

std::span<const CommandSpec> command_table(bool automation) {
  static const std::vector<CommandSpec> kProduct = build_table(false);
  static const std::vector<CommandSpec> kAutomated = build_table(true);
  return automation ? kAutomated : kProduct;
}

}  // namespace mivora::commands
