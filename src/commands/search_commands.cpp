/*
 * Registers the two commands of the material search, each reading the shared workspace Store and
 * PdfIndex before its own arguments. search_workspace asks the store for one page of hits at the
 * given cursor. On the first page of a content search it also adds the matching PDF pages under
 * "pdf", asking the PDF index only after the store call has returned. rebuild_workspace_search
 * resets the store's search, reloads the saved document and passes it to the PDF index with its
 * flag set to true, where a plain load or save passes false.
 */
#include "commands/search_commands.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "store/pdf_index.h"
#include "store/search.h"
#include "store/storage.h"

namespace mivora::commands {

namespace {

// cursor 0 asks for the first page; content is optional and treated as false when absent.
struct SearchArguments {
  std::shared_ptr<Store> store;
  std::shared_ptr<PdfIndex> pdf;
  std::string query;
  bool inbox = false;
  std::uint64_t cursor = 0;
  bool content = false;
};

struct RebuildArguments {
  std::shared_ptr<Store> store;
  std::shared_ptr<PdfIndex> pdf;
};

Result<std::shared_ptr<Store>, std::string> managed_store(CommandCall& call) {
  return managed_state<Store>(call, "the workspace store");
}

Result<std::shared_ptr<PdfIndex>, std::string> managed_pdf_index(CommandCall& call) {
  return managed_state<PdfIndex>(call, "the PDF index");
}

Result<SearchArguments, std::string> read_search(CommandCall& call) {
  auto store = managed_store(call);
  if (!store) return err(store.error());
  auto pdf = managed_pdf_index(call);
  if (!pdf) return err(pdf.error());
  auto query = call.arguments.text("query");
  if (!query) return err(query.error());
  auto inbox = call.arguments.flag("inbox");
  if (!inbox) return err(inbox.error());
  auto cursor = call.arguments.uint64("cursor");
  if (!cursor) return err(cursor.error());
  // An absent content is allowed, but a value that cannot be read as a flag fails the call.
  auto content = call.arguments.optional_flag("content");
  if (!content) return err(content.error());
  return ok(SearchArguments{std::move(store).value(), std::move(pdf).value(), std::move(query).value(),
                            inbox.value(), cursor.value(), content.value().value_or(false)});
}

Result<RebuildArguments, std::string> read_rebuild(CommandCall& call) {
  auto store = managed_store(call);
  if (!store) return err(store.error());
  auto pdf = managed_pdf_index(call);
  if (!pdf) return err(pdf.error());
  return ok(RebuildArguments{std::move(store).value(), std::move(pdf).value()});
}

// The PDF pages that match a content search, asked for after the store's
// lock is released. A failing PDF index never fails the search: its page
// then reports no matches and an incomplete index.
json::Value pdf_matches(PdfIndex& pdf, std::string_view expression) {
  auto found = pdf.find(expression);
  if (!found) return pdf_index::Results{{}, false, true};
  return found.value();
}

CommandResult search_workspace(CommandCall&, SearchArguments& arguments) {
  auto page = arguments.store->search(arguments.query, arguments.inbox, arguments.cursor);
  if (!page) return err(page.error().display_text());
  json::Value answer = page.value();
  // Only the first page of a content search carries PDF matches; later pages of the same query
  // never repeat them.
  if (arguments.cursor == 0 && arguments.content) {
    auto expression = search::match_expression(arguments.query);
    // An error in building the match expression fails the whole search. A query with no expression
    // leaves the answer without a "pdf" key.
    if (!expression) return err(expression.error().display_text());
    if (expression.value()) {
      answer["pdf"] = pdf_matches(*arguments.pdf, *expression.value());
    }
  }
  return ok(Answer(std::move(answer)));
}

// The next search rebuilds the material index from the stored document; the
// PDF index empties itself and extracts every PDF again in the background.
CommandResult rebuild_workspace_search(CommandCall&, RebuildArguments& arguments) {
  if (auto reset = arguments.store->reset_search(); !reset) {
    return err(reset.error().display_text());
  }
  // The document is loaded again after the reset, so the PDF index receives what is actually
  // stored.
  auto loaded = arguments.store->load();
  if (!loaded) return err(loaded.error().display_text());
  // With no saved workspace the PDF index is not told anything, and the call still answers null.
  if (const std::optional<SavedWorkspace>& saved = loaded.value()) {
    arguments.pdf->update(saved->revision, saved->document, true);
  }
  return ok(Answer(json::Value()));
}

}  // namespace

// Both commands are limited to the workspace window and take no body limit from this file.
std::vector<CommandSpec> search_commands() {
  return {
      make_command<SearchArguments>("search_workspace", WindowSet::Workspace, Runs::Pool,
                                    read_search, search_workspace),
      make_command<RebuildArguments>("rebuild_workspace_search", WindowSet::Workspace, Runs::Pool,
                                     read_rebuild, rebuild_workspace_search),
  };
}

}  // namespace mivora::commands
