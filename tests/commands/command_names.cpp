// Prints the name of every command of the program's own table, one a line,
// for the test that holds the front end's calls against it.
#include <cstdio>

#include "commands/command_table.h"

int main() {
  for (const mivora::commands::CommandSpec& spec : mivora::commands::build_command_table({})) {
    std::printf("%.*s\n", static_cast<int>(spec.name.size()), spec.name.data());
  }
  return 0;
}
