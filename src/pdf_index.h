// The PDF text index: the page texts of the PDF originals that the workspace
// document shows, in a database of their own ("pdf-search.sqlite3"), so a
// content search can name the best page of each PDF material. The database
// is a cache: everything in it can be extracted again from the originals, so
// a damaged file is deleted and filled anew rather than repaired.
//
// One background thread does all the writing. Every load, save and index
// rebuild hands the document to `PdfIndex::update`, which only records the
// wanted PDFs in the shared state and wakes the thread through a channel that
// holds at most one wake-up; the thread then removes the text of PDFs that
// left the document and extracts the new ones, page by page, through
// `mivora_pdf_text`. Each accepted change of the wanted PDFs raises the
// state's generation, and a pass stops before the next PDF or page once the
// generation it began with is no longer current.
//
// Threads: `update` and `find` may be called from any thread, also while a
// pass runs. The state lock is held only to read or write the state, never
// across SQLite or PDF work, and never together with the store's lock.
// Nothing here throws across the module's boundary.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <mivora/json.h>
#include <mivora/result.h>

#include "media.h"
#include "platform/sqlite.h"

namespace mivora {

namespace pdf_index {

inline constexpr std::string_view kDatabaseName = "pdf-search.sqlite3";
// Page text kept per PDF, counting every byte the extractor hands over.
inline constexpr std::size_t kMaxTextBytes = 16'777'216;
inline constexpr std::size_t kMaxSnippetCodePoints = 220;
inline constexpr int kWriterBusyTimeoutMs = 2'000;
inline constexpr int kReaderBusyTimeoutMs = 5'000;

// Stored in `indexed_pdf.status`, as the native routine reports it.
enum class Status : std::int32_t { Unreadable = 0, Complete = 1, Incomplete = 2 };

// One PDF that the document wants indexed: the media hash of the active
// revision's original, the material's id and that revision's id.
struct Source {
  std::string hash;
  std::string id;
  std::string revision;

  friend bool operator==(const Source&, const Source&) = default;
};

// The PDFs a document wants indexed, in ascending material id order: PDF
// materials outside the trash whose active revision is a PDF revision of
// that material with a valid media hash.
std::vector<Source> sources_of(const json::Value& document);

struct PageMatch {
  std::string id;
  std::string revision;
  // Counted from 0.
  std::uint64_t page = 0;
  std::string snippet;

  friend bool operator==(const PageMatch&, const PageMatch&) = default;
};
// {"id", "revision", "page", "snippet"}.
void to_json(json::Value& value, const PageMatch& match);

struct Results {
  // At most one per material, best first.
  std::vector<PageMatch> matches;
  // A pass for the latest document is pending or running.
  bool indexing = false;
  // The last finished pass failed, or some wanted PDF is unreadable,
  // incomplete or missing.
  bool incomplete = false;
};
// {"matches", "indexing", "incomplete"}.
void to_json(json::Value& value, const Results& results);

// What one document asked of the thread, and how far the thread got.
struct State {
  std::vector<Source> sources;
  std::uint64_t generation = 0;
  std::int64_t latest_revision = 0;
  bool indexing = false;
  bool incomplete = false;
  // The next pass empties both tables first.
  bool reset_requested = false;
  // The next pass deletes the database file first: a reader found it damaged.
  bool discard_requested = false;
};

// The state and its lock, shared by the index and its thread.
struct SharedState {
  std::mutex mutex;
  State state;

  // Whether `generation` is still the current one.
  bool current(std::uint64_t generation);
};

struct PageText {
  std::size_t index = 0;
  std::string text;

  friend bool operator==(const PageText&, const PageText&) = default;
};

struct Extraction {
  Status status = Status::Unreadable;
  // Pages with text that is not blank, in page order, as the PDF gave them.
  std::vector<PageText> pages;
};

// The page texts of the PDF at `pdf`, within kMaxTextBytes. The walk stops,
// keeping the pages before, when the budget is crossed or `still_current`
// answers false (asked once per page).
Extraction extract(const std::filesystem::path& pdf, const std::function<bool()>& still_current);

// One indexing pass for generation `generation`: brings the database at
// `database` to the `wanted` hashes, extracting the text of hashes it does
// not hold yet from `media`. Answers whether every wanted PDF is indexed
// whole; false as well when the generation moved on, leaving what was
// committed so far. A damaged database file is deleted and the pass runs
// once more on a new one.
//
// Crash safety: pages are extracted in this process (no helper program to
// ship and limit), so a PDF that crashes or hangs the parser is caught after
// the fact. Before a PDF is parsed its hash is committed to
// `extraction_attempt`; the entry goes with the transaction that stores the
// pages, or as soon as the parse is abandoned. An entry that a later pass
// finds is a parse that never finished: that PDF is recorded as unreadable
// without being parsed again, and like any unreadable PDF it is tried anew
// only after a rebuild of the index or after it left the document.
Result<bool, platform::sqlite::Error> build(const std::filesystem::path& database, const MediaStore& media,
                                            const std::set<std::string>& wanted, bool reset, bool discard,
                                            SharedState& shared, std::uint64_t generation);

// A channel of wake-ups that holds at most one: a send while one is waiting
// is dropped, since the receiver reads the whole state when it wakes.
class WakeChannel {
 public:
  void send();
  // Waits for a wake-up; false once the sender closed and none is waiting.
  bool receive();
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool pending_ = false;
  bool closed_ = false;
};

}  // namespace pdf_index

class PdfIndex {
 public:
  // Starts the indexing thread, which runs until the process ends (or this
  // index is destroyed) and is never waited for. Fails only with "failed to
  // spawn thread".
  static Result<std::shared_ptr<PdfIndex>, std::string> start(std::filesystem::path database,
                                                              std::shared_ptr<const MediaStore> media);

  PdfIndex(const PdfIndex&) = delete;
  PdfIndex& operator=(const PdfIndex&) = delete;
  // Stops a running pass at its next check and lets the thread end.
  ~PdfIndex();

  // Tells the index which PDFs the document at `revision` shows; `reset`
  // makes the next pass extract everything again. An older revision than one
  // already accepted is ignored, and so is an unchanged list of PDFs without
  // `reset`. Never blocks on indexing work.
  void update(std::int64_t revision, const json::Value& document, bool reset);

  // The best page of each current PDF material for an FTS5 expression (made
  // by search::match_expression), read on a connection of its own. A damaged
  // database file fails the find and has the thread make a new one.
  Result<pdf_index::Results, platform::sqlite::Error> find(std::string_view expression);

 private:
  PdfIndex(std::filesystem::path database, std::shared_ptr<pdf_index::SharedState> shared,
           std::shared_ptr<pdf_index::WakeChannel> wake);

  // Raises the generation so the thread starts a new pass; the state lock is held.
  static void request_pass(pdf_index::State& state);

  std::filesystem::path database_;
  std::shared_ptr<pdf_index::SharedState> shared_;
  std::shared_ptr<pdf_index::WakeChannel> wake_;
};

}  // namespace mivora
