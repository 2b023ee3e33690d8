// The records the sync client exchanges with a sync server: the answers it
// reads, decoded strictly, and the request bodies it writes, byte for byte.
//
// Every answer is exactly one JSON value with only whitespace after it. A key
// repeated in one object, a missing required key or a value of the wrong type
// makes the answer invalid (SyncError::UnexpectedResponse); keys a record does
// not name are ignored. An integer is a JSON number without fraction or
// exponent within the signed 64-bit range; an unsigned value is a non-negative
// integer within the unsigned 64-bit range. UUIDs are kept in hyphenated
// lowercase form.
//
// Pure functions over values; safe from any thread. Nothing here throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <mivora/changes.h>
#include <mivora/entity_map.h>
#include <mivora/json_fwd.h>

#include "sync/sync_error.h"

namespace mivora::sync {

// The answer of "v1/library".
struct Identity {
  std::string id;         // hyphenated lowercase UUID
  std::string title;
  std::string device_id;  // hyphenated lowercase UUID
  std::int64_t sync_epoch = 0;
  std::int64_t last_client_seq = 0;
};

// The answer of "v1/devices/pair".
struct PairResult {
  std::string token;
};

// One page of "v1/sync/workspace".
struct Snapshot {
  std::int64_t sync_epoch = 0;
  std::int64_t server_seq = 0;
  EntityMap entities;
  // Absent on the last page.
  std::optional<std::string> next_after;
};

// A whole snapshot: all pages merged, with the last page's sequence number.
struct FullSnapshot {
  EntityMap entities;
  std::int64_t server_seq = 0;
};

// One event of the change feed.
struct Event {
  std::int64_t server_seq = 0;
  // Absent when the event carries no entity changes.
  std::optional<std::vector<Change>> workspace;
  // The client must take a fresh snapshot at this point.
  bool workspace_snapshot = false;
};

// One page of "v1/sync/changes".
struct Feed {
  std::int64_t sync_epoch = 0;
  std::int64_t next_after = 0;
  bool more = false;
  std::vector<Event> changes;
};

// The answer to the start of a resumable upload.
struct UploadProgress {
  std::uint64_t received = 0;
  // Present when the server already finished the operation (a JSON null
  // receipt counts as absent).
  std::optional<json::Value> receipt;
};

// Describes a serialized command record sent by resumable upload.
struct UploadDescriptor {
  std::int64_t sync_epoch = 0;
  std::int64_t client_seq = 0;
  std::uint64_t bytes = 0;
  std::string sha256;  // 64 lowercase hexadecimal characters
};

// One queued operation as it goes to the server.
struct Operation {
  std::int64_t client_seq = 0;
  std::string op_id;
  std::vector<Change> changes;
};

namespace wire {

// The UUID in hyphenated lowercase form, or nothing when `text` is no UUID
// (hyphenated, any case).
std::optional<std::string> canonical_uuid(std::string_view text);

// Strict decoders; every failure is UnexpectedResponse.
SyncResult<json::Value> decode_value(std::string_view body);
SyncResult<Identity> decode_identity(std::string_view body);
SyncResult<PairResult> decode_pair_result(std::string_view body);
SyncResult<Snapshot> decode_snapshot(std::string_view body);
SyncResult<Feed> decode_feed(std::string_view body);
SyncResult<UploadProgress> decode_upload_progress(std::string_view body);

// {"code": code}.
std::string pairing_body(std::string_view code);
// {"client_seq", "command": {"changes": [{"after","before","key"}...],
// "type": "workspace_commit"}, "op_id"}, keys in byte order.
json::Value command_record(const Operation& operation);
// {"commands": [record...], "sync_epoch": epoch}; an empty list for none.
std::string commands_body(const std::vector<json::Value>& records, std::int64_t sync_epoch);
// "sync_epoch", "client_seq", "bytes", "sha256", in that order.
std::string upload_descriptor(const UploadDescriptor& descriptor);

}  // namespace wire

}  // namespace mivora::sync
