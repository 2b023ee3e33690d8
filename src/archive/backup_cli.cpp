/*
 * Handles the command-line backup modes before anything else in the process runs. cli looks up the
 * first argument in kModes. A value that is not UTF-8 or not a known mode returns NotABackupMode,
 * so normal startup goes on. A known mode must get exactly its number of arguments, or its usage
 * text becomes the error. Verify and restore call their own functions; both backup modes go
 * through BackupService, where the "-if-due" mode asks only for a due backup.
 */
#include "archive/backup_cli.h"

#include <array>
#include <string>
#include <string_view>

#include "archive/backup_create.h"
#include "archive/backup_verify.h"

namespace mivora::backup {

namespace {

struct Mode {
  std::string_view name;
  // The number of arguments that must follow the mode name.
  std::size_t arguments;
  std::string_view usage;
};

constexpr std::string_view kBackup = "--backup-workspace";
constexpr std::string_view kBackupIfDue = "--backup-workspace-if-due";
constexpr std::string_view kVerify = "--verify-workspace-backup";
constexpr std::string_view kRestore = "--restore-workspace-backup";

constexpr std::array<Mode, 4> kModes = {{
    {kBackup, 2, "Usage: --backup-workspace APP_DATA BACKUPS_DIRECTORY"},
    {kBackupIfDue, 2, "Usage: --backup-workspace-if-due APP_DATA BACKUPS_DIRECTORY"},
    {kVerify, 1, "Usage: --verify-workspace-backup BACKUP_DIRECTORY"},
    {kRestore, 2, "Usage: --restore-workspace-backup BACKUP_DIRECTORY VACANT_APP_DATA"},
}};

// Accepts lead bytes of the forms 0xxxxxxx, 110xxxxx, 1110xxxx and 11110xxx, each followed by that
// many 10xxxxxx bytes. For example, C3 A9 gives 0xC3 >> 5 == 6, so length 2, and A9 & 0xC0 == 0x80
// passes. A sequence cut short by the end of the text fails.
bool valid_utf8(std::string_view text) {
  std::size_t index = 0;
  while (index < text.size()) {
    const auto lead = static_cast<unsigned char>(text[index]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
    if (length == 0 || index + length > text.size()) return false;
    for (std::size_t next = 1; next < length; ++next) {
      if ((static_cast<unsigned char>(text[index + next]) & 0xc0) != 0x80) return false;
    }
    index += length;
  }
  return true;
}

BackupResult<CliOutcome> run_backup(const char* app_data, const char* destination, bool only_if_due, std::FILE* out) {
  // The service is built with `false` for the external flag, so missing parent folders of the
  // destination are created.
  BackupService service(app_data, destination, false);
  auto snapshot = service.run_with_interval(only_if_due, kDailySeconds);
  if (!snapshot) return err(snapshot.error());
  // A null snapshot means the if-due mode found nothing to do (not due, or an empty workspace). It
  // still ends as Done, with nothing printed.
  if (snapshot.value()) {
    std::fprintf(out, "%s\n", (std::filesystem::path(destination) / snapshot.value()->folder).c_str());
  }
  return ok(CliOutcome::Done);
}

}  // namespace

BackupResult<CliOutcome> cli(std::span<const char* const> arguments, std::FILE* out) {
  // An empty list, or a first argument that is not UTF-8, is treated as a normal launch, not a
  // usage error.
  if (arguments.empty() || !valid_utf8(arguments[0])) return ok(CliOutcome::NotABackupMode);
  const Mode* mode = nullptr;
  for (const Mode& known : kModes) {
    if (known.name == arguments[0]) mode = &known;
  }
  if (!mode) return ok(CliOutcome::NotABackupMode);
  // `arguments` is not empty here, so size() - 1 cannot wrap. For example,
  // "--verify-workspace-backup DIR" gives 2 - 1 == 1, which matches.
  if (arguments.size() - 1 != mode->arguments) return err(BackupError::usage(std::string(mode->usage)));
  if (mode->name == kVerify) {
    if (auto verified = verify(arguments[1]); !verified) return err(verified.error());
    std::fprintf(out, "Verified SQLite workspace and original files\n");
    return ok(CliOutcome::Done);
  }
  if (mode->name == kRestore) {
    if (auto restored = restore(arguments[1], arguments[2]); !restored) return err(restored.error());
    std::fprintf(out, "Restored %s\n", arguments[2]);
    return ok(CliOutcome::Done);
  }
  return run_backup(arguments[1], arguments[2], mode->name == kBackupIfDue, out);
}

}  // namespace mivora::backup
