/*
 * Talks to the sync server over HTTP. An Api holds the server's base URL, a bearer token and size
 * and time limits; every request goes through exchange, which resolves a path against the base,
 * sends without redirects or proxy and caps the answer size. JSON calls pass through json_request,
 * which sets the JSON type and timeout and maps any status but 200 to an error kind; uploads and
 * media read statuses with their own tables. Snapshots are merged page by page, commands go inline
 * when they fit one request and otherwise are uploaded in chunks and committed, and media
 * originals are probed with HEAD before being sent.
 */
#include "sync/sync_api.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include <mivora/graph.h>
#include <mivora/json.h>
#include <mivora/media.h>

#include "media/media.h"
#include "platform/http_client.h"

namespace mivora::sync {

namespace {

namespace http = platform::http;
using Kind = SyncError::Kind;

// Whole header lines, pushed as they are into the request's headers.
constexpr std::string_view kJsonType = "content-type: application/json";
constexpr std::string_view kBytesType = "content-type: application/octet-stream";
// The 409 code that marks an interrupted upload, which is retried, as opposed to other conflicts,
// which require a snapshot.
constexpr std::string_view kUploadIncomplete = "upload_incomplete";
// The only hosts allowed plain http; compared with host_text(), so the IPv6 form carries its
// brackets.
constexpr std::string_view kLoopbackV4 = "127.0.0.1";
constexpr std::string_view kLoopbackV6 = "[::1]";

SyncError error_of(Kind kind) { return SyncError::of(kind); }

// Unicode White_Space, the code points an address may be padded with.
bool is_white_space(char32_t point) {
  // 0x09 to 0x0D covers tab, line feed, vertical tab, form feed and carriage return; the set is
  // the same as text_scan::is_white_space.
  return (point >= 0x09 && point <= 0x0D) || point == 0x20 || point == 0x85 || point == 0xA0 ||
         point == 0x1680 || (point >= 0x2000 && point <= 0x200A) || point == 0x2028 || point == 0x2029 ||
         point == 0x202F || point == 0x205F || point == 0x3000;
}

// The code point that starts at `text[at]` and its length in bytes, for the
// few multi-byte white spaces; anything else counts as one non-space byte.
std::pair<char32_t, std::size_t> point_at(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
  unsigned char lead = byte(at);
  // Only one- to three-byte forms are decoded, enough for every listed white space; for example E3
  // 80 80 gives (3 << 12) | 0 | 0 = 0x3000.
  if (lead < 0x80) return {lead, 1};
  // The index check makes sure the continuation bytes exist before reading them.
  if ((lead & 0xE0) == 0xC0 && at + 1 < text.size()) {
    return {static_cast<char32_t>(((lead & 0x1F) << 6) | (byte(at + 1) & 0x3F)), 2};
  }
  if ((lead & 0xF0) == 0xE0 && at + 2 < text.size()) {
    return {static_cast<char32_t>(((lead & 0x0F) << 12) | ((byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F)),
            3};
  }
  // Four-byte and truncated sequences come back as U+FFFD of length one, which is not white space,
  // so trimming stops there.
  return {0xFFFD, 1};
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    auto [point, length] = point_at(text, 0);
    if (!is_white_space(point)) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // Step back to the start of the last code point.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto [point, length] = point_at(text, start);
    // When the last code point was read as shorter than its real length (a four-byte or malformed
    // sequence), start + length falls short of the end and trimming stops.
    if (start + length != text.size() || !is_white_space(point)) break;
    text.remove_suffix(length);
  }
  return text;
}

// The address must name a host, use https (or http on a loopback literal), carry no credentials,
// query or fragment, and have the bare root path; an address with a path such as /api is refused,
// so every relative call path resolves directly under the root.
bool address_acceptable(const url::Url& address) {
  if (!address.host) return false;
  std::string host = address.host_text();
  bool loopback = host == kLoopbackV4 || host == kLoopbackV6;
  if (!(address.scheme == "https" || (address.scheme == "http" && loopback))) return false;
  if (!address.username.empty() || !address.password.empty()) return false;
  if (address.query || address.fragment) return false;
  return !address.opaque_path && address.path.size() == 1 && address.path.front().empty();
}

// application/x-www-form-urlencoded, as a URL's query pairs are written.
std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // Letters, digits and * - . _ pass unchanged, a space becomes '+', and every other byte
    // becomes %XX in upper-case hex; for example "a/b c" becomes "a%2Fb+c".
    bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                 c == '*' || c == '-' || c == '.' || c == '_';
    if (plain) {
      encoded += c;
    } else if (c == ' ') {
      encoded += '+';
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

std::string answer_text(std::vector<unsigned char>&& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The outcome of a JSON request whose success status is 200.
SyncError status_error(long status) {
  // 408, 429 and 5xx are reported as Unavailable; 409 asks for a new snapshot; any other status,
  // including an unfollowed redirect, is UnexpectedResponse.
  if (status == 401 || status == 403) return error_of(Kind::Unauthorized);
  if (status == 408 || status == 429 || (status >= 500 && status <= 599)) return error_of(Kind::Unavailable);
  if (status == 409) return error_of(Kind::SnapshotRequired);
  if (status == 413) return error_of(Kind::TooLarge);
  return error_of(Kind::UnexpectedResponse);
}

// "next_after" tokens must grow from page to page by their UTF-8 bytes, so
// a server cannot send the client round in circles.
bool sorts_after(const std::string& next, const std::string& previous) {
  // Compares as unsigned bytes so the order is UTF-8 byte order; this is previous < next, so a
  // repeated token is refused as well as a smaller one.
  return std::lexicographical_compare(previous.begin(), previous.end(), next.begin(), next.end(),
                                      [](char a, char b) {
                                        return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
                                      });
}

// Null unless the answer is an object whose "results" is a non-empty array; then the first
// element.
json::Value first_result(const json::Value& answer) {
  if (!answer.is_object()) return nullptr;
  auto results = answer.find("results");
  if (results == answer.end() || !results->is_array() || results->empty()) return nullptr;
  return results->front();
}

}  // namespace

std::size_t ApiSettings::max_page_answer_bytes() const {
  // A page must be able to hold one uploaded command plus its framing; for example, with 1000 and
  // 50 bytes against a JSON limit of 500, the page limit is 1050.
  std::size_t operation_page = max_uploaded_command_bytes + page_framing_bytes;
  return std::max(max_json_answer_bytes, operation_page);
}

// One request as exchange sends it; callers fill what they need, and json_request, upload_request
// or media_request supply the defaults.
struct Api::Call {
  http::Method method = http::Method::Get;
  std::string path;
  std::string body;
  std::string_view content_type;
  // Whether the credential goes along even when it is empty.
  bool always_credential = false;
  std::chrono::milliseconds timeout{0};
  // Zero: the JSON answer limit.
  std::size_t max_answer_bytes = 0;
  // What an answer longer than max_answer_bytes is.
  Kind oversize = Kind::UnexpectedResponse;
};

Api::Api(url::Url url, std::string token, ApiSettings settings)
    : url_(std::move(url)), token_(std::move(token)), settings_(std::move(settings)) {}

SyncResult<Api> Api::create(std::string_view address, std::string token, ApiSettings settings) {
  auto parsed = url::parse(trim_white_space(address));
  if (!parsed) return err(error_of(Kind::InvalidServer));
  if (parsed->scheme == "http" && parsed->host && parsed->host_text() == "localhost") {
    auto loopback = url::parse_host(kLoopbackV4, true);
    if (!loopback) return err(error_of(Kind::InvalidServer));
    parsed->host = *loopback;
  }
  if (!address_acceptable(*parsed)) return err(error_of(Kind::InvalidServer));
  return ok(Api(std::move(*parsed), std::move(token), std::move(settings)));
}

SyncResult<Api> Api::connect(std::string_view address, std::string_view entered, ApiSettings settings) {
  // The address is checked first with an empty token, so the pairing request below goes out
  // without an authorization header.
  auto created = create(address, std::string(), std::move(settings));
  if (!created) return created;
  Api api = std::move(created).value();
  std::string_view text = trim_white_space(entered);
  // Text that starts with the pairing prefix is traded for a token through pair; any other trimmed
  // text is taken as the token itself.
  if (text.size() >= kPairingPrefix.size() && text.substr(0, kPairingPrefix.size()) == kPairingPrefix) {
    auto paired = api.pair(text);
    if (!paired) return err(paired.error());
    api.token_ = std::move(paired.value().token);
  } else {
    api.token_ = std::string(text);
  }
  return ok(std::move(api));
}

std::string Api::origin() const { return url_.serialize(); }

SyncResult<Answer> Api::json_request(Call call) const {
  // An empty body skips the size limit and gets no content type; any non-empty body is labelled
  // JSON.
  if (!call.body.empty() && call.body.size() > settings_.max_json_request_bytes) {
    return err(error_of(Kind::TooLarge));
  }
  if (!call.body.empty()) call.content_type = kJsonType;
  call.timeout = settings_.request_timeout;
  if (call.max_answer_bytes == 0) call.max_answer_bytes = settings_.max_json_answer_bytes;
  auto answer = exchange(std::move(call));
  if (!answer) return answer;
  if (answer.value().status != 200) return err(status_error(answer.value().status));
  return answer;
}

SyncResult<Answer> Api::exchange(Call call) const {
  // Relative paths such as "v1/library" resolve under the root base to "/v1/library"; the full
  // URLs from media_url parse as they are.
  auto resolved = url::parse(call.path, &url_);
  if (!resolved) return err(error_of(Kind::UnexpectedResponse));
  http::Request request;
  request.url = resolved->serialize();
  request.method = call.method;
  request.body = std::move(call.body);
  // With redirects off, a 3xx comes back as its own status, which the callers' status tables treat
  // as unexpected.
  request.follow_redirects = false;
  request.allow_loopback_http = true;
  request.proxy = http::ProxyMode::None;
  request.connect_timeout = settings_.connect_timeout;
  request.total_timeout = call.timeout;
  request.stall_timeout = call.timeout;
  request.max_body_bytes = call.max_answer_bytes;
  request.test_trust_pem = settings_.test_trust_pem;
  // The header is sent when there is a token, or on upload and media calls even with an empty one,
  // giving "Bearer " with nothing after it.
  if (!token_.empty() || call.always_credential) request.headers.push_back("authorization: Bearer " + token_);
  if (!call.content_type.empty()) request.headers.emplace_back(call.content_type);
  auto response = http::send(request);
  if (!response) {
    // An answer over max_body_bytes becomes the call's oversize kind; every other transport
    // failure is Unavailable.
    return err(error_of(response.error().kind == http::ErrorKind::TooLarge ? call.oversize : Kind::Unavailable));
  }
  return ok(Answer{response.value().status, answer_text(std::move(response.value().body))});
}

SyncResult<json::Value> Api::decode(const Answer& answer) const {
  // Refuses bodies over the JSON limit even when the call allowed a larger answer.
  if (answer.body.size() > settings_.max_json_answer_bytes) return err(error_of(Kind::UnexpectedResponse));
  return wire::decode_value(answer.body);
}

SyncResult<PairResult> Api::pair(std::string_view code) {
  Call call;
  call.method = http::Method::Post;
  call.path = "v1/devices/pair";
  call.body = wire::pairing_body(code);
  auto answer = json_request(std::move(call));
  if (!answer) return err(answer.error());
  return wire::decode_pair_result(answer.value().body);
}

SyncResult<Identity> Api::request() {
  Call call;
  call.path = "v1/library";
  auto answer = json_request(std::move(call));
  if (!answer) return err(answer.error());
  return wire::decode_identity(answer.value().body);
}

SyncResult<Snapshot> Api::snapshot_page(const std::optional<Snapshot>& previous) const {
  Call call;
  call.path = "v1/sync/workspace";
  if (previous) {
    // Later pages pass the previous page's token and its server_seq; next_after is always set
    // here, since only pages that had one become `previous`.
    call.path += "?after=" + form_encode(*previous->next_after) + "&at=" + std::to_string(previous->server_seq);
  }
  call.max_answer_bytes = settings_.max_page_answer_bytes();
  auto answer = json_request(std::move(call));
  if (!answer) return err(answer.error());
  return wire::decode_snapshot(answer.value().body);
}

SyncResult<FullSnapshot> Api::snapshot_page_sequence(std::int64_t sync_epoch) {
  FullSnapshot whole;
  std::size_t counted = 0;
  std::optional<Snapshot> previous;
  // Every page but the last holds an entity when the server pages in good
  // faith; a longer run of pages (empty ones under ever-growing tokens)
  // would hold the sync lock for as long as the server cares to go on.
  std::size_t pages_left = settings_.max_snapshot_entities + 1;
  for (;; --pages_left) {
    if (pages_left == 0) return err(error_of(Kind::UnexpectedResponse));
    auto page = snapshot_page(previous);
    if (!page) return err(page.error());
    Snapshot& current = page.value();
    if (current.sync_epoch != sync_epoch || current.server_seq < 0 ||
        current.entities.size() > settings_.max_snapshot_entities - counted) {
      return err(error_of(Kind::SnapshotRequired));
    }
    counted += current.entities.size();
    // A later page's entity replaces an earlier one with the same key.
    for (auto& [key, value] : current.entities) whole.entities.insert_or_assign(key, std::move(value));
    current.entities.clear();
    if (!current.next_after) {
      // The merged graph is checked only once, on the last page, and only when it is non-empty.
      if (!whole.entities.empty() && !valid_graph(whole.entities)) return err(error_of(Kind::UnexpectedResponse));
      whole.server_seq = current.server_seq;
      return ok(std::move(whole));
    }
    if (previous && !sorts_after(*current.next_after, *previous->next_after)) {
      return err(error_of(Kind::UnexpectedResponse));
    }
    previous = std::move(current);
  }
}

SyncResult<FullSnapshot> Api::snapshot(std::int64_t sync_epoch) {
  for (int attempt = 1;; ++attempt) {
    auto result = snapshot_page_sequence(sync_epoch);
    // Only SnapshotRequired restarts the sequence, up to kSnapshotAttempts in all; success and
    // every other error return at once.
    if (result || result.error().kind != Kind::SnapshotRequired || attempt == kSnapshotAttempts) return result;
  }
}

SyncResult<json::Value> Api::push_operation(const Operation& operation, std::int64_t sync_epoch) {
  json::Value record = wire::command_record(operation);
  std::string record_text = json::serialize(record);
  std::size_t empty_body = wire::commands_body({}, sync_epoch).size();
  // Inline only when the record plus the empty command envelope fits one JSON request. For
  // example, a limit of 1000, an envelope of 60 and a record of 950 leave 50 bytes, which is less
  // than 60, so the record is uploaded.
  if (record_text.size() <= settings_.max_json_request_bytes &&
      empty_body <= settings_.max_json_request_bytes - record_text.size()) {
    return push_command(record, sync_epoch);
  }
  return upload_command(operation.op_id, record_text, sync_epoch, operation.client_seq);
}

SyncResult<json::Value> Api::push_command(const json::Value& record, std::int64_t sync_epoch) {
  Call call;
  call.method = http::Method::Post;
  call.path = "v1/sync/commands";
  call.body = wire::commands_body({record}, sync_epoch);
  auto answer = json_request(std::move(call));
  if (!answer) return err(answer.error());
  auto value = wire::decode_value(answer.value().body);
  if (!value) return value;
  // The server's answer for this single command is the first element of "results", or null when
  // there is none.
  return ok(first_result(value.value()));
}

SyncResult<json::Value> Api::upload_command(std::string_view op_id, std::string_view record_text,
                                            std::int64_t sync_epoch, std::int64_t client_seq) {
  if (record_text.size() > settings_.max_uploaded_command_bytes) return err(error_of(Kind::TooLarge));
  // The op id becomes a path segment, so it must be a canonical UUID.
  if (!wire::canonical_uuid(op_id)) return err(error_of(Kind::UnexpectedResponse));
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(record_text.data()), record_text.size());
  UploadDescriptor descriptor{sync_epoch, client_seq, record_text.size(), media::digest(bytes)};
  auto started = start_upload(op_id, descriptor);
  if (!started) return err(started.error());
  // A receipt at start means the server already committed this command; it is returned without
  // sending chunks.
  if (started.value().receipt) return ok(std::move(*started.value().receipt));

  std::uint64_t received = started.value().received;
  std::uint64_t length = record_text.size();
  std::uint64_t chunk_bytes = settings_.upload_chunk_bytes;
  // Resumption is trusted only for whole chunks: received must not pass the length and, unless
  // everything arrived, must be a multiple of the chunk size.
  if (received > length || (received != length && received % chunk_bytes != 0)) {
    return err(error_of(Kind::UnexpectedResponse));
  }
  // With length 2500, chunk 1000 and received 1000, sending resumes at chunk 1 (bytes 1000 to
  // 1999), then chunk 2 (500 bytes). With received 2500, first is 3, the loop sends nothing and
  // the upload is committed.
  std::uint64_t first = received == length ? (length + chunk_bytes - 1) / chunk_bytes : received / chunk_bytes;
  for (std::uint64_t chunk = first; chunk * chunk_bytes < length; ++chunk) {
    std::uint64_t start = chunk * chunk_bytes;
    auto sent = upload_chunk(op_id, chunk, sync_epoch, bytes.subspan(start, std::min(chunk_bytes, length - start)));
    if (!sent) return err(sent.error());
  }
  return commit_upload(op_id, descriptor);
}

SyncResult<Answer> Api::upload_request(Call call, long expected_status, bool first_request) const {
  // Upload calls always carry the credential and the JSON answer cap, and read statuses through
  // check_upload rather than status_error.
  call.always_credential = true;
  call.max_answer_bytes = settings_.max_json_answer_bytes;
  auto answer = exchange(std::move(call));
  if (!answer) return answer;
  return check_upload(std::move(answer).value(), expected_status, first_request);
}

SyncResult<UploadProgress> Api::start_upload(std::string_view op_id, const UploadDescriptor& descriptor) {
  auto id = wire::canonical_uuid(op_id);
  if (!id) return err(error_of(Kind::UnexpectedResponse));
  Call call;
  call.method = http::Method::Post;
  call.path = "v1/sync/uploads/" + *id;
  call.body = wire::upload_descriptor(descriptor);
  call.content_type = kJsonType;
  call.timeout = settings_.request_timeout;
  // A 200 is expected, and this is the first request, so a 404 means the server has no uploads at
  // all.
  auto answer = upload_request(std::move(call), 200, true);
  if (!answer) return err(answer.error());
  return wire::decode_upload_progress(answer.value().body);
}

SyncResult<void> Api::upload_chunk(std::string_view op_id, std::uint64_t chunk, std::int64_t sync_epoch,
                                   std::span<const std::uint8_t> bytes) {
  auto id = wire::canonical_uuid(op_id);
  if (!id) return err(error_of(Kind::UnexpectedResponse));
  Call call;
  call.method = http::Method::Put;
  call.path = "v1/sync/uploads/" + *id + "/chunks/" + std::to_string(chunk) +
              "?sync_epoch=" + std::to_string(sync_epoch);
  call.body.assign(bytes.begin(), bytes.end());
  call.content_type = kBytesType;
  call.timeout = settings_.chunk_timeout;
  // Raw bytes under the chunk timeout; the server answers 204 with no body.
  auto answer = upload_request(std::move(call), 204, false);
  if (!answer) return err(answer.error());
  return ok();
}

SyncResult<json::Value> Api::commit_upload(std::string_view op_id, const UploadDescriptor& descriptor) {
  auto id = wire::canonical_uuid(op_id);
  if (!id) return err(error_of(Kind::UnexpectedResponse));
  Call call;
  call.method = http::Method::Post;
  call.path = "v1/sync/uploads/" + *id + "/commit";
  call.body = wire::upload_descriptor(descriptor);
  call.content_type = kJsonType;
  call.timeout = settings_.commit_timeout;
  // The commit answer is the command's receipt, decoded under the JSON answer limit.
  auto answer = upload_request(std::move(call), 200, false);
  if (!answer) return err(answer.error());
  return decode(answer.value());
}

SyncResult<Answer> Api::check_upload(Answer answer, long expected_status, bool first_request) const {
  long status = answer.status;
  if (status == expected_status) return ok(std::move(answer));
  if (status == 401 || status == 403) return err(error_of(Kind::Unauthorized));
  // A 404 on the first request means uploads are unsupported; on later requests it means the
  // upload is gone, which is reported as Unavailable so it can be retried.
  if (status == 404 && first_request) return err(error_of(Kind::UploadUnsupported));
  if (status == 404 || status == 408 || status == 429 || (status >= 500 && status <= 599)) {
    return err(error_of(Kind::Unavailable));
  }
  // A 409 whose body has code "upload_incomplete" is retried as Unavailable; any other 409
  // requires a snapshot, and an undecodable body returns its decoding error.
  if (status == 409) {
    auto value = decode(answer);
    if (!value) return err(value.error());
    auto code = value.value().is_object() ? value.value().find("code") : value.value().end();
    bool incomplete = code != value.value().end() && code->is_string() &&
                      code->get_ref<const std::string&>() == kUploadIncomplete;
    return err(error_of(incomplete ? Kind::Unavailable : Kind::SnapshotRequired));
  }
  if (status == 413) return err(error_of(Kind::TooLarge));
  return err(error_of(Kind::UnexpectedResponse));
}

SyncResult<Feed> Api::changes(std::int64_t sync_epoch, std::int64_t after) {
  Call call;
  // Asks for the feed after the given sequence, with snapshot markers, under the larger page
  // answer limit.
  call.path = "v1/sync/changes?sync_epoch=" + std::to_string(sync_epoch) + "&after=" + std::to_string(after) +
              "&snapshot_markers=true";
  call.max_answer_bytes = settings_.max_page_answer_bytes();
  auto answer = json_request(std::move(call));
  if (!answer) return err(answer.error());
  return wire::decode_feed(answer.value().body);
}

SyncResult<std::string> Api::media_url(std::string_view hash) const {
  // The hash is checked with media::valid_hash before it becomes a path segment; either failure is
  // reported as Original.
  if (!media::valid_hash(hash)) return err(error_of(Kind::Original));
  auto resolved = url::parse("v1/media/" + std::string(hash), &url_);
  if (!resolved) return err(error_of(Kind::Original));
  return ok(resolved->serialize());
}

SyncResult<Answer> Api::media_request(Call call, std::string_view hash) const {
  auto address = media_url(hash);
  if (!address) return err(address.error());
  call.path = std::move(address).value();
  if (call.method == http::Method::Put) call.content_type = kBytesType;
  call.always_credential = true;
  // An answer over the call's limit counts as an Original failure, not UnexpectedResponse.
  call.oversize = Kind::Original;
  return exchange(std::move(call));
}

SyncResult<void> Api::upload_original(const MediaStore& media, std::string_view hash) {
  Call head;
  head.method = http::Method::Head;
  head.timeout = settings_.request_timeout;
  auto held = media_request(std::move(head), hash);
  if (!held) return err(held.error());
  long status = held.value().status;
  // The HEAD decides: 200 means the server already has the file, 404 means it must be sent, and
  // anything else fails the upload.
  if (status == 200) return ok();
  if (status == 401 || status == 403) return err(error_of(Kind::Unauthorized));
  if (status != 404) return err(error_of(Kind::Original));
  auto bytes = media.bytes(hash);
  if (!bytes) return err(error_of(Kind::Original));
  Call put;
  put.method = http::Method::Put;
  put.body.assign(bytes.value().begin(), bytes.value().end());
  bytes.value() = {};
  put.timeout = settings_.media_timeout;
  auto stored = media_request(std::move(put), hash);
  if (!stored) return err(stored.error());
  // The PUT is counted as stored only on 204.
  if (stored.value().status != 204) return err(error_of(Kind::Original));
  return ok();
}

SyncResult<bool> Api::pull_original(const MediaStore& media, std::string_view hash) {
  // A file already held locally is reported as present without a request.
  if (media.has_file(hash)) return ok(true);
  Call get;
  get.timeout = settings_.media_timeout;
  get.max_answer_bytes = settings_.max_original_bytes;
  auto fetched = media_request(std::move(get), hash);
  if (!fetched) return err(fetched.error());
  long status = fetched.value().status;
  // A 404 is not an error: false tells the caller that the server has no copy either.
  if (status == 404) return ok(false);
  if (status == 401 || status == 403) return err(error_of(Kind::Unauthorized));
  if (status != 200) return err(error_of(Kind::Original));
  const std::string& body = fetched.value().body;
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
  // The bytes are kept only when their digest equals the requested hash and they fit the original
  // limit.
  if (body.size() > settings_.max_original_bytes || media::digest(bytes) != hash) {
    return err(error_of(Kind::Original));
  }
  if (!media.put_bytes(bytes)) return err(error_of(Kind::Original));
  return ok(true);
}

}  // namespace mivora::sync
