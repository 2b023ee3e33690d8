// Where and when the workspace is backed up: the per-workspace settings file
// "backup-settings.json" (an external location or the default folder, and the
// automatic schedule), the record of the last failed run
// "backup-destination-status.json", the three kinds of run (manual,
// scheduled, before an update) and the scheduled-backup thread.
//
// A settings file that cannot be read never stops backups silently: runs
// fail with the reader's error, which is recorded and shown, and a change of
// location or schedule starts from the defaults and replaces the bad file.
//
// Threads: WorkspaceBackups is shared by the state registry, the scheduled
// thread and blocking-pool tasks. Its lock admits one run or settings change
// at a time in this process; a run never waits for it (Busy), a settings
// change and the pre-update backup do. Reading takes no lock: files are
// always replaced whole by rename.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "archive/backup_create.h"
#include "archive/backup_format.h"

namespace mivora::backup_settings {

using backup::BackupError;
using backup::BackupResult;

inline constexpr std::string_view kSettingsName = "backup-settings.json";
inline constexpr std::string_view kFailureName = "backup-destination-status.json";
inline constexpr std::string_view kDefaultFolderName = "backups";
inline constexpr std::string_view kExternalFolderPrefix = "Mivora Backups ";
inline constexpr std::string_view kStandardErrorPrefix = "Workspace backup: ";
inline constexpr std::chrono::seconds kScheduledPause{1'800};

enum class Schedule { Daily, Weekly, Off };

std::string_view schedule_name(Schedule schedule);
std::string_view schedule_label(Schedule schedule);
std::optional<Schedule> schedule_named(std::string_view name);

struct Settings {
  std::optional<std::string> external;
  std::optional<std::string> external_id;
  Schedule schedule = Schedule::Daily;
};

struct Failure {
  std::string directory;
  std::uint64_t at = 0;
  std::string message;
};

std::string settings_text(const Settings& settings);
std::string failure_text(const Failure& failure);
BackupResult<Settings> decode_settings(const json::Value& value);
BackupResult<Failure> decode_failure(const json::Value& value);

// A size in MiB with exactly one decimal.
std::string mebibytes(std::uint64_t bytes);
// "%Y-%m-%d %H:%M UTC", or "at an unknown date".
std::string format_date(std::uint64_t seconds);

class WorkspaceBackups {
 public:
  explicit WorkspaceBackups(std::filesystem::path app_data) : app_data_(std::move(app_data)) {}

  const std::filesystem::path& app_data() const { return app_data_; }

  // The defaults when the file does not exist.
  BackupResult<Settings> settings() const;
  backup::BackupService service(const Settings& settings) const;
  BackupResult<std::filesystem::path> directory() const;
  // The failure record, none when there is none.
  BackupResult<std::optional<Failure>> last_failure() const;

  // The text of the settings dialog: location, schedule, the last failed
  // attempt at this location, and the last successful backup there.
  BackupResult<std::string> description() const;

  BackupResult<void> set_folder(const std::optional<std::filesystem::path>& folder);
  BackupResult<void> set_schedule(Schedule schedule);
  BackupResult<void> run(bool scheduled);
  BackupResult<void> before_update();

  // Tests move time and cloning on for every service built here.
  void set_clock(backup::Clock clock) { clock_ = std::move(clock); }

 private:
  // Settings for a change: a file that cannot be read is replaced, starting
  // from the defaults, so a broken file never blocks backups for good.
  Settings settings_to_change() const;
  BackupResult<void> write_settings(const Settings& settings) const;
  BackupResult<void> record_failure(const backup::BackupService& service, const BackupError& failure) const;
  std::uint64_t now_seconds() const;

  std::filesystem::path app_data_;
  std::mutex lock_;
  backup::Clock clock_ = [] { return std::chrono::system_clock::now(); };
};

// Runs a scheduled backup at once and then 1,800 seconds after each run
// ends, for the life of the process; failures go to `report`.
void start_scheduled_thread(std::shared_ptr<WorkspaceBackups> backups,
                            std::function<void(const std::string&)> report);

}  // namespace mivora::backup_settings
