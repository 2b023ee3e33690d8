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

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include <mivora/json.h>
#include <mivora/result.h>

#include "platform/sqlite.h"
#include "store/search_build.h"
#include "store/store_error.h"

namespace mivora {

namespace search {
// One page of material search results, defined with the material search.
struct Page;
// The statements a search runs, kept from one search to the next.
class QueryStatements;
}  // namespace search

namespace storage {
class Checkpointer;
}  // namespace storage

// The last committed document and a save in its two halves (storage_save.h).
struct CommittedDocument;
struct PreparedSave;

// The largest stored form of a document; exactly this many bytes is accepted.
inline constexpr std::size_t kMaxDocumentBytes = 67'108'864;
// Earlier versions kept after each save.
inline constexpr std::int64_t kRecoveryVersionsKept = 8;

// The current document and its revision, as loading returns it.
struct SavedWorkspace {
  std::int64_t revision = 0;
  json::Value document;
  // The document's text as stored, when it was read from the store: its
  // stored form, so the load answer need not serialise the document again.
  std::string stored_text;
};
// {"revision", "document"}, taking the document over rather than copying it.
json::Value as_json(SavedWorkspace saved);
// The text of as_json(saved), built around the stored text when there is one.
std::string as_json_text(const SavedWorkspace& saved);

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

// Where one piece of a stored form lies in its text.
struct TextSpan {
  std::size_t offset = 0;
  std::size_t length = 0;
};

// A document checked and serialised for storing: its compact JSON text with
// object keys in byte order, so equal documents give equal texts. Built by
// storage::stored_form (storage_document.h) before any lock is taken; the
// document must outlive it.
struct StoredForm {
  const json::Value* document = nullptr;
  std::string text;
  // The text of each top-level entry (its name, colon and value), in the
  // document's order, and likewise of each entry of the top-level "objects"
  // object; empty when there is no such object. The next save copies the
  // text of every entry that did not change from here.
  std::vector<TextSpan> members;
  std::vector<TextSpan> materials;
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
  ~Store();

  // The folder of originals that belongs to this database: the sibling
  // "media" of the database file; none for ":memory:".
  const std::optional<std::filesystem::path>& media_folder() const { return media_folder_; }

  // None when nothing was ever saved. Failures: Unavailable, Database, Encoding.
  Result<std::optional<SavedWorkspace>, StoreError> load();

  // Stores `document` as the revision after `expected` (0 when the caller
  // knows of no stored document) and returns the new revision; a
  // byte-identical document returns `expected` without writing. Failures:
  // InvalidWorkspace, Encoding, Unavailable, Conflict, LocalOnlyMedia,
  // Database; any failure leaves the database as it was.
  //
  // The store keeps the document it committed last. While the database
  // still holds it (no other connection committed since, and nothing else
  // wrote through this one), the next save compares with it, copies the
  // text of unchanged members and materials from it and plans the search
  // and sync changes before taking the lock; otherwise the locked half reads
  // and parses the stored row. Once a save commits, the kept document
  // becomes the new one by taking over only what changed.
  Result<std::int64_t, StoreError> save_document(std::int64_t expected, const json::Value& document,
                                                 SaveKind kind);
  // save_document in its halves: prepare_save takes no lock (validation,
  // serialisation, comparisons); commit_save runs the transaction.
  Result<PreparedSave, StoreError> prepare_save(std::int64_t expected, const json::Value& document,
                                                SaveKind kind);
  Result<std::int64_t, StoreError> commit_save(PreparedSave& save);

  // Returns once the write-ahead log checkpoints that saves asked for so far
  // have run (they run on a thread of their own after the commit), for
  // callers that copy or measure the database file.
  void wait_for_checkpoints();

  // The recovery versions, newest first, each parsed in full by the strict
  // JSON reader (a few at once) and freed once listed. Failures:
  // Unavailable, Database, Encoding (one stored text that the reader
  // refuses fails the list).
  Result<std::vector<SavedRevision>, StoreError> revisions();
  // The stored document of a recovery version. Failures: RevisionMissing,
  // Unavailable, Database, Encoding.
  Result<json::Value, StoreError> revision(std::int64_t revision);

  // Whether the workspace is bound to a sync server, at this moment.
  // Failures: Unavailable, Database.
  Result<bool, StoreError> is_sync_bound();

