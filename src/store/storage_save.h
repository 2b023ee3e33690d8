// A save of the workspace document in its two halves: what can be worked out
// from the document alone runs before the store's lock is taken (checking,
// serialising, comparing with the document this store committed last, and
// the search and sync changes that follow from that comparison); the locked
// half only checks that the database still holds that document and writes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <mivora/json.h>
#include <mivora/lib.h>

#include "store/search_schema.h"
#include "store/storage.h"
#include "store/storage_document.h"

namespace mivora {

// The last document a store committed, kept so that the next save neither
// reads nor parses it again. Never changed while published; once replaced
// and held by no one else, it is turned into its successor in place.
struct CommittedDocument {
  std::int64_t revision = 0;
  json::Value document;
  StoredForm form;  // of `document`
  // A sync binding or a pending sync recovery existed after the commit, so
  // the next save works out its entity changes before the lock.
  bool feeds_sync = false;
};

struct PreparedSave {
  std::int64_t expected = 0;
  SaveKind kind = SaveKind::Local;
  // The caller's document, which must outlive the save.
  const json::Value* document = nullptr;
  // What the store keeps once the save committed: the document's stored
  // form and the document. Until then `next->form.document` may be the
  // caller's: with a base, the kept document is made at the commit, from
  // the base and `delta`; a byte-identical save without one keeps nothing.
  std::shared_ptr<CommittedDocument> next;
  // The committed document the fields below were worked out against, when
  // it is the expected revision; none otherwise, and the locked half then
  // reads and parses the stored row as a save always did.
  std::shared_ptr<const CommittedDocument> base;
  // What the document changed against the base, when there is one.
  std::optional<storage::DocumentDelta> delta;
  bool identical = false;
  bool content_changed = false;
  search::IndexUpdate index_update;
  // difference(flatten(base), flatten(document)), when the base feeds sync.
  std::optional<std::vector<Change>> changes;
};

}  // namespace mivora
