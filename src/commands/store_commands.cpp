/*
 * Registers the workspace store's commands, each reading the shared Store and, for saves and
 * recovery, a revision. A load answers the saved workspace as JSON text, tells the PDF index which
 * PDFs it holds and starts building the search index. Saves pass the page's revision, document and
 * a SaveKind to the store; they answer the new revision and tell the PDF index as well. The
 * recovery commands list stored revisions and fetch one document by its revision.
 */
#include "commands/store_commands.h"

#include <cstdint>
#include <memory>
#include <string>

#include "store/pdf_index.h"
#include "store/storage.h"

namespace mivora::commands {

namespace {

// A document of the store's largest size, with room for the revision and
// the keys around it.
constexpr std::size_t kWorkspaceDocumentHeadroomBytes = 1'048'576;
// A body over this limit is reported with the invalid-workspace text, the same message the page
// sees for a malformed workspace.
const BodyLimit kWorkspaceDocumentBodyLimit{kMaxDocumentBytes + kWorkspaceDocumentHeadroomBytes,
                                   StoreError{StoreError::Kind::InvalidWorkspace, {}}.display_text()};

struct WorkspaceStoreArguments {
  std::shared_ptr<Store> store;
};

struct SaveArguments {
  std::shared_ptr<Store> store;
  // The revision the page's document is based on, read as a signed 64-bit number and passed to
  // save_document unchanged.
  std::int64_t revision = 0;
  json::Value document;
};

struct RevisionArguments {
  std::shared_ptr<Store> store;
  std::int64_t revision = 0;
};

Result<std::shared_ptr<Store>, std::string> managed_workspace_store(CommandCall& call) {
  return managed_state<Store>(call, "the workspace store");
}

Result<WorkspaceStoreArguments, std::string> read_workspace_store(CommandCall& call) {
  auto store = managed_workspace_store(call);
  if (!store) return err(store.error());
  return ok(WorkspaceStoreArguments{std::move(store).value()});
}

Result<SaveArguments, std::string> read_save(CommandCall& call) {
  auto store = managed_workspace_store(call);
  if (!store) return err(store.error());
  auto revision = call.arguments.int64("revision");
  if (!revision) return err(revision.error());
  auto document = call.arguments.value("document");
  if (!document) return err(document.error());
  return ok(SaveArguments{std::move(store).value(), revision.value(), std::move(document).value()});
}

Result<RevisionArguments, std::string> read_revision(CommandCall& call) {
  auto store = managed_workspace_store(call);
  if (!store) return err(store.error());
  auto revision = call.arguments.int64("revision");
  if (!revision) return err(revision.error());
  return ok(RevisionArguments{std::move(store).value(), revision.value()});
}

// Every load and save tells the PDF index, once the store's lock is released,
// which PDF originals the document holds.
void tell_pdf_index(CommandCall& call, std::int64_t revision, const json::Value& document) {
  // The PDF index is optional here: when none is registered the step is skipped, while a missing
  // Store fails the call.
  if (std::shared_ptr<PdfIndex> pdf = call.shell.state().get<PdfIndex>()) {
    pdf->update(revision, document, false);
  }
}

CommandResult load_workspace(CommandCall& call, WorkspaceStoreArguments& arguments) {
  auto loaded = arguments.store->load();
  if (!loaded) return err(loaded.error().display_text());
  // Nothing saved yet answers null and leaves both the PDF index and the search index untouched.
  if (!loaded.value()) return ok(Answer(json::Value()));
  SavedWorkspace& saved = *loaded.value();
  tell_pdf_index(call, saved.revision, saved.document);
  // The answer text is built before the next step moves the document into a shared pointer, which
  // would leave saved.document empty.
  Answer answer(JsonText{as_json_text(saved)});
  // The first search then finds its index ready instead of building it.
  arguments.store->build_search_index(
      saved.revision, std::make_shared<const json::Value>(std::move(saved.document)));
  return ok(std::move(answer));
}

CommandResult save(CommandCall& call, SaveArguments& arguments, SaveKind kind) {
  auto saved = arguments.store->save_document(arguments.revision, arguments.document, kind);
  // Save failures use save_message rather than display_text, the text every other command here
  // uses.
  if (!saved) return err(saved.error().save_message());
  tell_pdf_index(call, saved.value(), arguments.document);
  // The answer is the revision the store assigned to this save, returned as an unsigned number.
  return ok(Answer(json::Value(static_cast<std::uint64_t>(saved.value()))));
}

CommandResult save_workspace(CommandCall& call, SaveArguments& arguments) {
  return save(call, arguments, SaveKind::Local);
}

CommandResult save_synced_workspace(CommandCall& call, SaveArguments& arguments) {
  return save(call, arguments, SaveKind::Synced);
}

CommandResult recovery_versions(CommandCall&, WorkspaceStoreArguments& arguments) {
  auto listed = arguments.store->revisions();
  if (!listed) return err(listed.error().display_text());
  return ok(Answer(json::Value(listed.value())));
}

CommandResult recovery_document(CommandCall&, RevisionArguments& arguments) {
  // The answer is the stored document for that revision, moved out of the result as is.
  auto document = arguments.store->revision(arguments.revision);
  if (!document) return err(document.error().display_text());
  return ok(Answer(std::move(document).value()));
}

}  // namespace

// Only the two save commands carry a body limit, because only they receive a whole document; all
// five accept only the workspace window.
std::vector<CommandSpec> store_commands() {
  return {
      make_command<WorkspaceStoreArguments>("load_workspace", WindowSet::Workspace, Runs::Pool, read_workspace_store,
                                   load_workspace),
      make_command<SaveArguments>("save_workspace", WindowSet::Workspace, Runs::Pool, read_save,
                                  save_workspace, kWorkspaceDocumentBodyLimit),
      make_command<SaveArguments>("save_synced_workspace", WindowSet::Workspace, Runs::Pool,
                                  read_save, save_synced_workspace, kWorkspaceDocumentBodyLimit),
      make_command<WorkspaceStoreArguments>("recovery_versions", WindowSet::Workspace, Runs::Pool,
                                   read_workspace_store, recovery_versions),
      make_command<RevisionArguments>("recovery_document", WindowSet::Workspace, Runs::Pool,
                                      read_revision, recovery_document),
  };
}

}  // namespace mivora::commands
