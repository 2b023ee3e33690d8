// The workspace store's error. Its display text is what every command shows.
#pragma once

#include <string>
#include <variant>

#include "platform/sqlite.h"

namespace mivora {

struct StoreError {
  enum class Kind {
    Conflict,
    InvalidWorkspace,
    InvalidSearch,
    Unavailable,
    RevisionMissing,
    InvalidCapture,
    LocalOnlyMedia,
    Database,
    Encoding,
    // The database file carries another program's marker, or was written by
    // a newer version whose tables this one does not know; it is left as it is.
    Incompatible,
  };

  Kind kind;
  // The carried cause: the SQLite error for Database, the JSON error text for
  // Encoding, what was found in the file for Incompatible, nothing otherwise.
  std::variant<std::monostate, platform::sqlite::Error, std::string> cause;

  static StoreError database(platform::sqlite::Error error) {
    return {Kind::Database, std::move(error)};
  }
  static StoreError encoding(std::string json_error) { return {Kind::Encoding, std::move(json_error)}; }
  static StoreError incompatible(std::string found) { return {Kind::Incompatible, std::move(found)}; }

  std::string display_text() const;
  // The variant's name, then the carried error in parentheses.
  std::string debug_text() const;
  // What a failed save shows: guidance for a read-only or full disk, else the display text.
  std::string save_message() const;
};

}  // namespace mivora
