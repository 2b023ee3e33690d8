/*
 * Turns a SyncError into the two texts its callers need: a sentence for the user, chosen by kind
 * unless the cause is a store error, and a debug string of the kind's name plus whatever cause it
 * carries. Both kind mappings handle every enumerator. Each falls back to the Unavailable wording
 * for a value outside the enum, so neither returns without a text.
 */
#include "sync/sync_error.h"

#include <string_view>

namespace mivora::sync {

namespace {

// One fixed sentence per kind. display_text consults it only when the cause is not a StoreError,
// so a Store error built by SyncError::store is shown in the store's own words.
std::string_view display_of(SyncError::Kind kind) {
  using Kind = SyncError::Kind;
  switch (kind) {
    case Kind::InvalidServer: return "Enter an HTTPS server address or a local development address.";
    case Kind::Unavailable: return "The sync connection is unavailable. Local work is still saved.";
    case Kind::Unauthorized: return "This device credential was refused.";
    case Kind::SnapshotRequired:
      return "The server needs a fresh snapshot. Pending edits are saved on this computer.";
    case Kind::RestoredFromBackup:
      return "This workspace was restored from backup. Use Sync → Reconnect with a fresh pairing code to "
             "keep its pending edits in a recovery copy.";
    case Kind::UnexpectedResponse: return "The server sent an unexpected sync response.";
    case Kind::AlreadyConnected: return "This workspace already has a sync connection.";
    case Kind::NotConnected: return "This workspace has no sync connection.";
    case Kind::BothHaveContent:
      return "Both libraries have content. Export one and connect from an empty workspace.";
    case Kind::LargeOriginal:
      return "This workspace contains a WAV over the sync size limit. Export an archive before moving the "
             "recording out of this workspace.";
    case Kind::DifferentLibrary:
      return "This code belongs to a different library. Your workspace stays on this computer.";
    case Kind::StalePairing: return "Use a fresh pairing code from the restored library.";
    case Kind::RecoveryMissing: return "This recovery copy is no longer available.";
    case Kind::RecoveryExport: return "The recovery export could not be written.";
    case Kind::TooLarge:
      return "A sync change exceeds the server size limit. It is still saved on this computer.";
    case Kind::UploadUnsupported:
      return "This server needs an update to receive the large workspace import saved on this computer.";
    case Kind::Keychain: return "The system keyring credential is unavailable.";
    case Kind::Original: return "A file original could not sync. Its local reference is preserved.";
    case Kind::Changed: return "The workspace changed. Try syncing again.";
    case Kind::Store: return "";
    case Kind::Queue: return "The local sync queue could not be updated.";
    case Kind::Data: return "The sync data could not be read.";
  }
  // Reached only for a value cast into Kind outside its enumerators; it reuses the Unavailable
  // sentence.
  return "The sync connection is unavailable. Local work is still saved.";
}

}  // namespace

// Spelled exactly like the enumerators so logs and tests can match on them; debug_text begins with
// this name.
const char* kind_name(SyncError::Kind kind) {
  using Kind = SyncError::Kind;
  switch (kind) {
    case Kind::InvalidServer: return "InvalidServer";
    case Kind::Unavailable: return "Unavailable";
    case Kind::Unauthorized: return "Unauthorized";
    case Kind::SnapshotRequired: return "SnapshotRequired";
    case Kind::RestoredFromBackup: return "RestoredFromBackup";
    case Kind::UnexpectedResponse: return "UnexpectedResponse";
    case Kind::AlreadyConnected: return "AlreadyConnected";
    case Kind::NotConnected: return "NotConnected";
    case Kind::BothHaveContent: return "BothHaveContent";
    case Kind::LargeOriginal: return "LargeOriginal";
    case Kind::DifferentLibrary: return "DifferentLibrary";
    case Kind::StalePairing: return "StalePairing";
    case Kind::RecoveryMissing: return "RecoveryMissing";
    case Kind::RecoveryExport: return "RecoveryExport";
    case Kind::TooLarge: return "TooLarge";
    case Kind::UploadUnsupported: return "UploadUnsupported";
    case Kind::Keychain: return "Keychain";
    case Kind::Original: return "Original";
    case Kind::Changed: return "Changed";
    case Kind::Store: return "Store";
    case Kind::Queue: return "Queue";
    case Kind::Data: return "Data";
  }
  // Same fallback as display_of: an out-of-range kind is named Unavailable.
  return "Unavailable";
}

std::string SyncError::display_text() const {
  // The cause is checked rather than the kind, so whatever kind a StoreError cause travels under,
  // the store's display text is used.
  if (const auto* store_error = std::get_if<StoreError>(&cause)) return store_error->display_text();
  return std::string(display_of(kind));
}

std::string SyncError::debug_text() const {
  // A monostate cause adds nothing, so SyncError::of(Kind::Changed) gives just "Changed", while
  // SyncError::data("x") gives "Data(x)".
  std::string text = kind_name(kind);
  if (const auto* store_error = std::get_if<StoreError>(&cause)) {
    text += "(" + store_error->debug_text() + ")";
  } else if (const auto* sqlite = std::get_if<platform::sqlite::Error>(&cause)) {
    // A SQLite cause shows its message and extended result code, as in "Queue(<message>, code
    // <extended code>)".
    text += "(" + sqlite->message + ", code " + std::to_string(sqlite->extended_code) + ")";
  } else if (const auto* json = std::get_if<std::string>(&cause)) {
    text += "(" + *json + ")";
  } else if (const auto* io = std::get_if<platform::files::IoError>(&cause)) {
    text += "(" + io->message + ")";
  }
  return text;
}

}  // namespace mivora::sync
