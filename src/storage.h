// The workspace store: one SQLite database that keeps the current workspace
// document with its revision, the eight latest earlier versions, the Quick
// Capture queue and the sync client's tables, behind one connection.
//
// Threads: every operation may be called from any thread. The connection
// lock serialises them: each operation holds it for its whole run (a save for
// its whole transaction), so operations never interleave within the process;
// other processes are met by SQLite's own locking and the busy time-out.
//
// Faults: an operation that ends abnormally (an exception escaping while the
// lock is held) breaks the store. The exception goes on to the caller, and
// every later operation fails at once with StoreError Unavailable without
// touching the database, until the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <mivora/json.h>
#include <mivora/result.h>

#include "platform/sqlite.h"
#include "store_error.h"

namespace mivora {

namespace search {
// One page of material search results, defined with the material search.
struct Page;
}  // namespace search

// The largest stored form of a document; exactly this many bytes is accepted.
inline constexpr std::size_t kMaxDocumentBytes = 67'108'864;
// Earlier versions kept after each save.
inline constexpr std::int64_t kRecoveryVersionsKept = 8;

// The current document and its revision, as loading returns it.
struct SavedWorkspace {
  std::int64_t revision = 0;
  json::Value document;
};
// {"revision", "document"}, taking the document over rather than copying it.
json::Value as_json(SavedWorkspace saved);

// One recovery version as listed. JSON: {"revision", "materials", "board_title"}.
struct SavedRevision {
  std::int64_t revision = 0;
  // Entries of the version's "objects" object; 0 when it is not an object.
  std::uint64_t materials = 0;
  // The version's top-level "boardTitle" when it is a string, else "Research board".
  std::string board_title;

  friend bool operator==(const SavedRevision&, const SavedRevision&) = default;
};
void to_json(json::Value& value, const SavedRevision& saved);

// A user's own edit feeds the sync outbox; a projection from the sync server
// already matches its shadow and feeds nothing back.
enum class SaveKind { Local, Synced };

// A document checked and serialised for storing: its compact JSON text with
// object keys in byte order, so equal documents give equal texts. Built by
// storage::stored_form (storage_document.h) before any lock is taken; the
// document must outlive it.
struct StoredForm {
  const json::Value* document = nullptr;
  std::string text;
};

enum class Transaction { Deferred, Immediate };

class Store {
 public:
  // Opens (creating when missing) the database at `path`, which may be a
  // "file:" URI or ":memory:": pragmas, the schema, the temporary search
  // tables and the file's marker. A file marked by another program or by a
  // newer layout, or holding another program's tables, is Incompatible and
  // left untouched; any other failure is Database. The connection is closed
  // again on failure.
  static Result<std::shared_ptr<Store>, StoreError> open(const std::string& path);

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The folder of originals that belongs to this database: the sibling
  // "media" of the database file; none for ":memory:".
  const std::optional<std::filesystem::path>& media_folder() const { return media_folder_; }

  // None when nothing was ever saved. Failures: Unavailable, Database, Encoding.
  Result<std::optional<SavedWorkspace>, StoreError> load();

  // Stores `document` as the revision after `expected` (0 when the caller
  // knows of no stored document) and returns the new revision; a
  // byte-identical document returns `expected` without writing. Validation
  // and serialisation run before the lock. Failures: InvalidWorkspace,
  // Encoding, Unavailable, Conflict, LocalOnlyMedia, Database; any failure
  // leaves the database as it was.
  Result<std::int64_t, StoreError> save_document(std::int64_t expected, const json::Value& document,
                                                 SaveKind kind);
  // The locked part of save_document, for a form already built.
  Result<std::int64_t, StoreError> save_stored_form(std::int64_t expected, const StoredForm& form,
                                                    SaveKind kind);

  // The recovery versions, newest first, each parsed in full by the strict
  // JSON reader and freed before the next. Failures: Unavailable, Database,
  // Encoding (one stored text that the reader refuses fails the list).
  Result<std::vector<SavedRevision>, StoreError> revisions();
  // The stored document of a recovery version. Failures: RevisionMissing,
  // Unavailable, Database, Encoding.
  Result<json::Value, StoreError> revision(std::int64_t revision);

  // Whether the workspace is bound to a sync server, at this moment.
  // Failures: Unavailable, Database.
  Result<bool, StoreError> is_sync_bound();

  // The material search (defined in search.cpp).
  Result<search::Page, StoreError> search(std::string_view query, bool inbox_only,
                                          std::uint64_t cursor);
  Result<void, StoreError> reset_search();

  // Runs `work(platform::sqlite::Connection&)` under the connection lock and
  // returns its result, which must be a Result<T, StoreError>; Unavailable
  // without running it when the store is broken. The lock is not recursive:
  // `work` must not call another operation of this store.
  template <typename Work>
  auto with_connection(Work&& work) -> std::invoke_result_t<Work&, platform::sqlite::Connection&>;

  // The same inside one transaction ("BEGIN DEFERRED" or "BEGIN IMMEDIATE"):
  // committed when `work` succeeds, rolled back when it fails, when the
  // commit fails (Database) or when an exception escapes it.
  template <typename Work>
  auto in_transaction(Transaction transaction, Work&& work)
      -> std::invoke_result_t<Work&, platform::sqlite::Connection&>;

 private:
  Store(platform::sqlite::Connection connection, std::optional<std::filesystem::path> media_folder);

  // Runs its action when destroyed by an exception's unwinding.
  template <typename Action>
  class OnFault {
   public:
    explicit OnFault(Action action) : action_(std::move(action)) {}
    ~OnFault() {
      if (std::uncaught_exceptions() > exceptions_) action_();
    }

   private:
    Action action_;
    int exceptions_ = std::uncaught_exceptions();
  };

  static Result<void, StoreError> begin(platform::sqlite::Connection& connection,
                                        Transaction transaction);
  static Result<void, StoreError> commit(platform::sqlite::Connection& connection);
  static void roll_back(platform::sqlite::Connection& connection);

  std::mutex mutex_;
  bool broken_ = false;  // guarded by mutex_
  platform::sqlite::Connection connection_;
  std::optional<std::filesystem::path> media_folder_;
};

template <typename Work>
auto Store::with_connection(Work&& work)
    -> std::invoke_result_t<Work&, platform::sqlite::Connection&> {
  std::lock_guard lock(mutex_);
  if (broken_) return err(StoreError{StoreError::Kind::Unavailable, {}});
  OnFault mark_broken([this] { broken_ = true; });
  return work(connection_);
}

template <typename Work>
auto Store::in_transaction(Transaction transaction, Work&& work)
    -> std::invoke_result_t<Work&, platform::sqlite::Connection&> {
  return with_connection(
      [&](platform::sqlite::Connection& connection)
          -> std::invoke_result_t<Work&, platform::sqlite::Connection&> {
        if (auto begun = begin(connection, transaction); !begun) return err(begun.error());
        OnFault abandon([&connection] { roll_back(connection); });
        auto outcome = work(connection);
        if (!outcome) {
          roll_back(connection);
          return outcome;
        }
        if (auto committed = commit(connection); !committed) return err(committed.error());
        return outcome;
      });
}

}  // namespace mivora
