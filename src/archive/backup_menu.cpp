/*
 * Runs the File menu's backup dialogs: each public entry hands one flow to run_flow, which runs it
 * as a task on the shell's pool and shows an error dialog titled after the flow when the flow
 * returns an error text. The flows get the shared WorkspaceBackups from the shell state and ask
 * through native dialogs; any answer other than the expected button ends a flow successfully with
 * nothing changed. A restore reads the chosen backup's summary with backup::details, names a new
 * folder with copy_folder_name, restores into it with backup::restore and can then launch the copy
 * through recovered_copy.
 */
#include "archive/backup_menu.h"

#include <ctime>
#include <functional>
#include <memory>
#include <optional>

#include "archive/backup_settings.h"
#include "archive/backup_verify.h"
#include "platform/message_dialogs.h"
#include "archive/recovered_copy.h"

namespace mivora::backup_menu {

namespace {

using backup::BackupError;
using backup_settings::Schedule;
using backup_settings::WorkspaceBackups;
using platform::MessageKind;

constexpr const char* kSettingsTitle = "Workspace backup settings";
constexpr const char* kRestoreTitle = "Restore workspace backup";
constexpr const char* kOpenTitle = "Open recovered workspace";
// copy_folder_name appends the first 8 characters of a hyphenated UUID; in that form the first
// hyphen follows 8 hex digits, so the suffix never contains a hyphen.
constexpr const char* kCopyPrefix = "Mivora Recovered ";
constexpr std::size_t kCopySuffixLength = 8;

using Flow = Result<void, std::string>;

// The task captures `shell` by reference and `title` as a pointer, so the shell must outlive every
// submitted flow; the titles passed in are string literals. Only an error result produces a dialog
// here; successful flows show their own dialogs.
void run_flow(platform::Shell& shell, const char* title, std::function<Flow()> flow) {
  shell.pool().submit([&shell, title, flow = std::move(flow)] {
    if (auto ran = flow(); !ran) platform::tell(shell, {title, ran.error(), MessageKind::Error, {}});
  });
}

// The error dialog shows the same text as commands and the command line.
Flow fail_with(const BackupError& error) { return err(error.display_text()); }

// Answers are matched by exact button text, so each compared label must equal the one offered,
// ellipsis character included. "Use Default" clears only the external folder, and any other answer
// (Cancel, closing the dialog) returns without a change.
Flow change_folder(platform::Shell& shell, WorkspaceBackups& backups) {
  auto answer = platform::ask(shell, {"Backup location",
                                      "Use the default folder on this computer or choose a folder on another drive. "
                                      "Existing copies stay at their current locations.",
                                      MessageKind::Info,
                                      {"Choose Folder\u2026", "Use Default", "Cancel"}});
  if (answer == "Use Default") {
    if (auto set = backups.set_folder(std::nullopt); !set) return fail_with(set.error());
    return ok();
  }
  if (answer != "Choose Folder\u2026") return ok();
  // An empty result means the folder chooser was cancelled.
  auto folder = platform::choose_folder(shell, "Choose where to keep Mivora Backups", std::nullopt);
  if (!folder) return ok();
  if (auto set = backups.set_folder(*folder); !set) return fail_with(set.error());
  return ok();
}

// Only "Turn Off" needs a second confirmation; `chosen` stays empty when that is declined or any
// unlisted answer comes back, and nothing is written.
Flow change_schedule(platform::Shell& shell, WorkspaceBackups& backups) {
  auto answer = platform::ask(shell, {"Automatic backup schedule",
                                      "Choose how often Mivora should back up while it is open. You can also back "
                                      "up manually from the File menu.",
                                      MessageKind::Info,
                                      {"Every Day", "Every Week", "Turn Off"}});
  std::optional<Schedule> chosen;
  if (answer == "Every Day") chosen = Schedule::Daily;
  if (answer == "Every Week") chosen = Schedule::Weekly;
  if (answer == "Turn Off") {
    auto confirmed = platform::ask(shell, {"Automatic backups", "Turn off automatic backups for this workspace?",
                                           MessageKind::Info, {"Turn Off", "Cancel"}});
    if (confirmed == "Turn Off") chosen = Schedule::Off;
  }
  if (!chosen) return ok();
  if (auto set = backups.set_schedule(*chosen); !set) return fail_with(set.error());
  return ok();
}

// The description reads the settings, the failure record and the destination's status; a failure
// in any of them ends the flow in the error dialog before anything is asked.
Flow settings_dialog(platform::Shell& shell) {
  auto backups = shell.state().get<WorkspaceBackups>();
  if (!backups) return err(std::string("the backup settings are not available"));
  auto text = backups->description();
  if (!text) return fail_with(text.error());
  auto answer = platform::ask(shell, {kSettingsTitle, text.value(), MessageKind::Info,
                                      {"Change Folder\u2026", "Schedule\u2026", "Done"}});
  if (answer == "Change Folder\u2026") return change_folder(shell, *backups);
  if (answer == "Schedule\u2026") return change_schedule(shell, *backups);
  return ok();
}

// The time is shown in UTC through gmtime_r, e.g. created_unix 86400 gives "1970-01-02 00:00". The
// target path closes the question so the user sees exactly where the copy will be made.
std::string restore_question(const backup::Summary& summary, const std::filesystem::path& target) {
  const auto time = static_cast<std::time_t>(summary.created_unix);
  std::tm calendar{};
  ::gmtime_r(&time, &calendar);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &calendar);
  return "Full workspace backup from " + std::string(when) + " UTC\n" + std::to_string(summary.originals) +
         " originals \u00b7 " + backup_settings::mebibytes(summary.total_bytes) +
         " MiB\n\nMivora will check the backup and restore it into a separate workspace. Your current workspace "
         "stays open. A previously synced workspace opens locally.\n\n" +
         target.string();
}

// The order of steps matters: the backup's summary is read before the second chooser, so an
// unreadable backup fails before asking for a place, and the target name is built before
// confirmation so the question can show the full path. Cancelling any dialog returns ok without
// writing anything.
Flow restore_flow(platform::Shell& shell) {
  auto backups = shell.state().get<WorkspaceBackups>();
  if (!backups) return err(std::string("the backup settings are not available"));
  auto start = backups->directory();
  if (!start) return fail_with(start.error());
  auto chosen = platform::choose_folder(shell, "Choose a Mivora backup folder", start.value());
  if (!chosen) return ok();
  auto summary = backup::details(*chosen);
  if (!summary) return fail_with(summary.error());
  auto parent = platform::choose_folder(shell, "Choose where to save the recovered workspace", std::nullopt);
  if (!parent) return ok();
  auto name = copy_folder_name(summary.value().created_unix);
  if (!name) return err(name.error());
  const std::filesystem::path target = *parent / name.value();
  auto confirmed = platform::ask(shell, {kRestoreTitle, restore_question(summary.value(), target), MessageKind::Info,
                                         {"Restore a copy", "Cancel"}});
  if (confirmed != "Restore a copy") return ok();
  if (auto restored = backup::restore(*chosen, target); !restored) return fail_with(restored.error());
  auto open = platform::ask(shell, {"Workspace restored", "The verified copy is ready.\n\n" + target.string(),
                                    MessageKind::Info, {"Open Copy", "Done"}});
  if (open != "Open Copy") return ok();
  // launch_copy needs the application data folder as well as the copy.
  auto app_data = shell.app_data_dir();
  if (!app_data) return err(app_data.error());
  return recovered_copy::launch_copy(target, app_data.value());
}

// The chosen folder is passed to launch_copy as picked; no summary or check is made here.
Flow open_flow(platform::Shell& shell) {
  auto chosen = platform::choose_folder(shell, "Choose a recovered workspace", std::nullopt);
  if (!chosen) return ok();
  auto app_data = shell.app_data_dir();
  if (!app_data) return err(app_data.error());
  return recovered_copy::launch_copy(*chosen, app_data.value());
}

}  // namespace

