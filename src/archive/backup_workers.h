// Work on many originals at once. Copying, verifying and flushing one
// original waits on hashing or on the disk; with several in flight the
// hashing spreads over the processors and the file system commits the
// flushes of several files together.
//
// Threads: the calling thread works too, beside at most `workers - 1` threads
// started for the call and joined before it returns. Tasks must be safe to
// run at once on different indices.
#pragma once

#include <cstddef>
#include <functional>

#include "archive/backup_format.h"

namespace mivora::backup {

// For CPU-bound work (hashing while copying or verifying).
inline constexpr std::size_t kHashingWorkers = 4;
// For flushes, which only wait on the disk.
inline constexpr std::size_t kFlushingWorkers = 16;

using IndexedTask = std::function<BackupResult<void>(std::size_t index)>;

// Runs `task` for every index below `count`, handing indices out in
// ascending order and no new ones after a failure. The result is the failure
// of the lowest index that failed, which is the failure a loop over the
// indices that stops at its first failure reports.
BackupResult<void> for_each_index(std::size_t count, std::size_t workers, const IndexedTask& task);

}  // namespace mivora::backup
