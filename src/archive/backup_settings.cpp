/*
 * Keeps a workspace's backup settings and its last failure record as JSON files in the app data
 * folder and builds a configured backup::BackupService from them. WorkspaceBackups rereads the
 * settings file on every call; it backs up into the external folder plus a prefixed id when both
 * external fields are set, and into the default folder otherwise. lock_ serializes setting
 * changes, runs and the pre-update backup. run removes the failure record after success and writes
 * it after a failure; description joins settings, failure record, destination status and the last
 * backup's summary into dialog text, and start_scheduled_thread repeats run(true) forever.
 */
#include "archive/backup_settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <thread>

#include <mivora/json.h>

#include "archive/backup_verify.h"

namespace mivora::backup_settings {

namespace {

using Kind = BackupError::Kind;

// format_date returns this text for any time it cannot convert.
constexpr std::string_view kUnknownDate = "at an unknown date";

// A missing key and JSON null both read as absent; any other non-string value is a Json error
// naming the key.
BackupResult<std::optional<std::string>> optional_text(const json::Value& object, std::string_view key) {
  auto found = object.find(std::string(key));
  if (found == object.end() || found->is_null()) return ok(std::optional<std::string>());
  if (!found->is_string()) return err(BackupError::json("`" + std::string(key) + "` is not a string"));
  return ok(std::optional<std::string>(found->get<std::string>()));
}

// Compares whole path components, not characters: "/a/bc" is not inside "/a/b". True when every
// component of `folder` opens `path`, equal paths included; e.g. folder /home/u/app and path
// /home/u/app/x give true, while a shorter `path` stops mismatch before folder_end and gives
// false.
bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto folder_end = folder.end();
  auto [folder_at, path_at] = std::mismatch(folder.begin(), folder_end, path.begin(), path.end());
  return folder_at == folder_end;
}

// Component-wise equality with nothing resolved, so a recorded directory matches only when spelled
// the same way as the destination.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

// One decimal in mebibytes, e.g. 1,572,864 bytes gives "1.5".
std::string mebibytes(std::uint64_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1'048'576.0);
  return text;
}

// These names are what the settings file stores; the return after the switch covers values outside
// the enum.
std::string_view schedule_name(Schedule schedule) {
  switch (schedule) {
    case Schedule::Daily:
      return "daily";
    case Schedule::Weekly:
      return "weekly";
    case Schedule::Off:
      return "off";
  }
  return "daily";
}

std::string_view schedule_label(Schedule schedule) {
  switch (schedule) {
    case Schedule::Daily:
      return "Every day while Mivora is open";
    case Schedule::Weekly:
      return "Every week while Mivora is open";
    case Schedule::Off:
      return "Off";
  }
  return "Off";
}

// The reverse of schedule_name by exact match; an unknown name gives nullopt, which
// decode_settings reports as an unknown schedule.
std::optional<Schedule> schedule_named(std::string_view name) {
  for (Schedule schedule : {Schedule::Daily, Schedule::Weekly, Schedule::Off}) {
    if (schedule_name(schedule) == name) return schedule;
  }
  return std::nullopt;
}

// Absent fields are written as JSON null, which optional_text reads back as absent.
std::string settings_text(const Settings& settings) {
  backup::PrettyObject object;
  object.add("external", settings.external ? backup::json_string(*settings.external) : "null")
      .add("external_id", settings.external_id ? backup::json_string(*settings.external_id) : "null")
      .add("schedule", backup::json_string(schedule_name(settings.schedule)));
  return object.render();
}

std::string failure_text(const Failure& failure) {
  backup::PrettyObject object;
  object.add("directory", backup::json_string(failure.directory))
      .add("at", std::to_string(failure.at))
      .add("message", backup::json_string(failure.message));
  return object.render();
}

// "schedule" is required while both external fields may be absent; the result is filled only after
// every check passed.
BackupResult<Settings> decode_settings(const json::Value& value) {
  if (!value.is_object()) return err(BackupError::json("the backup settings are not an object"));
  Settings settings;
  auto external = optional_text(value, "external");
  if (!external) return err(external.error());
  auto external_id = optional_text(value, "external_id");
  if (!external_id) return err(external_id.error());
  auto schedule = value.find("schedule");
  if (schedule == value.end()) return err(BackupError::json("missing field `schedule`"));
  if (!schedule->is_string() || !schedule_named(schedule->get<std::string>())) {
    return err(BackupError::json("unknown schedule"));
  }
  settings.external = external.value();
  settings.external_id = external_id.value();
  settings.schedule = *schedule_named(schedule->get<std::string>());
  return ok(std::move(settings));
}