// Values above INT64_MAX are refused before the cast to time_t. A failing gmtime_r or strftime
// gives the Invalid error's display text. Example: created_unix 0 gives "Mivora Recovered
// 1970-01-01 " plus eight hex digits of a fresh UUID, so two restores of the same backup get
// different names.
Result<std::string, std::string> copy_folder_name(std::uint64_t created_unix) {
  if (created_unix > static_cast<std::uint64_t>(INT64_MAX)) {
    return err(std::string("out of range integral type conversion attempted"));
  }
  const auto time = static_cast<std::time_t>(created_unix);
  std::tm calendar{};
  char date[32];
  if (!::gmtime_r(&time, &calendar) || std::strftime(date, sizeof date, "%Y-%m-%d", &calendar) == 0) {
    return err(BackupError::of(BackupError::Kind::Invalid).display_text());
  }
  return ok(kCopyPrefix + std::string(date) + " " + backup::uuid_hyphenated().substr(0, kCopySuffixLength));
}

// Each entry returns as soon as its flow is submitted to the pool.
void show_settings(platform::Shell& shell) { run_flow(shell, kSettingsTitle, [&shell] { return settings_dialog(shell); }); }

void restore_backup(platform::Shell& shell) { run_flow(shell, kRestoreTitle, [&shell] { return restore_flow(shell); }); }

void open_recovered_copy(platform::Shell& shell) { run_flow(shell, kOpenTitle, [&shell] { return open_flow(shell); }); }

}  // namespace mivora::backup_menu
