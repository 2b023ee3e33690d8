// The workspace document as the store sees it: what a save accepts, its
// stored form, and the comparison that decides whether a save keeps the
// replaced document as a recovery version. Pure functions, any thread.
#pragma once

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

// True when the two documents differ in content. Content is the document
// without its view state ("boardViews", "boardTrail", "lastScreen",
// "localHistory") and with the current board's own keys ("placements",
// "edges", "sections", "boardTitle", "templateOrigin") taken as that board's
// entry under "boards" (added when absent; the keys are dropped when
// "boards" is not an object, and stay in place when "boardId" is not a
// string). So moving the camera or switching boards changes no content.
// Compared in place, without copying either document.
bool content_changed(const json::Value& previous, const json::Value& document);

}  // namespace mivora::storage
