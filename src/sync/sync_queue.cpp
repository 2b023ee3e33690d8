/*
 * Records what a save of a bound workspace must later send. Each save turns the difference between
 * the previous and the new document into one outbox row, under a fresh random UUID and numbered
 * after both the binding's last sequence and the outbox's highest. queue_synced_edit reads that
 * numbering first, because the same row tells whether the workspace is bound and whether the
 * binding is fresh. Only then does it work out the changes, refuse large originals and insert.
 * update_recovery instead rewrites a recovery copy's document and appends an operation numbered
 * within that copy.
 */
#include "sync/sync_queue.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include <mivora/media.h>

#include "media/media.h"

namespace mivora::storage {

namespace {

namespace sqlite = platform::sqlite;

// The next number is one past the larger of the binding's last_client_seq and the outbox's highest
// client_seq, so numbers keep rising after the outbox drains: last_client_seq 5 with outbox rows
// up to 7 gives 8, and with an empty outbox gives 6. The second column is true only while a remote
// shadow is the text '{}' and the outbox is empty.
constexpr std::string_view kNumberingSql =
    "SELECT MAX(last_client_seq, COALESCE((SELECT MAX(client_seq) FROM sync_outbox), 0)) + 1,"
    " EXISTS(SELECT 1 FROM sync_remote WHERE shadow='{}') AND NOT EXISTS(SELECT 1 FROM sync_outbox)"
    " FROM sync_binding WHERE id = 1";
// Positional insert: client sequence, operation id, change text, in the outbox's column order.
constexpr std::string_view kInsertOperationSql = "INSERT INTO sync_outbox VALUES (?1, ?2, ?3)";
constexpr std::string_view kPendingRecoverySql =
    "SELECT id FROM sync_recovery WHERE pending_projection=1";
constexpr std::string_view kUpdateRecoverySql = "UPDATE sync_recovery SET document=?2 WHERE id=?1";
// An aggregate without GROUP BY always yields one row, so a recovery's first operation gets
// COALESCE(NULL,0)+1 = 1 and each later one that copy's highest plus one; this numbering is per
// recovery_id, apart from the outbox.
constexpr std::string_view kInsertRecoveryOperationSql =
    "INSERT INTO sync_recovery_op SELECT ?1, COALESCE(MAX(client_seq),0)+1, ?2, ?3"
    " FROM sync_recovery_op WHERE recovery_id=?1";

constexpr std::size_t kUuidBytes = 16;
constexpr unsigned char kUuidVersion4 = 0x40;
constexpr unsigned char kUuidVersionMask = 0x0f;
constexpr unsigned char kUuidVariantRfc4122 = 0x80;
constexpr unsigned char kUuidVariantMask = 0x3f;
constexpr std::size_t kUuidVersionByte = 6;
constexpr std::size_t kUuidVariantByte = 8;
// Byte positions before which the text form puts a hyphen (8-4-4-4-12 digits).
constexpr std::array<std::size_t, 4> kUuidHyphensBefore = {4, 6, 8, 10};

StoreError database(const sqlite::Error& error) { return StoreError::database(error); }

// A version-4 UUID in its 36-character hyphenated lower-case form.
Result<std::string, StoreError> new_operation_id() {
  std::array<unsigned char, kUuidBytes> bytes{};
  // RAND_bytes answers 1 only on success; on any other answer no id is made and the save fails.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return err(StoreError::encoding("no random bytes for an operation id"));
  }
  // Byte 6 keeps its low nibble and gets 4 as its high nibble, the version; byte 8 keeps its low
  // six bits and gets the top bits 10, the variant. A random 0xff becomes 0x4f at byte 6 and 0xbf
  // at byte 8.
  bytes[kUuidVersionByte] = (bytes[kUuidVersionByte] & kUuidVersionMask) | kUuidVersion4;
  bytes[kUuidVariantByte] = (bytes[kUuidVariantByte] & kUuidVariantMask) | kUuidVariantRfc4122;
  std::string text;
  // Sixteen bytes give 32 hex digits plus four hyphens, 36 characters in all.
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    if (std::find(kUuidHyphensBefore.begin(), kUuidHyphensBefore.end(), index) !=
        kUuidHyphensBefore.end()) {
      text += '-';
    }
    // Three chars hold the two hex digits and snprintf's terminating null.
    std::array<char, 3> hex{};
    std::snprintf(hex.data(), hex.size(), "%02x", bytes[index]);
    text += hex.data();
  }
  return ok(std::move(text));
}

struct Numbering {
  std::int64_t next_client_seq = 0;
  bool fresh_binding = false;
};

// None when the workspace is not bound.
Result<std::optional<Numbering>, StoreError> read_numbering(sqlite::Connection& connection) {
  auto statement = sqlite::Statement::prepare(connection, kNumberingSql);
  if (!statement) return err(database(statement.error()));
  auto row = statement.value().step();
  if (!row) return err(database(row.error()));
  if (!row.value()) return ok(std::optional<Numbering>());
  return ok(std::optional<Numbering>(Numbering{statement.value().column_int64(0),
                                               statement.value().column_int64(1) != 0}));
}

