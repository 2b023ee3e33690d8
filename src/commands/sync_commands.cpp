/*
 * Registers the workspace window's eight sync commands, each pairing a reader with a handler. Each
 * reader resolves managed state (the store, the sync service, and where needed the recorder or
 * media library) plus call arguments into one argument struct. Each handler calls into the sync
 * module and converts its SyncResult through `answer` into either display text or a JSON answer.
 * Connecting, re-binding and running a cycle are refused inside a recovered copy, and connecting
 * is also refused while a recording is active. Exporting asks for a save path and then writes
 * through write_recovery_export, which the header declares for use outside this file too.
 */
#include "commands/sync_commands.h"

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/dialogs.h"
#include "platform/files.h"
#include "archive/recovered_copy.h"
#include "store/storage.h"
#include "sync/sync_cycle.h"
#include "sync/sync_pairing.h"
#include "sync/sync_service.h"
#include "voice/voice.h"

namespace mivora::commands {

namespace {

namespace files = platform::files;

// Glob handed to the save dialog with kRecoveryExportFilter, so the dialog offers files with the
// JSON Lines extension.
constexpr const char* kJsonLinesPattern = "*.jsonl";

// Shared by sync_status and sync_recoveries, which need nothing but the store.
struct SyncStoreArguments {
  std::shared_ptr<Store> store;
};

// Shared by connect_sync and reconnect_sync. `recorder` is filled only on the connect path and
// stays null for reconnect.
struct ConnectArguments {
  std::shared_ptr<Store> store;
  std::shared_ptr<sync::SyncService> sync;
  std::shared_ptr<voice::VoiceRecorder> recorder;
  std::string origin;
  std::string token;
};

// A cycle needs the media library as well as the store and service, because sync::run is given all
// three.
struct CycleArguments {
  std::shared_ptr<Store> store;
  std::shared_ptr<sync::SyncService> sync;
  std::shared_ptr<MediaStore> media;
};

// `after` is read as a required int64 and passed unchanged to sync::issues. The default of 0 is
// always overwritten by read_issues.
struct IssuesArguments {
  std::shared_ptr<Store> store;
  std::int64_t after = 0;
};

struct RecoveryArguments {
  std::shared_ptr<Store> store;
  std::string id;
};

// Thin wrapper so every reader looks the store up under the same label.
Result<std::shared_ptr<Store>, std::string> managed_sync_store(CommandCall& call) {
  return managed_state<Store>(call, "the workspace store");
}

Result<std::shared_ptr<sync::SyncService>, std::string> managed_sync(CommandCall& call) {
  return managed_state<sync::SyncService>(call, "the sync service");
}

// A recovered copy runs in its own process, which registers this state.
bool in_recovered_copy(CommandCall& call) {
  // The only test for a recovered copy: a null RecoveredWorkspace entry means this is the regular
  // workspace.
  return call.shell.state().get<recovered_copy::RecoveredWorkspace>() != nullptr;
}

Result<SyncStoreArguments, std::string> read_sync_store(CommandCall& call) {
  auto store = managed_sync_store(call);
  if (!store) return err(store.error());
  return ok(SyncStoreArguments{std::move(store).value()});
}

// connect_sync also takes the recorder; reconnect_sync does not.
Result<ConnectArguments, std::string> read_binding(CommandCall& call, bool with_recorder) {
  auto store = managed_sync_store(call);
  if (!store) return err(store.error());
  auto service = managed_sync(call);
  if (!service) return err(service.error());
  // Left empty when `with_recorder` is false. connect_sync dereferences it, so that handler must
  // only be reached through read_connect.
  std::shared_ptr<voice::VoiceRecorder> recorder;
  if (with_recorder) {
    auto managed = managed_state<voice::VoiceRecorder>(call, "the voice recorder");
    if (!managed) return err(managed.error());
    recorder = std::move(managed).value();
  }
  auto origin = call.arguments.text("origin");
  if (!origin) return err(origin.error());
  auto token = call.arguments.text("token");
  if (!token) return err(token.error());
  return ok(ConnectArguments{std::move(store).value(), std::move(service).value(), std::move(recorder),
                             std::move(origin).value(), std::move(token).value()});
}

Result<ConnectArguments, std::string> read_connect(CommandCall& call) { return read_binding(call, true); }
Result<ConnectArguments, std::string> read_reconnect(CommandCall& call) { return read_binding(call, false); }

Result<CycleArguments, std::string> read_cycle(CommandCall& call) {
  auto store = managed_sync_store(call);
  if (!store) return err(store.error());
  auto service = managed_sync(call);
  if (!service) return err(service.error());
  auto media = managed_state<MediaStore>(call, "the media library");
  if (!media) return err(media.error());
  return ok(CycleArguments{std::move(store).value(), std::move(service).value(), std::move(media).value()});
}

Result<IssuesArguments, std::string> read_issues(CommandCall& call) {
  auto store = managed_sync_store(call);
  if (!store) return err(store.error());
  auto after = call.arguments.int64("after");
  if (!after) return err(after.error());
  return ok(IssuesArguments{std::move(store).value(), after.value()});
}

Result<RecoveryArguments, std::string> read_recovery(CommandCall& call) {
  auto store = managed_sync_store(call);
  if (!store) return err(store.error());
  auto id = call.arguments.text("id");
  if (!id) return err(id.error());
  return ok(RecoveryArguments{std::move(store).value(), std::move(id).value()});
}

// Maps a failed sync outcome to its display text. On success, moves the value into the
// command-specific `to_value` converter and wraps the JSON in an Answer.
template <typename T, typename ToJson>
CommandResult answer(sync::SyncResult<T> outcome, ToJson to_value) {
  if (!outcome) return err(outcome.error().display_text());
  return ok(Answer(to_value(std::move(outcome).value())));
}

// A named function rather than sync::to_json itself: to_json is used here for several types, and
// an overloaded name cannot be passed where `answer` deduces ToJson.
json::Value status_json(const sync::SyncStatus& status) { return sync::to_json(status); }

CommandResult sync_status(CommandCall&, SyncStoreArguments& arguments) {
  // An empty optional from sync::status answers JSON null instead of an error.
  return answer(sync::status(*arguments.store), [](std::optional<sync::SyncStatus> status) {
    return status ? sync::to_json(*status) : json::Value(nullptr);
  });
}

// Checks run before any service call: a recovered copy first, then an active recording. Either one
// returns its fixed text without touching the service.
CommandResult connect_sync(CommandCall& call, ConnectArguments& arguments) {
  if (in_recovered_copy(call)) return err(std::string(kRecoveredCopySyncText));
  if (arguments.recorder->is_active()) return err(std::string(kRecordingSyncText));
  return answer(sync::connect(*arguments.sync, *arguments.store, arguments.origin, arguments.token), status_json);
}

// Unlike connect_sync, there is no recording check here, which is why read_reconnect never fetches
// the recorder.
CommandResult reconnect_sync(CommandCall& call, ConnectArguments& arguments) {
  if (in_recovered_copy(call)) return err(std::string(kRecoveredCopySyncText));
  return answer(sync::reconnect(*arguments.sync, *arguments.store, arguments.origin, arguments.token),
                status_json);
}

// One exchange cycle with the store and media library. The SyncCycle is moved into its JSON form.
CommandResult sync_workspace(CommandCall& call, CycleArguments& arguments) {
  if (in_recovered_copy(call)) return err(std::string(kRecoveredCopySyncText));
  return answer(sync::run(*arguments.sync, *arguments.store, *arguments.media),
                [](sync::SyncCycle cycle) { return sync::to_json(std::move(cycle)); });
}

CommandResult sync_issues(CommandCall&, IssuesArguments& arguments) {
  // Converts the page into a JSON array in the order sync::issues returned it; an empty page
  // answers [].
  return answer(sync::issues(*arguments.store, arguments.after), [](const std::vector<sync::SyncIssue>& page) {
    json::Value list = json::Value::array();
    for (const sync::SyncIssue& issue : page) list.push_back(sync::to_json(issue));
    return list;
  });
}

CommandResult sync_recoveries(CommandCall&, SyncStoreArguments& arguments) {
  // Same array mapping as sync_issues, one entry per recovery summary.
  return answer(sync::recoveries(*arguments.store), [](const std::vector<sync::RecoverySummary>& copies) {
    json::Value list = json::Value::array();
    for (const sync::RecoverySummary& copy : copies) list.push_back(sync::to_json(copy));
    return list;
  });
}

CommandResult sync_recovery_document(CommandCall&, RecoveryArguments& arguments) {
  // The document is already JSON, so the converter passes it through unchanged; `answer` still
  // needs a callable.
  return answer(sync::recovery_document(*arguments.store, arguments.id), [](json::Value document) { return document; });
}

std::string system_text(const files::IoError& error) {
  // A non-zero code is turned into the platform's generic text, for example ENOENT into "No such
  // file or directory". A zero code falls back to the IoError's own message.
  return error.code != 0 ? std::generic_category().message(error.code) : error.message;
}

// The dialog's default name, filter and pattern come from the header constants, and the window
// label is the calling window's.
CommandResult export_sync_recovery(CommandCall& call, RecoveryArguments& arguments) {
  auto chosen = platform::choose_save_path(
      call.shell, {std::string(kRecoveryExportTitle), std::string(kRecoveryExportName), call.window_label(),
                   std::string(kRecoveryExportFilter), kJsonLinesPattern});
  // A dialog failure is an error, but a cancelled dialog (an empty optional) answers false, so the
  // caller can tell cancel from success (true).
  if (!chosen) return err(chosen.error());
  if (!chosen.value()) return ok(Answer(json::Value(false)));
  const std::filesystem::path& target = *chosen.value();
  // The temporary file is created in target.parent_path(), so a path with no parent folder or no
  // file name is rejected before anything is written.
  if (!target.has_parent_path() || !target.has_filename()) return err(std::string(kNoDestinationFolderText));
  if (auto written = write_recovery_export(*arguments.store, arguments.id, target); !written) return err(written.error());
  return ok(Answer(json::Value(true)));
}

}  // namespace

// Creates the temporary file beside the target, lets sync::export_recovery write the copy's
// operations through a BufferedWriter into it, syncs it to disk, and only then calls
// persist_replacing.
Result<void, std::string> write_recovery_export(Store& store, const std::string& id, const std::filesystem::path& target) {
  auto temporary = files::TempFile::create(target.parent_path());
  if (!temporary) return err(system_text(temporary.error()));
  sync::BufferedWriter writer(temporary.value());
  if (auto exported = sync::export_recovery(store, id, writer); !exported) {
    return err(exported.error().display_text());
  }
  // Syncing before persisting means the file replacing `target` has already reached the disk.
  if (auto synced = temporary.value().sync(); !synced) return err(system_text(synced.error()));
  if (auto persisted = temporary.value().persist_replacing(target); !persisted) {
    // Only a persist failure carries kPersistFailurePrefix; the other failures return the bare
    // system or export text.
    return err(std::string(kPersistFailurePrefix) + system_text(persisted.error()));
  }
  return ok();
}

// All eight commands accept only the workspace window and run on the blocking pool.
std::vector<CommandSpec> sync_commands() {
  return {
      make_command<SyncStoreArguments>("sync_status", WindowSet::Workspace, Runs::Pool, read_sync_store, sync_status),
      make_command<ConnectArguments>("connect_sync", WindowSet::Workspace, Runs::Pool, read_connect, connect_sync),
      make_command<ConnectArguments>("reconnect_sync", WindowSet::Workspace, Runs::Pool, read_reconnect,
                                     reconnect_sync),
      make_command<CycleArguments>("sync_workspace", WindowSet::Workspace, Runs::Pool, read_cycle, sync_workspace),
      make_command<IssuesArguments>("sync_issues", WindowSet::Workspace, Runs::Pool, read_issues, sync_issues),
      make_command<SyncStoreArguments>("sync_recoveries", WindowSet::Workspace, Runs::Pool, read_sync_store,
                                   sync_recoveries),
      make_command<RecoveryArguments>("sync_recovery_document", WindowSet::Workspace, Runs::Pool, read_recovery,
                                      sync_recovery_document),
      make_command<RecoveryArguments>("export_sync_recovery", WindowSet::Workspace, Runs::Pool, read_recovery,
                                      export_sync_recovery),
  };
}

}  // namespace mivora::commands