  // The material search (defined in search.cpp). A search waits for a
  // build that build_search_index started.
  Result<search::Page, StoreError> search(std::string_view query, bool inbox_only,
                                          std::uint64_t cursor);
  Result<void, StoreError> reset_search();
  // Returns once no operation waits for the connection lock, so that work
  // done in many short operations (the index build) lets every other one
  // go first. Call without the lock.
  void wait_for_waiting_operations();
  // Builds the search index for `document`, loaded at `revision`, on the
  // store's build thread (search_build.h), unless a build already runs.
  // Returns at once.
  void build_search_index(std::int64_t revision, std::shared_ptr<const json::Value> document,
                          search::BuildSteps steps = {});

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
  Store(platform::sqlite::Connection connection, std::optional<std::filesystem::path> media_folder,
        std::unique_ptr<storage::Checkpointer> checkpointer);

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

  // in_transaction on a connection already locked.
  template <typename Work>
  static auto transaction_on(platform::sqlite::Connection& connection, Transaction transaction,
                             Work& work) -> std::invoke_result_t<Work&, platform::sqlite::Connection&>;

  static Result<void, StoreError> begin(platform::sqlite::Connection& connection,
                                        Transaction transaction);
  static Result<void, StoreError> commit(platform::sqlite::Connection& connection);
  static void roll_back(platform::sqlite::Connection& connection);

  std::shared_ptr<const CommittedDocument> committed();
  // With the save's transaction open: whether the database holds exactly
  // `base` as the store committed it; records the connection's data version.
  Result<bool, StoreError> holds(platform::sqlite::Connection& connection,
                                 const CommittedDocument* base);
  // After a save committed: `save.next` is what the database holds now.
  // Returns the document kept before, to be freed once the lock is released.
  std::shared_ptr<const CommittedDocument> keep_committed(platform::sqlite::Connection& connection,
                                                          PreparedSave& save);
  // Gives `next` its document, `save`'s, made from `base` (the document the
  // save was compared with) when no one else holds it. committed_mutex_ held.
  void take_document(CommittedDocument& next, const PreparedSave& save,
                     std::shared_ptr<const CommittedDocument> base);

  std::mutex mutex_;
  // Callers of with_connection still waiting for mutex_.
  std::atomic<int> waiting_for_connection_{0};
  bool broken_ = false;  // guarded by mutex_
  platform::sqlite::Connection connection_;
  // Prepared at the first search; declared after the connection so that
  // they are finalised before it closes. Guarded by mutex_.
  std::unique_ptr<search::QueryStatements> search_statements_;
  std::optional<std::filesystem::path> media_folder_;
  std::unique_ptr<storage::Checkpointer> checkpointer_;  // none for ":memory:"

  // The connection's PRAGMA data_version read inside the last save, and its
  // total change count right after that save committed: while both stay
  // the same, the database holds committed_'s document. Guarded by mutex_.
  std::int64_t committed_data_version_ = -1;
  std::int64_t committed_total_changes_ = -1;
  std::int64_t data_version_in_save_ = -1;
  std::mutex committed_mutex_;
  std::shared_ptr<const CommittedDocument> committed_;  // guarded by committed_mutex_

  std::unique_ptr<search::BuildState> search_build_ = std::make_unique<search::BuildState>();
  std::mutex search_build_thread_mutex_;
  std::thread search_build_thread_;  // guarded by search_build_thread_mutex_
};

template <typename Work>
auto Store::with_connection(Work&& work)
    -> std::invoke_result_t<Work&, platform::sqlite::Connection&> {
  waiting_for_connection_.fetch_add(1);
  std::lock_guard lock(mutex_);
  if (waiting_for_connection_.fetch_sub(1) == 1) waiting_for_connection_.notify_all();
  if (broken_) return err(StoreError{StoreError::Kind::Unavailable, {}});
  OnFault mark_broken([this] { broken_ = true; });
  return work(connection_);
}

template <typename Work>
auto Store::in_transaction(Transaction transaction, Work&& work)
    -> std::invoke_result_t<Work&, platform::sqlite::Connection&> {
  return with_connection([&](platform::sqlite::Connection& connection) {
    return transaction_on(connection, transaction, work);
  });
}

template <typename Work>
auto Store::transaction_on(platform::sqlite::Connection& connection, Transaction transaction,
                           Work& work) -> std::invoke_result_t<Work&, platform::sqlite::Connection&> {
  if (auto begun = begin(connection, transaction); !begun) return err(begun.error());
  OnFault abandon([&connection] { roll_back(connection); });
  auto outcome = work(connection);
  if (!outcome) {
    roll_back(connection);
    return outcome;
  }
  if (auto committed = commit(connection); !committed) return err(committed.error());
  return outcome;
}

}  // namespace mivora
