// The error of every sync operation. Its display text is what the user sees:
// the command layer passes it on unchanged.
#pragma once

#include <string>
#include <variant>

#include <mivora/result.h>

#include "platform/files.h"
#include "platform/sqlite.h"
#include "store/store_error.h"

namespace mivora::sync {

struct SyncError {
  // In this order; the order is part of what the front end is told.
  enum class Kind {
    InvalidServer,
    Unavailable,
    Unauthorized,
    SnapshotRequired,
    RestoredFromBackup,
    UnexpectedResponse,
    AlreadyConnected,
    NotConnected,
    BothHaveContent,
    LargeOriginal,
    DifferentLibrary,
    StalePairing,
    RecoveryMissing,
    RecoveryExport,
    TooLarge,
    UploadUnsupported,
    Keychain,
    Original,
    Changed,
    Store,
    Queue,
    Data,
  };

  Kind kind;
  // The carried cause: the store's error for Store, the SQLite error for
  // Queue, the JSON error text for Data, the I/O error for RecoveryExport;
  // nothing otherwise.
  std::variant<std::monostate, StoreError, platform::sqlite::Error, std::string,
               platform::files::IoError>
      cause;

  static SyncError of(Kind kind) { return {kind, std::monostate{}}; }
  static SyncError store(StoreError error) { return {Kind::Store, std::move(error)}; }
  static SyncError queue(platform::sqlite::Error error) { return {Kind::Queue, std::move(error)}; }
  static SyncError data(std::string json_error) { return {Kind::Data, std::move(json_error)}; }
  static SyncError recovery_export(platform::files::IoError error) {
    return {Kind::RecoveryExport, std::move(error)};
  }

  // What the user is shown.
  std::string display_text() const;
  // The variant's name, then the carried cause in parentheses; for logs and
  // tests, never holding a credential.
  std::string debug_text() const;
};

// The variant's name as written above ("SnapshotRequired").
const char* kind_name(SyncError::Kind kind);

template <typename T>
using SyncResult = Result<T, SyncError>;

}  // namespace mivora::sync