// All three fields are required; "at" must be an unsigned JSON number, so a negative time is
// rejected.
BackupResult<Failure> decode_failure(const json::Value& value) {
  if (!value.is_object()) return err(BackupError::json("the failure record is not an object"));
  for (std::string_view key : {"directory", "at", "message"}) {
    if (!value.contains(std::string(key))) return err(BackupError::json("missing field `" + std::string(key) + "`"));
  }
  if (!value.at("directory").is_string() || !value.at("message").is_string() || !value.at("at").is_number_unsigned()) {
    return err(BackupError::json("a field of the failure record has the wrong type"));
  }
  return ok(Failure{value.at("directory").get<std::string>(), value.at("at").get<std::uint64_t>(),
                    value.at("message").get<std::string>()});
}

// Times above INT64_MAX, a failing gmtime_r or a text too long for the buffer all give
// kUnknownDate.
std::string format_date(std::uint64_t seconds) {
  if (seconds > static_cast<std::uint64_t>(INT64_MAX)) return std::string(kUnknownDate);
  const auto time = static_cast<std::time_t>(seconds);
  std::tm calendar{};
  if (!::gmtime_r(&time, &calendar)) return std::string(kUnknownDate);
  char text[64];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &calendar) == 0) return std::string(kUnknownDate);
  return text;
}

// A missing file means default settings. An external folder without an id is Invalid, because
// service builds the destination path from both.
BackupResult<Settings> WorkspaceBackups::settings() const {
  auto read = backup::read_json(app_data_ / std::string(kSettingsName));
  if (!read) {
    if (read.error().not_found()) return ok(Settings{});
    return err(read.error());
  }
  auto settings = decode_settings(read.value());
  if (!settings) return err(settings.error());
  if (settings.value().external && !settings.value().external_id) return err(BackupError::of(Kind::Invalid));
  return settings;
}

// The destination is "<external>/<kExternalFolderPrefix><id>", or the default folder inside
// app_data_. The service gets the same clock_ as now_seconds, so backup times and failure times
// use one clock.
backup::BackupService WorkspaceBackups::service(const Settings& settings) const {
  backup::BackupService built = settings.external && settings.external_id
                                    ? backup::BackupService(app_data_,
                                                            std::filesystem::path(*settings.external) /
                                                                (std::string(kExternalFolderPrefix) + *settings.external_id),
                                                            true)
                                    : backup::BackupService(app_data_, app_data_ / std::string(kDefaultFolderName), false);
  built.set_clock(clock_);
  return built;
}

// restore_flow opens its folder chooser here.
BackupResult<std::filesystem::path> WorkspaceBackups::directory() const {
  auto read = settings();
  if (!read) return err(read.error());
  return ok(service(read.value()).destination());
}

// No record file means no failure; a damaged one is an error.
BackupResult<std::optional<Failure>> WorkspaceBackups::last_failure() const {
  auto read = backup::read_json(app_data_ / std::string(kFailureName));
  if (!read) {
    if (read.error().not_found()) return ok(std::optional<Failure>());
    return err(read.error());
  }
  auto failure = decode_failure(read.value());
  if (!failure) return err(failure.error());
  return ok(std::optional<Failure>(failure.value()));
}

// The failure record is shown only when it was written for the current destination, so a failure
// at a previously chosen folder does not appear after the folder changes.
BackupResult<std::string> WorkspaceBackups::description() const {
  auto read = settings();
  if (!read) return err(read.error());
  const backup::BackupService chosen = service(read.value());
  std::string text = "Location\n" + chosen.destination().string() + "\n\nAutomatic backups\n" +
                     std::string(schedule_label(read.value().schedule)) +
                     "\n\nFor protection if this computer fails, choose a folder on another drive.";
  auto failure = last_failure();
  if (!failure) return err(failure.error());
  if (failure.value() && same_path(failure.value()->directory, chosen.destination())) {
    text += "\n\nLast attempt " + format_date(failure.value()->at) + "\n" + failure.value()->message;
  }
  auto status = chosen.status();
  if (!status) return err(status.error());
  if (!status.value().last_success) {
    text += "\n\nNo successful backup at this location yet.";
  } else {
    const backup::Snapshot& last = *status.value().last_success;
    const std::filesystem::path folder = chosen.destination() / last.folder;
    text += "\n\nLast successful backup " + format_date(last.created_unix) + "\n" + folder.string();
    // A last backup whose summary cannot be read adds a note instead of failing the whole
    // description.
    auto summary = backup::details(folder);
    text += summary ? "\n" + std::to_string(summary.value().originals) + " originals \u00b7 " +
                          mebibytes(summary.value().total_bytes) + " MiB"
                    : std::string("\nThe recorded backup is unavailable or damaged.");
  }
  // The status error is added only when its text is not already present, for example as the
  // failure record's message.
  if (status.value().error && text.find(*status.value().error) == std::string::npos) {
    text += "\n\n" + *status.value().error;
  }
  return ok(std::move(text));
}

