/*
 * Validates captures and moves them in and out of the quick_capture tables. enqueue checks the id,
 * trims and bounds the body and validates any details, writes the details as JSON, and only then
 * runs insert inside a transaction. insert adds the body row and, for a new id, a details row
 * keyed by the same id. pending reads the oldest rows back with their details parsed, and
 * acknowledge deletes by id, so a capture stays listed until it is acknowledged.
 */
#include "capture/capture_queue.h"

#include <sqlite3.h>

#include <mivora/json.h>
#include <mivora/text.h>

namespace mivora::capture_queue {

namespace {

using platform::sqlite::Connection;
using platform::sqlite::Statement;

// The Unicode White_Space code points, used for trimming.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The text without white space at either end; nothing when it is not UTF-8.
std::optional<std::string_view> trimmed(std::string_view text) {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t at = 0;
  bool seen_content = false;
  while (at < text.size()) {
    std::optional<text::CodePoint> point = text::decode_first(text.substr(at));
    if (!point) return std::nullopt;
    if (!is_white_space(point->value)) {
      if (!seen_content) start = at;
      seen_content = true;
      end = at + point->byte_length;
    }
    at += point->byte_length;
  }
  return seen_content ? text.substr(start, end - start) : std::string_view();
}

StoreError invalid() { return StoreError{StoreError::Kind::InvalidCapture, {}}; }

// Details with neither a destination nor an original are no details.
std::optional<CaptureDetails> meaningful(const std::optional<CaptureDetails>& details) {
  // Such details would be written as an empty object, so they are dropped and no details row is
  // stored.
  if (!details || (!details->destination && !details->original)) return std::nullopt;
  return details;
}

Result<void, StoreError> insert(Connection& connection, std::string_view id, std::string_view body,
                                const std::optional<std::string>& details_json,
                                const std::optional<std::string>& original_hash) {
  auto fail = [](platform::sqlite::Error error) { return err(StoreError::database(std::move(error))); };
  // OR IGNORE turns a repeated id into no change instead of an error; the change count below tells
  // a new capture from a resubmission.
  auto statement = Statement::prepare(connection, "INSERT OR IGNORE INTO quick_capture VALUES (?1, ?2)");
  if (!statement) return fail(statement.error());
  if (auto bound = statement.value().bind_text(1, id); !bound) return fail(bound.error());
  if (auto bound = statement.value().bind_text(2, body); !bound) return fail(bound.error());
  if (auto ran = statement.value().run(); !ran) return fail(ran.error());
  if (sqlite3_changes(connection.handle()) == 1) {
    if (!details_json) return ok();
    // An unbound ?3 is NULL: a capture without an original.
    auto details = Statement::prepare(connection, "INSERT INTO quick_capture_details VALUES (?1, ?2, ?3)");
    if (!details) return fail(details.error());
    if (auto bound = details.value().bind_text(1, id); !bound) return fail(bound.error());
    if (auto bound = details.value().bind_text(2, *details_json); !bound) return fail(bound.error());
    if (original_hash) {
      if (auto bound = details.value().bind_text(3, *original_hash); !bound) return fail(bound.error());
    }
    if (auto ran = details.value().run(); !ran) return fail(ran.error());
    return ok();
  }
  // Resubmission: the queued row must match exactly. Details are compared as stored text, which
  // works because details_text writes keys in a fixed order, so equal details give equal text.
  auto stored = Statement::prepare(
      connection,
      "SELECT c.body, d.details FROM quick_capture c LEFT JOIN quick_capture_details d USING (id) WHERE c.id = ?1");
  if (!stored) return fail(stored.error());
  if (auto bound = stored.value().bind_text(1, id); !bound) return fail(bound.error());
  auto row = stored.value().step();
  if (!row) return fail(row.error());
  // No row has this id although the insert was ignored, so the capture is refused as invalid.
  if (!row.value()) return err(invalid());
  const bool same_body = stored.value().column_text(0) == body;
  // Stored NULL details match only a call without details; stored text must equal the new text.
  const bool same_details = stored.value().is_null(1)
                                ? !details_json
                                : details_json && stored.value().column_text(1) == *details_json;
  if (!same_body || !same_details) return err(invalid());
  return ok();
}

}  // namespace

bool valid_capture_id(std::string_view id) {
  // Accepts 32 hex digits of either case with hyphens at offsets 8, 13, 18 and 23; the version and
  // variant digits are not checked.
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

Result<void, StoreError> enqueue(Store& store, std::string_view id, std::string_view body,
                                 const std::optional<CaptureDetails>& details) {
  if (!valid_capture_id(id)) return err(invalid());
  const std::optional<std::string_view> kept = trimmed(body);
  // The size cap applies to the trimmed body, so surrounding white space never counts against
  // kMaxBodyBytes.
  if (!kept || kept->size() > kMaxBodyBytes) return err(invalid());
  const std::optional<CaptureDetails> stored_details = meaningful(details);
  const bool carries_original = stored_details && stored_details->original;
  // An empty body is allowed only when the capture carries an original file.
  if (kept->empty() && !carries_original) return err(invalid());
  if (carries_original && !stored_details->original->valid()) return err(invalid());
  if (stored_details && stored_details->destination && !stored_details->destination->valid()) {
    return err(invalid());
  }
  std::optional<std::string> details_json;
  std::optional<std::string> original_hash;
  if (stored_details) {
    auto written = details_text(*stored_details);
    // Details that cannot be written are an Encoding error, returned before any database work.
    if (!written) return err(StoreError::encoding(written.error()));
    details_json = std::move(written).value();
    if (carries_original) original_hash = stored_details->original->hash;
  }
  // A string, never a null view: SQLite binds a null pointer as NULL.
  const std::string stored_body(*kept);
  return store.in_transaction(Transaction::Deferred, [&](Connection& connection) {
    return insert(connection, id, stored_body, details_json, original_hash);
  });
}

Result<std::vector<PendingCapture>, StoreError> pending(Store& store) {
  return store.with_connection([](Connection& connection) -> Result<std::vector<PendingCapture>, StoreError> {
    // Rows come in rowid order, at most 200 as in kPendingPage; one stored details text that
    // cannot be parsed or read fails the whole listing.
    auto statement = Statement::prepare(
        connection,
        "SELECT c.id, c.body, d.details FROM quick_capture c LEFT JOIN quick_capture_details d USING (id) "
        "ORDER BY c.rowid LIMIT 200");
    if (!statement) return err(StoreError::database(statement.error()));
    std::vector<PendingCapture> captures;
    for (;;) {
      auto row = statement.value().step();
      if (!row) return err(StoreError::database(row.error()));
      if (!row.value()) break;
      PendingCapture capture{std::string(statement.value().column_text(0)),
                             std::string(statement.value().column_text(1)), std::nullopt};
      if (!statement.value().is_null(2)) {
        auto parsed = json::parse(statement.value().column_text(2));
        if (!parsed) return err(StoreError::encoding(parsed.error()));
        auto details = read_capture_details(parsed.value());
        if (!details) return err(StoreError::encoding(details.error()));
        capture.details = std::move(details).value();
      }
      captures.push_back(std::move(capture));
    }
    return ok(std::move(captures));
  });
}

Result<void, StoreError> acknowledge(Store& store, const std::vector<std::string>& ids) {
  return store.in_transaction(Transaction::Deferred, [&](Connection& connection) -> Result<void, StoreError> {
    auto statement = Statement::prepare(connection, "DELETE FROM quick_capture WHERE id = ?1");
    if (!statement) return err(StoreError::database(statement.error()));
    for (const std::string& id : ids) {
      // One prepared statement is reset and rebound per id; an id with no row deletes nothing, and
      // the first failure returns its error out of the transaction.
      statement.value().reset();
      if (auto bound = statement.value().bind_text(1, id); !bound) return err(StoreError::database(bound.error()));
      if (auto ran = statement.value().run(); !ran) return err(StoreError::database(ran.error()));
    }
    return ok();
  });
}

}  // namespace mivora::capture_queue
