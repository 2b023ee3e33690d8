// The workspace document as the store sees it: what a save accepts, its
// stored form, and the comparison that decides whether a save keeps the
// replaced document as a recovery version. Pure functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <mivora/json.h>
#include <mivora/result.h>

#include "store/storage.h"
#include "store/store_error.h"

namespace mivora::storage {

// True when "version" is the JSON integer 1 or 2 (1.0 is not), "objects" is
// an object whose every material passes the rich-text rules, and
// "placements" and "edges" are arrays.
bool valid_document(const json::Value& document);

// Validates and serialises; InvalidWorkspace when the document is refused or
// its text is longer than kMaxDocumentBytes. With `earlier`, a form built
// before whose document is still alive, each material equal to its namesake
// there is copied from that form's text instead of written again; the text is
// the same either way.
Result<StoredForm, StoreError> stored_form(const json::Value& document,
                                           const StoredForm* earlier = nullptr);

// What a document changed against the document of an earlier form, found
// while its form was written. Names in byte order.
struct DocumentDelta {
  // Top-level names whose values differ or that only one of the two has;
  // "objects" is not among them while it is an object in both, its entries
  // are then compared one by one instead.
  std::vector<std::string> members;
  // Ids of the "objects" entries that differ or that only one of the two has.
  std::vector<std::string> materials;

  bool empty() const { return members.empty() && materials.empty(); }
};

struct ComparedForm {
  StoredForm form;
  // None when there was no earlier form to compare with.
  std::optional<DocumentDelta> delta;
};

// Makes `earlier`, the document that `delta` was found against, equal to
// `document` by copying only what changed.
void apply_delta(json::Value& earlier, const json::Value& document, const DocumentDelta& delta);

// stored_form, with what changed against `earlier`. Only the materials that
// changed are checked against the rich-text rules: the others are equal to
// materials of a document that passed them.
Result<ComparedForm, StoreError> compared_form(const json::Value& document,
                                               const StoredForm* earlier);

// True when the two documents differ in content. Content is the document
// without its view state ("boardViews", "boardTrail", "lastScreen",
// "localHistory") and with the current board's own keys ("placements",
// "edges", "sections", "boardTitle", "templateOrigin") taken as that board's
// entry under "boards" (added when absent; the keys are dropped when
// "boards" is not an object, and stay in place when "boardId" is not a
// string). So moving the camera or switching boards changes no content.
// Compared in place, without copying either document.
bool content_changed(const json::Value& previous, const json::Value& document);
// The same, told what differs: the comparison is made only when the changed
// names alone cannot decide it.
bool content_changed(const json::Value& previous, const json::Value& document,
                     const DocumentDelta& delta);

}  // namespace mivora::storage