// Unreadable or invalid settings fall back to the defaults, so a change overwrites a damaged file
// rather than failing.
Settings WorkspaceBackups::settings_to_change() const {
  auto read = settings();
  return read ? read.value() : Settings{};
}

BackupResult<void> WorkspaceBackups::write_settings(const Settings& settings) const {
  return backup::write_json(app_data_, kSettingsName, settings_text(settings));
}

// Clearing the folder resets only `external` and keeps `external_id`, so choosing an external
// folder later reuses the same id subfolder name. canonical fails on a path that does not exist
// and resolves links, so the workspace check compares real locations.
BackupResult<void> WorkspaceBackups::set_folder(const std::optional<std::filesystem::path>& folder) {
  std::lock_guard lock(lock_);
  Settings settings = settings_to_change();
  if (!folder) {
    settings.external.reset();
    return write_settings(settings);
  }
  std::error_code error;
  auto chosen = std::filesystem::canonical(*folder, error);
  if (error) return err(BackupError::io_code_of(error.value(), "resolve " + folder->string()));
  if (!std::filesystem::is_directory(chosen, error)) return err(BackupError::of(Kind::DestinationUnavailable));
  auto workspace = std::filesystem::canonical(app_data_, error);
  if (error) return err(BackupError::io_code_of(error.value(), "resolve " + app_data_.string()));
  // A destination equal to the app data folder or beneath it is refused.
  if (inside(chosen, workspace)) return err(BackupError::of(Kind::DestinationInWorkspace));
  settings.external = chosen.string();
  if (!settings.external_id) settings.external_id = backup::uuid_hyphenated();
  return write_settings(settings);
}

BackupResult<void> WorkspaceBackups::set_schedule(Schedule schedule) {
  std::lock_guard lock(lock_);
  Settings settings = settings_to_change();
  settings.schedule = schedule;
  return write_settings(settings);
}

// A clock before the epoch gives 0.
std::uint64_t WorkspaceBackups::now_seconds() const {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock_().time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// The stored directory is the destination string that description later compares with same_path.
BackupResult<void> WorkspaceBackups::record_failure(const backup::BackupService& service,
                                                    const BackupError& failure) const {
  Failure record{service.destination().string(), now_seconds(), failure.display_text()};
  return backup::write_json(app_data_, kFailureName, failure_text(record));
}

// try_to_lock makes a second run, or a run during a settings change, return Busy at once instead
// of waiting. A scheduled run with the schedule Off returns ok without backing up; a manual run
// still backs up. Busy is passed back without writing a failure record, and a failing record write
// returns its own error instead of the backup's.
BackupResult<void> WorkspaceBackups::run(bool scheduled) {
  std::unique_lock lock(lock_, std::try_to_lock);
  if (!lock.owns_lock()) return err(BackupError::of(Kind::Busy));
  auto read = settings();
  if (!read) return err(read.error());
  if (scheduled && read.value().schedule == Schedule::Off) return ok();
  backup::BackupService chosen = service(read.value());
  const std::uint64_t interval =
      read.value().schedule == Schedule::Weekly ? backup::kWeeklySeconds : backup::kDailySeconds;
  auto outcome = chosen.run_with_interval(scheduled, interval);
  if (outcome) {
    std::error_code error;
    std::filesystem::remove(app_data_ / std::string(kFailureName), error);
    if (error) return err(BackupError::io_code_of(error.value(), "remove the failure record"));
    return ok();
  }
  if (outcome.error().kind == Kind::Busy) return err(outcome.error());
  if (auto recorded = record_failure(chosen, outcome.error()); !recorded) return recorded;
  return err(outcome.error());
}

// Waits for lock_ rather than returning Busy, and always backs up into the default local folder
// with the daily interval, whatever the settings say. Empty counts as success here.
BackupResult<void> WorkspaceBackups::before_update() {
  std::lock_guard lock(lock_);
  backup::BackupService local(app_data_, app_data_ / std::string(kDefaultFolderName), false);
  local.set_clock(clock_);
  auto outcome = local.run_with_interval(false, backup::kDailySeconds);
  if (outcome || outcome.error().kind == Kind::Empty) return ok();
  return err(outcome.error());
}

// The detached thread owns a shared_ptr, so `backups` lives as long as the loop, which never ends.
// The first run starts at once, each failure including Busy is reported, and every attempt is
// followed by kScheduledPause.
void start_scheduled_thread(std::shared_ptr<WorkspaceBackups> backups,
                            std::function<void(const std::string&)> report) {
  std::thread([backups = std::move(backups), report = std::move(report)] {
    while (true) {
      if (auto ran = backups->run(true); !ran) report(ran.error().display_text());
      std::this_thread::sleep_for(kScheduledPause);
    }
  }).detach();
}

}  // namespace mivora::backup_settings
