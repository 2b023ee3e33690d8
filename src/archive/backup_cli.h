// The command-line backup modes: back up, back up when due, verify and
// restore a workspace without a window, for scripts and scheduled jobs. The
// process entry asks here first, before anything else starts.
#pragma once

#include <cstdio>
#include <span>

#include "archive/backup_format.h"

namespace mivora::backup {

enum class CliOutcome { NotABackupMode, Done };

// `arguments` are the process arguments after the program path. A mode that
// ran reports on `out` and is Done; its failure (usage texts included) is
// the error, which the caller prints on standard error before exiting 1.
BackupResult<CliOutcome> cli(std::span<const char* const> arguments, std::FILE* out);

}  // namespace mivora::backup