std::optional<StoreError> refuse_large_originals(const std::optional<std::filesystem::path>& folder,
                                                 const std::vector<Change>& changes) {
  // Without a media folder no original can be looked up, so nothing is refused; otherwise the
  // first large original among any change's hashes ends the scan.
  if (!folder) return std::nullopt;
  for (const Change& change : changes) {
    for (const media::HashRef& added : media::changed_hashes(change)) {
      if (media_library::is_large_original(*folder, added.hash)) {
        return StoreError{StoreError::Kind::LocalOnlyMedia, {}};
      }
    }
  }
  return std::nullopt;
}

EntityMap flatten_or_empty(const json::Value* document) {
  // A null previous document counts as an empty map, so every entity of the new document shows up
  // as added.
  return document ? flatten(*document) : EntityMap();
}

std::vector<Change> changes_between(const json::Value* previous, const json::Value& document,
                                    const std::vector<Change>* worked_out) {
  // A caller's precomputed list is copied as given, not checked against the two documents.
  if (worked_out) return *worked_out;
  return difference(flatten_or_empty(previous), flatten(document));
}

}  // namespace

// Only the first row the query yields is read.
Result<std::optional<std::string>, StoreError> pending_sync_recovery(
    sqlite::Connection& connection) {
  auto statement = sqlite::Statement::prepare(connection, kPendingRecoverySql);
  if (!statement) return err(database(statement.error()));
  auto row = statement.value().step();
  if (!row) return err(database(row.error()));
  if (!row.value()) return ok(std::optional<std::string>());
  return ok(std::optional<std::string>(std::string(statement.value().column_text(0))));
}

Result<void, StoreError> queue_synced_edit(sqlite::Connection& connection,
                                           const std::optional<std::filesystem::path>& media_folder,
                                           const json::Value* previous,
                                           const json::Value& document,
                                           const std::vector<Change>* worked_out) {
  // The numbering comes first because a missing binding row is the only test of being bound; an
  // unbound workspace returns ok and leaves the outbox untouched.
  auto numbering = read_numbering(connection);
  if (!numbering) return err(numbering.error());
  if (!numbering.value()) return ok();
  const Numbering& next = *numbering.value();
  // A fresh binding sends the whole workspace, whatever was stored before.
  std::vector<Change> changes = next.fresh_binding
                                    ? difference(EntityMap(), flatten(document))
                                    : changes_between(previous, document, worked_out);
  // A save that changes no entity adds no outbox row and uses up no sequence number.
  if (changes.empty()) return ok();
  // The media check sits after the changes are known and before the insert, so a refused save
  // queues nothing.
  if (auto refused = refuse_large_originals(media_folder, changes)) return err(*refused);
  return queue_operation(connection, next.next_client_seq, changes);
}

Result<void, StoreError> queue_operation(sqlite::Connection& connection, std::int64_t client_seq,
                                         const std::vector<Change>& changes) {
  auto operation_id = new_operation_id();
  if (!operation_id) return err(operation_id.error());
  auto statement = sqlite::Statement::prepare(connection, kInsertOperationSql);
  if (!statement) return err(database(statement.error()));
  sqlite::Statement& insert = statement.value();
  std::string changes_text = write_changes(changes);
  // All three binds run, left to right as a braced list guarantees, before any outcome is looked
  // at; the first failure in that order is returned.
  for (auto bound : {insert.bind_int64(1, client_seq), insert.bind_text(2, operation_id.value()),
                     insert.bind_text(3, changes_text)}) {
    if (!bound) return err(database(bound.error()));
  }
  if (auto inserted = insert.run(); !inserted) return err(database(inserted.error()));
  return ok();
}

Result<void, StoreError> update_recovery(sqlite::Connection& connection,
                                         std::string_view recovery_id,
                                         std::string_view document_text,
                                         const json::Value* previous,
                                         const json::Value& document,
                                         const std::vector<Change>* worked_out) {
  // The document text is stored even when no entity changed, so the copy follows every save while
  // an operation is added only for a real change.
  auto update = sqlite::Statement::prepare(connection, kUpdateRecoverySql);
  if (!update) return err(database(update.error()));
  for (auto bound : {update.value().bind_text(1, recovery_id),
                     update.value().bind_text(2, document_text)}) {
    if (!bound) return err(database(bound.error()));
  }
  if (auto updated = update.value().run(); !updated) return err(database(updated.error()));

  std::vector<Change> changes = changes_between(previous, document, worked_out);
  if (changes.empty()) return ok();
  auto operation_id = new_operation_id();
  if (!operation_id) return err(operation_id.error());
  auto insert = sqlite::Statement::prepare(connection, kInsertRecoveryOperationSql);
  if (!insert) return err(database(insert.error()));
  std::string changes_text = write_changes(changes);
  for (auto bound : {insert.value().bind_text(1, recovery_id),
                     insert.value().bind_text(2, operation_id.value()),
                     insert.value().bind_text(3, changes_text)}) {
    if (!bound) return err(database(bound.error()));
  }
  if (auto inserted = insert.value().run(); !inserted) return err(database(inserted.error()));
  return ok();
}

}  // namespace mivora::storage
