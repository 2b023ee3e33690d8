/*
 * Builds the archive commands of the workspace window. Each command pairs a reader with a handler.
 * The reader pulls shared program state and the call's JSON keys into an arguments struct and
 * stops at the first failure. The handler calls into the archive code and turns its errors into
 * display text. Export holds the export guard from start to finish, and cancel_archive_export acts
 * on that same guard. Import is two calls that share one import slot: prepare_archive_import fills
 * the slot from a chosen file, then finish_archive_import or cancel_archive_import acts on it by
 * id.
 */
#include "commands/archive_commands.h"

#include <glib.h>

#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "archive/archive_export.h"
#include "archive/archive_import.h"
#include "media/media.h"
#include "platform/dialogs.h"
#include "store/storage.h"

namespace mivora::commands {

namespace {

// A document within the format's limit, with room for the keys around it.
constexpr std::size_t kDocumentHeadroomBytes = 1'048'576;
// Accepts a call body up to the format's document limit plus 1,048,576 bytes for the surrounding
// keys. An oversized call is refused with the same display text the archive code gives for an
// oversized archive, so the user sees one message for both.
const BodyLimit kDocumentBodyLimit{archive::kMaxDocumentBytes + kDocumentHeadroomBytes,
                                   archive::ArchiveError::invalid("archive size exceeds the format limit")
                                       .display_text()};
constexpr const char* kZipPattern = "*.zip";
// Passed to the relaunched program ahead of the restored folder's path; see launch_copy.
constexpr const char* kOpenCopySwitch = "--open-workspace-copy";

struct DocumentArguments {
  std::shared_ptr<MediaStore> media;
  json::Value document;
};

struct ExportArguments {
  std::shared_ptr<MediaStore> media;
  std::shared_ptr<archive::ExportGuard> guard;
  json::Value document;
  std::optional<std::string> project_root;
};

struct GuardArguments {
  std::shared_ptr<archive::ExportGuard> guard;
};

struct SlotArguments {
  std::shared_ptr<archive::ImportSlot> slot;
};

struct FinishArguments {
  std::shared_ptr<archive::ImportSlot> slot;
  std::shared_ptr<Store> store;
  std::shared_ptr<MediaStore> media;
  std::string id;
  bool isolated = false;
};

struct CancelImportArguments {
  std::shared_ptr<archive::ImportSlot> slot;
  std::string id;
};

// These three readers fetch shared state through managed_state. The second argument names the
// state in the error text when it is unavailable.
Result<std::shared_ptr<MediaStore>, std::string> managed_media(CommandCall& call) {
  return managed_state<MediaStore>(call, "the media library");
}

Result<std::shared_ptr<archive::ExportGuard>, std::string> managed_guard(CommandCall& call) {
  return managed_state<archive::ExportGuard>(call, "the archive export guard");
}

Result<std::shared_ptr<archive::ImportSlot>, std::string> managed_slot(CommandCall& call) {
  return managed_state<archive::ImportSlot>(call, "the archive import slot");
}

// Checks in a fixed order, media first and then the "document" key, and returns the first error. A
// present key holding null still counts as a document.
Result<DocumentArguments, std::string> read_document(CommandCall& call) {
  auto media = managed_media(call);
  if (!media) return err(media.error());
  auto document = call.arguments.value("document");
  if (!document) return err(document.error());
  return ok(DocumentArguments{std::move(media).value(), std::move(document).value()});
}

// Needs media, guard and "document". "projectRoot" may be left out or set to null; either way it
// becomes no root, while any other non-string value fails the call.
Result<ExportArguments, std::string> read_export(CommandCall& call) {
  auto media = managed_media(call);
  if (!media) return err(media.error());
  auto guard = managed_guard(call);
  if (!guard) return err(guard.error());
  auto document = call.arguments.value("document");
  if (!document) return err(document.error());
  auto project_root = call.arguments.optional_text("projectRoot");
  if (!project_root) return err(project_root.error());
  return ok(ExportArguments{std::move(media).value(), std::move(guard).value(), std::move(document).value(),
                            std::move(project_root).value()});
}

Result<GuardArguments, std::string> read_guard(CommandCall& call) {
  auto guard = managed_guard(call);
  if (!guard) return err(guard.error());
  return ok(GuardArguments{std::move(guard).value()});
}

Result<SlotArguments, std::string> read_slot(CommandCall& call) {
  auto slot = managed_slot(call);
  if (!slot) return err(slot.error());
  return ok(SlotArguments{std::move(slot).value()});
}

// Every key here is required. "isolated" must be a real JSON boolean, so a missing key or a string
// such as "true" fails the call before anything is imported.
Result<FinishArguments, std::string> read_finish(CommandCall& call) {
  auto slot = managed_slot(call);
  if (!slot) return err(slot.error());
  auto store = managed_state<Store>(call, "the workspace store");
  if (!store) return err(store.error());
  auto media = managed_media(call);
  if (!media) return err(media.error());
  auto id = call.arguments.text("id");
  if (!id) return err(id.error());
  auto isolated = call.arguments.flag("isolated");
  if (!isolated) return err(isolated.error());
  return ok(FinishArguments{std::move(slot).value(), std::move(store).value(), std::move(media).value(),
                            std::move(id).value(), isolated.value()});
}

Result<CancelImportArguments, std::string> read_cancel_import(CommandCall& call) {
  auto slot = managed_slot(call);
  if (!slot) return err(slot.error());
  auto id = call.arguments.text("id");
  if (!id) return err(id.error());
  return ok(CancelImportArguments{std::move(slot).value(), std::move(id).value()});
}

// Only estimates; nothing is written. The estimate is answered as the JSON archive::to_json makes
// of it.
CommandResult estimate_project_archive(CommandCall&, DocumentArguments& arguments) {
  auto estimated = archive::estimate(arguments.document, *arguments.media);
  if (!estimated) return err(estimated.error().display_text());
  return ok(Answer(archive::to_json(estimated.value())));
}

// The guard must start before any dialog opens; if start refuses, the call fails with the guard's
// text and the user sees no picker.
CommandResult export_archive(CommandCall& call, ExportArguments& arguments) {
  auto flag = arguments.guard->start();
  if (!flag) return err(flag.error());
  platform::Shell& shell = call.shell;
  const std::string parent = call.window_label();
  // The picker lambda keeps references to shell and parent, which are locals of this call. It can
  // be used only while this function is running.
  archive::ChooseArchivePath choose = [&shell, &parent](std::string_view suggested) {
    return platform::choose_save_path(
        shell, {archive::kSaveDialogTitle, std::string(suggested), parent, archive::kFilterName, kZipPattern});
  };
  auto exported = archive::run_export(choose, std::move(arguments.document), arguments.project_root,
                                      *arguments.media, *flag.value());
  // The guard is finished before the result is checked, so a failed export leaves the guard
  // finished just as a successful one does.
  arguments.guard->finish();
  if (!exported) return err(exported.error());
  // The exported value is answered as a JSON value.
  return ok(Answer(json::Value(exported.value())));
}

// Answers null whether or not an export was running.
CommandResult cancel_archive_export(CommandCall&, GuardArguments& arguments) {
  arguments.guard->cancel();
  return ok(Answer(json::Value(nullptr)));
}

// Shows a file picker limited to *.zip. The preview that archive::prepare_import returns, once it
// has filled the slot, is the answer.
CommandResult prepare_archive_import(CommandCall& call, SlotArguments& arguments) {
  platform::Shell& shell = call.shell;
  const std::string parent = call.window_label();
  archive::ChooseArchiveFile choose = [&shell, &parent] {
    return platform::choose_open_path(shell, {archive::kOpenDialogTitle, parent, platform::OpenKind::File,
                                              archive::kFilterName, kZipPattern});
  };
  auto preview = archive::prepare_import(choose, *arguments.slot);
  if (!preview) return err(preview.error());
  return ok(Answer(std::move(preview).value()));
}

// The folder picker; a location that is no local folder counts as no choice.
std::optional<std::filesystem::path> choose_folder(platform::Shell& shell, const std::string& parent,
                                                   std::string_view title) {
  // A failed or cancelled picker result becomes nullopt; any chosen path is returned unchanged.
  auto chosen = platform::choose_open_path(shell, {std::string(title), parent, platform::OpenKind::Folder});
  if (!chosen) return std::nullopt;
  return chosen.value();
}

// Starts this program again on the restored copy. GLib reaps the child
// itself, so the copy's process never lingers as a zombie of this one.
Result<void, std::string> launch_copy(const std::filesystem::path& copy) {
  // The error_code overload of read_symlink reports a failure instead of throwing, and its message
  // becomes the call's error.
  std::error_code unreadable;
  std::string program = std::filesystem::read_symlink("/proc/self/exe", unreadable).string();
  if (unreadable) return err(unreadable.message());
  std::string folder = copy.string();
  std::string flag = kOpenCopySwitch;
  // The new process gets argv = {program, "--open-workspace-copy", copy folder}. The strings are
  // locals and only need to outlive g_spawn_async, which takes mutable char pointers, hence
  // data().
  char* argv[] = {program.data(), flag.data(), folder.data(), nullptr};
  GError* error = nullptr;
  if (g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) return ok();
  // The GError message is copied before g_clear_error frees it. A spawn failure without a GError
  // falls back to a fixed sentence.
  std::string text = error ? error->message : "the copy could not be started";
  g_clear_error(&error);
  return err(std::move(text));
}

CommandResult finish_archive_import(CommandCall& call, FinishArguments& arguments) {
  platform::Shell& shell = call.shell;
  const std::string parent = call.window_label();
  archive::FinishServices services;
  // The folder picker and relaunch are passed in as services. Store and media are raw pointers
  // taken from shared pointers that the arguments struct holds for the whole finish_import call.
  services.choose_folder = [&shell, &parent](std::string_view title) { return choose_folder(shell, parent, title); };
  services.launch_copy = launch_copy;
  services.store = arguments.store.get();
  services.media = arguments.media.get();
  auto finished = archive::finish_import(*arguments.slot, arguments.id, arguments.isolated, services);
  if (!finished) return err(finished.error());
  return ok(Answer(std::move(finished).value()));
}

// Cancels only the import with this id and always answers null.
CommandResult cancel_archive_import(CommandCall&, CancelImportArguments& arguments) {
  arguments.slot->cancel(arguments.id);
  return ok(Answer(json::Value(nullptr)));
}

}  // namespace

// The two cancels run inline on the calling thread, so they answer even while the pool is busy
// exporting or importing. Only the estimate and export take kDocumentBodyLimit; the others keep
// the spec's default limit.
std::vector<CommandSpec> archive_commands() {
  return {
      make_command<DocumentArguments>("estimate_project_archive", WindowSet::Workspace, Runs::Pool, read_document,
                                      estimate_project_archive, kDocumentBodyLimit),
      make_command<ExportArguments>("export_archive", WindowSet::Workspace, Runs::Pool, read_export, export_archive,
                                    kDocumentBodyLimit),
      make_command<GuardArguments>("cancel_archive_export", WindowSet::Workspace, Runs::Inline, read_guard,
                                   cancel_archive_export),
      make_command<SlotArguments>("prepare_archive_import", WindowSet::Workspace, Runs::Pool, read_slot,
                                  prepare_archive_import),
      make_command<FinishArguments>("finish_archive_import", WindowSet::Workspace, Runs::Pool, read_finish,
                                    finish_archive_import),
      make_command<CancelImportArguments>("cancel_archive_import", WindowSet::Workspace, Runs::Inline,
                                          read_cancel_import, cancel_archive_import),
  };
}

}  // namespace mivora::commands
