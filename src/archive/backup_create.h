// Making backups: one run takes a destination's lock, decides whether a
// backup is due, copies the live database with SQLite's online backup and
// every original it refers to into a temporary folder, verifies that folder
// in full, publishes it by an exclusive rename, thins out older backups (the
// newest of each of the last 7 days, 4 ISO weeks and 6 months that hold one)
// and records the outcome in the destination's "status.json".
//
// The clock and the way an original is cloned are injectable, so rotation
// can be exercised over simulated months and both the clone and the copy
// path can be exercised on any file system.
//
// Threads: a run executes on the calling thread, which copies, verifies and
// flushes originals with a few threads of its own, all joined before it
// returns (backup_workers.h). Runs on one destination exclude each other,
// across processes too, through the destination's ".backup.lock" (flock,
// never waited on: the loser is Busy).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "archive/backup_format.h"

namespace mivora::backup {

inline constexpr std::uint64_t kDailySeconds = 86'400;
inline constexpr std::uint64_t kWeeklySeconds = 604'800;

// Clones `source` to the new file `target` without copying its bytes when
// the file system can; false (and nothing at `target`) when it cannot.
// Called from several threads at once, for different targets.
using Cloner = std::function<platform::files::IoResult<bool>(const std::filesystem::path& source,
                                                            const std::filesystem::path& target)>;
using Clock = std::function<std::chrono::system_clock::time_point()>;

// The file system's copy-on-write clone (FICLONE).
platform::files::IoResult<bool> clone_original(const std::filesystem::path& source,
                                              const std::filesystem::path& target);

struct CreateOptions {
  Cloner cloner = clone_original;
};

class BackupService {
 public:
  BackupService(std::filesystem::path app_data, std::filesystem::path destination, bool external)
      : app_data_(std::move(app_data)), destination_(std::move(destination)), external_(external) {}

  const std::filesystem::path& app_data() const { return app_data_; }
  const std::filesystem::path& destination() const { return destination_; }
  bool external() const { return external_; }

  void set_clock(Clock clock) { clock_ = std::move(clock); }
  void set_options(CreateOptions options) { options_ = std::move(options); }

  // A new snapshot, or none when the run was not due or, with `only_if_due`,
  // found nothing to back up.
  BackupResult<std::optional<Snapshot>> run_with_interval(bool only_if_due, std::uint64_t interval_seconds) const;
  BackupResult<Status> status() const { return read_status(destination_); }

 private:
  BackupResult<void> prepare_destination() const;
  BackupResult<std::optional<Snapshot>> run_locked(bool only_if_due, std::uint64_t interval_seconds) const;

  std::filesystem::path app_data_;
  std::filesystem::path destination_;
  bool external_ = false;
  Clock clock_ = [] { return std::chrono::system_clock::now(); };
  CreateOptions options_;
};

// One verified backup of the workspace in `app_data`, published in `destination`.
BackupResult<Snapshot> create(const std::filesystem::path& app_data, const std::filesystem::path& destination,
                              std::uint64_t created_unix, const std::optional<std::filesystem::path>& previous,
                              const CreateOptions& options = {});

// Deletes the backups in `destination` that no day, week or month keeps,
// never the one named `keep`.
BackupResult<void> rotate(const std::filesystem::path& destination, std::string_view keep);

}  // namespace mivora::backup
