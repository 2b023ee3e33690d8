/*
 * Assembles the bridge command table from every subsystem's list, adds the automation hooks and
 * lowers body limits when asked, and keeps the product and automated tables as statics built once.
 */
#include "commands/command_table.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "commands/archive_commands.h"
#include "commands/automation_commands.h"
#include "commands/backup_commands.h"
#include "commands/capture_commands.h"
#include "commands/event_commands.h"
#include "commands/export_commands.h"
#include "commands/media_commands.h"
#include "commands/search_commands.h"
#include "commands/shell_commands.h"
#include "commands/store_commands.h"
#include "commands/sync_commands.h"
#include "commands/track_commands.h"
#include "commands/transcription_commands.h"
#include "commands/update_commands.h"
#include "commands/voice_commands.h"

namespace mivora::commands {

namespace {

// Reads the cap as a whole unsigned decimal: "4096" gives 4096, while "4k", "-1", a leading space
// or a number too large for size_t gives no cap at all.
std::optional<std::size_t> body_limit_cap_from_environment() {
  const char* value = std::getenv(kBodyLimitCapVariable);
  if (!value) return std::nullopt;
  std::string_view text(value);
  std::size_t cap = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), cap);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return cap;
}

}  // namespace

std::vector<CommandSpec> build_command_table(const TableOptions& options) {
  std::vector<CommandSpec> table;
  // Subsystem lists are joined in this fixed order, and automation hooks go after all of them.
  for (const auto& add :
       {event_commands, shell_commands, store_commands, search_commands, media_commands,
        export_commands, voice_commands, archive_commands,
        update_commands, capture_commands, track_commands,
        backup_commands, transcription_commands, sync_commands}) {
    std::vector<CommandSpec> subsystem = add();
    table.insert(table.end(), subsystem.begin(), subsystem.end());
  }
  if (options.automation) {
    std::vector<CommandSpec> hooks = automation_commands();
    table.insert(table.end(), hooks.begin(), hooks.end());
  }
  if (options.body_limit_cap) {
    for (CommandSpec& spec : table) {
      // The cap only lowers limits: with a cap of 4096 the 1 MiB JSON limit becomes 4096, while a
      // 100-byte limit stays 100.
      spec.body_limit.bytes = std::min(spec.body_limit.bytes, *options.body_limit_cap);
    }
  }
  return table;
}

std::span<const CommandSpec> command_table(bool automation) {
  // Both statics are built on the first call, whatever its argument, so the environment variable
  // is read once at that point and later changes have no effect. The product table never takes a
  // cap.
  static const std::vector<CommandSpec> kProduct = build_command_table({});
  static const std::vector<CommandSpec> kAutomated =
      build_command_table({.automation = true, .body_limit_cap = body_limit_cap_from_environment()});
  return automation ? kAutomated : kProduct;
}

}  // namespace mivora::commands
