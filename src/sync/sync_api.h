// The client of one sync server: the address rules, the device credential on
// each request, every endpoint the sync client uses with its time-out and
// expected status, the answer limits, the paged snapshot, the pairing step,
// the resumable upload of large commands, and the mapping of every HTTP
// outcome to a SyncError.
//
// An Api lives for one operation (a first connection, a re-binding or one
// cycle) and is used by one thread at a time; every call blocks until its
// answer or its time-out. Only Api::snapshot retries. Nothing here changes
// local state except pull_original, which stores a verified original in the
// media library. Nothing here throws.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <mivora/json_fwd.h>

#include "sync/sync_error.h"
#include "sync/sync_wire.h"
#include "capture/url_parse.h"

namespace mivora {
class MediaStore;
}

namespace mivora::sync {

inline constexpr std::size_t kMaxJsonRequestBytes = 2'097'152;      // 2 MiB
inline constexpr std::size_t kMaxJsonAnswerBytes = 8'388'608;       // 8 MiB
inline constexpr std::size_t kMaxOriginalBytes = 67'108'864;        // 64 MiB
inline constexpr std::size_t kMaxSnapshotEntities = 200'000;
inline constexpr int kSnapshotAttempts = 3;
inline constexpr std::size_t kMaxUploadedCommandBytes = 67'108'864;  // 64 MiB
inline constexpr std::size_t kUploadChunkBytes = 1'048'576;          // 1 MiB
// What a snapshot or feed page may add around the largest operation it
// carries back: its own keys, an event's number and the server's spacing.
inline constexpr std::size_t kPageFramingBytes = 1'048'576;          // 1 MiB
inline constexpr std::string_view kPairingPrefix = "pair1.";

// What one Api allows and waits for. The defaults are the program's; tests
// pass smaller limits so that their fixtures stay small.
struct ApiSettings {
  std::chrono::milliseconds connect_timeout{4'000};
  std::chrono::milliseconds request_timeout{10'000};
  std::chrono::milliseconds chunk_timeout{60'000};
  std::chrono::milliseconds commit_timeout{120'000};
  std::chrono::milliseconds media_timeout{90'000};
  std::size_t max_json_request_bytes = kMaxJsonRequestBytes;
  std::size_t max_json_answer_bytes = kMaxJsonAnswerBytes;
  std::size_t max_original_bytes = kMaxOriginalBytes;
  std::size_t max_snapshot_entities = kMaxSnapshotEntities;
  std::size_t max_uploaded_command_bytes = kMaxUploadedCommandBytes;
  std::size_t upload_chunk_bytes = kUploadChunkBytes;
  std::size_t page_framing_bytes = kPageFramingBytes;
  // PEM certificates trusted instead of the system's store; only tests set it.
  std::string test_trust_pem;

  // The longest snapshot or feed page read. A page brings back the
  // operations this client sends, and one of those may be as long as the
  // resumable upload allows, so a page is allowed that much and its framing.
  std::size_t max_page_answer_bytes() const;
};

// An answer as the HTTP layer gave it.
struct Answer {
  long status = 0;
  std::string body;
};

class Api {
 public:
  // Validates the address (https, or http to 127.0.0.1 / [::1] / localhost;
  // no user, password, query or fragment; path exactly "/"). Failures:
  // InvalidServer, Unavailable.
  static SyncResult<Api> create(std::string_view address, std::string token,
                                ApiSettings settings = {});
  // create() with an empty credential, then: a trimmed text beginning
  // "pair1." is a pairing code traded for the credential by one POST
  // "v1/devices/pair"; any other text is the credential itself.
  static SyncResult<Api> connect(std::string_view address, std::string_view entered,
                                 ApiSettings settings = {});

  // The validated address in its stored form, with its trailing "/".
  std::string origin() const;
  const std::string& token() const { return token_; }

  // GET "v1/library".
  SyncResult<Identity> request();
  // POST "v1/devices/pair" without credential.
  SyncResult<PairResult> pair(std::string_view code);

  // All pages of "v1/sync/workspace" for epoch `sync_epoch`, merged.
  SyncResult<FullSnapshot> snapshot_page_sequence(std::int64_t sync_epoch);
  // snapshot_page_sequence, tried again (twice at most) while it fails with
  // SnapshotRequired.
  SyncResult<FullSnapshot> snapshot(std::int64_t sync_epoch);

  // Sends one operation: as a command request when its commands body fits in
  // the JSON request limit, else by resumable upload. The result is the
  // server's receipt for it, a JSON null when the answer held none; the
  // caller checks the receipt.
  SyncResult<json::Value> push_operation(const Operation& operation, std::int64_t sync_epoch);
  // POST "v1/sync/commands" with one command record; the first element of
  // the answer's "results", or null.
  SyncResult<json::Value> push_command(const json::Value& record, std::int64_t sync_epoch);
  // The resumable upload of one serialized command record: start (or
  // resume), the chunks the server lacks, commit. The receipt, or null.
  SyncResult<json::Value> upload_command(std::string_view op_id, std::string_view record_text,
                                         std::int64_t sync_epoch, std::int64_t client_seq);
  // The single requests of that upload, each checked by check_upload.
  SyncResult<UploadProgress> start_upload(std::string_view op_id, const UploadDescriptor& descriptor);
  SyncResult<void> upload_chunk(std::string_view op_id, std::uint64_t chunk, std::int64_t sync_epoch,
                                std::span<const std::uint8_t> bytes);
  SyncResult<json::Value> commit_upload(std::string_view op_id, const UploadDescriptor& descriptor);

  // GET "v1/sync/changes" after server sequence number `after`.
  SyncResult<Feed> changes(std::int64_t sync_epoch, std::int64_t after);

  // "v1/media/<hash>" resolved against the address; Original for a text
  // that is no media hash.
  SyncResult<std::string> media_url(std::string_view hash) const;
  // Makes sure the server holds the original: HEAD, then PUT of the local
  // bytes when it answers 404.
  SyncResult<void> upload_original(const MediaStore& media, std::string_view hash);
  // True when the media library holds the original afterwards (it had it, or
  // it was downloaded, verified and stored); false when the server lacks it.
  SyncResult<bool> pull_original(const MediaStore& media, std::string_view hash);

  // The outcome mapping of the resumable upload's requests.
  SyncResult<Answer> check_upload(Answer answer, long expected_status, bool first_request) const;
  // Reads a 200 answer as one JSON value within the answer limit.
  SyncResult<json::Value> decode(const Answer& answer) const;

 private:
  struct Call;

  Api(url::Url url, std::string token, ApiSettings settings);
  // Sends one request; transport failures are Unavailable, an answer over
  // the call's limit is its oversize error.
  SyncResult<Answer> exchange(Call call) const;
  // A JSON request whose success is 200, mapped by the status table.
  SyncResult<Answer> json_request(Call call) const;
  // A request of a resumable upload, mapped by check_upload.
  SyncResult<Answer> upload_request(Call call, long expected_status, bool first_request) const;
  SyncResult<Answer> media_request(Call call, std::string_view hash) const;
  SyncResult<Snapshot> snapshot_page(const std::optional<Snapshot>& previous) const;

  url::Url url_;
  std::string token_;
  ApiSettings settings_;
};

}  // namespace mivora::sync
