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
// `mivora_pdf_text`, which runs in a helper process (platform/pdf_worker.h)
// so that a PDF that crashes or hangs the parser cannot take the program
// with it. Each accepted change of the wanted PDFs raises the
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
#include <shared_mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <mivora/json.h>
#include <mivora/result.h>

#include "media/media.h"
#include "platform/pdf_worker.h"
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
  // The next pass starts from an empty index.
  bool reset_requested = false;
  // A reader failed on the file: the next pass checks it and replaces it
  // when it is damaged.
  bool check_requested = false;
};

// The state and its lock, shared by the index and its thread.
struct SharedState {
  std::mutex mutex;
  State state;
  // Searches hold it shared while their connection is open; putting a new
  // file in place holds it alone. A connection still open on the old file
  // would otherwise checkpoint into, or delete, the new file's journal by
  // its name when it closes.
  std::shared_mutex file;

  // Whether `generation` is still the current one.
  bool current(std::uint64_t generation);
};

struct PageText {
  std::size_t index = 0;
  std::string text;

  friend bool operator==(const PageText&, const PageText&) = default;
};

// How the parser fared with one PDF.
enum class Parse {
  // `status` and the pages tell what it read.
  Finished,
  // It crashed, hung or ran past a limit on this PDF.
  Crashed,
  // No parser ran, so nothing is known of the PDF.
  NotRun,
};

struct Extraction {
  Parse parse = Parse::Finished;
  Status status = Status::Unreadable;
  // Pages with text that is not blank, in page order, as the PDF gave them.
  std::vector<PageText> pages;
  // Why the parser crashed or did not run, for the log.
  std::string failure;
};

// The page texts of the PDF at `pdf`, within kMaxTextBytes, read by a worker
// run as `worker` says. The walk stops, keeping the pages before, when the
// budget is crossed or `still_current` answers false (asked once per page).
Extraction extract(const platform::pdf_worker::Options& worker, const std::filesystem::path& pdf,
                   const std::function<bool()>& still_current);

// What one indexing pass is for.
struct Pass {
  std::set<std::string> wanted;
  std::uint64_t generation = 0;
  // Start from an empty index.
  bool reset = false;
  // Check the file's tables before trusting them.
  bool check = false;
};

// One indexing pass: brings the database at `database` to the wanted
// hashes, extracting the text of hashes it does not hold yet from `media`.
// Answers whether every wanted PDF is indexed whole; false as well when the
// generation moved on, leaving what was committed so far.
//
// The file is a cache, so any sign of damage (a failed check, a constraint
// or schema failure of its own tables, a file that is no database) has it
// replaced by a new one and the pass run once more. A reset empties the
// tables and then checks them.
//
// A PDF on which the parser crashed or hung is recorded in `parser_failure`,
// which a reset keeps and a replacement carries over: it is never parsed
// again, whether it leaves the document or not, and a PDF with other bytes
// has another hash. A PDF whose extraction ended because this program ended was
// not recorded at all, so the next run parses it again.
Result<bool, platform::sqlite::Error> build(const std::filesystem::path& database, const MediaStore& media,
                                            const Pass& pass, SharedState& shared,
                                            const platform::pdf_worker::Options& worker);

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
                                                              std::shared_ptr<const MediaStore> media,
                                                              platform::pdf_worker::Options worker = {});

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
  // by search::match_expression), read on a connection of its own. A find
  // that fails on the file has the thread check it, and make a new one when
  // it is damaged.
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
