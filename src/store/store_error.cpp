/*
 * Maps each store error kind to a fixed pair of texts, a code-style name for diagnostics and a
 * sentence for users. The three texts a StoreError offers are built from that pair and, where
 * present, the carried cause.
 */
#include "store/store_error.h"

namespace mivora {

namespace {

// name spells the enumerator as in code; display is the sentence a user sees.
struct KindText {
  std::string_view name;
  std::string_view display;
};

KindText text_of(StoreError::Kind kind) {
  using Kind = StoreError::Kind;
  switch (kind) {
    case Kind::Conflict: return {"Conflict", "the workspace changed in another window or process"};
    case Kind::InvalidWorkspace:
      return {"InvalidWorkspace", "the workspace format or size is unsupported"};
    case Kind::InvalidSearch:
      return {"InvalidSearch", "Use up to 12 words and 160 characters to search."};
    case Kind::Unavailable: return {"Unavailable", "the local database is unavailable"};
    case Kind::RevisionMissing:
      return {"RevisionMissing", "this saved revision is no longer available"};
    case Kind::InvalidCapture: return {"InvalidCapture", "this capture could not be saved"};
    case Kind::LocalOnlyMedia:
      return {"LocalOnlyMedia",
              "Media files over 64 MiB are supported in local workspaces. This workspace uses sync."};
    case Kind::Database: return {"Database", "the database could not commit the workspace"};
    case Kind::Encoding: return {"Encoding", "the workspace could not be encoded or decoded"};
    case Kind::Incompatible:
      return {"Incompatible",
              "the workspace database belongs to another program or a newer version; it was left unchanged"};
  }
  // Reached only for a value outside the listed enumerators, such as one cast from an integer; it
  // reuses the Database texts.
  return {"Database", "the database could not commit the workspace"};
}

}  // namespace

std::string StoreError::display_text() const { return std::string(text_of(kind).display); }

std::string StoreError::debug_text() const {
  std::string text(text_of(kind).name);
  // A SQLite cause adds its message and extended code, as in "Database(<message>, code <n>)"; a
  // string cause (Encoding, Incompatible) adds the text alone; no cause adds nothing.
  if (const auto* sqlite = std::get_if<platform::sqlite::Error>(&cause)) {
    text += "(" + sqlite->message + ", code " + std::to_string(sqlite->extended_code) + ")";
  } else if (const auto* json = std::get_if<std::string>(&cause)) {
    text += "(" + *json + ")";
  }
  return text;
}

std::string StoreError::save_message() const {
  if (const auto* sqlite = std::get_if<platform::sqlite::Error>(&cause)) {
    // The primary code is compared, not the extended one, so every extended variant of a
    // permission, read-only or full-disk error gets the same guidance; other codes and kinds fall
    // back to the display text.
    if (sqlite->primary_code == SQLITE_PERM || sqlite->primary_code == SQLITE_READONLY) {
      return "Mivora needs write access to its workspace folder. Restore access, then retry saving.";
    }
    if (sqlite->primary_code == SQLITE_FULL) return "Free up space on this computer, then retry saving.";
  }
  return display_text();
}

}  // namespace mivora
