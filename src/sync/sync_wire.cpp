/*
 * Decodes the sync server's JSON answers into the records declared in sync_wire.h and writes the
 * request bodies the client sends. Each public decoder parses the body with decode_value and
 * requires an object via parse_object. It then reads members through member and the as_* helpers,
 * which turn an absent key or a wrongly typed value into an empty result. Any empty required field
 * becomes UnexpectedResponse. A feed page decodes each element with decode_event, and the first
 * bad event fails the whole page. UUID fields pass through uuid_digits and canonical_uuid, so a
 * decoded Identity holds 36-character lowercase hyphenated ids.
 */
#include "sync/sync_wire.h"

#include <cstdint>
#include <limits>
#include <utility>

#include <mivora/json.h>

namespace mivora::sync::wire {

namespace {

using Kind = SyncError::Kind;

// Every decoding failure in this file maps to this single kind, so a caller cannot tell a syntax
// error from a missing or mistyped field.
SyncError invalid() { return SyncError::of(Kind::UnexpectedResponse); }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Only A-F are folded and other characters come back unchanged; that suffices because the loop
// below checks is_hex before calling this.
char lower(char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; }

// The 32 hexadecimal digits of a UUID written with or without its hyphens,
// braced, or as a URN, as UUID readers commonly accept them.
std::optional<std::string> uuid_digits(std::string_view text) {
  constexpr std::string_view kUrn = "urn:uuid:";
  // A URN is the 9-character prefix plus the 36-character hyphenated form, hence the size 45; the
  // prefix match is case-sensitive.
  if (text.size() == 45 && text.substr(0, kUrn.size()) == kUrn) text.remove_prefix(kUrn.size());
  // Braces are stripped only when 36 characters remain inside, so a braced 32-digit form (34
  // characters) reaches the size checks below and is rejected.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  std::string digits;
  if (text.size() == 36) {
    for (std::size_t index = 0; index < text.size(); ++index) {
      // Hyphens must sit exactly at offsets 8, 13, 18 and 23 and nowhere else; a digit in one of
      // those places or a hyphen anywhere else rejects the text.
      bool hyphen_place = index == 8 || index == 13 || index == 18 || index == 23;
      if (hyphen_place != (text[index] == '-')) return std::nullopt;
      if (!hyphen_place) digits += text[index];
    }
  } else if (text.size() == 32) {
    // The bare 32-character form is copied whole and validated by the loop below.
    digits = text;
  } else {
    return std::nullopt;
  }
  // Validation and lowercasing share one pass: "ABCDEF…" becomes "abcdef…", while a single 'g'
  // anywhere rejects the whole text.
  for (char& c : digits) {
    if (!is_hex(c)) return std::nullopt;
    c = lower(c);
  }
  return digits;
}

// The returned pointer aims into `object` and is valid only while it lives; nullptr for an absent
// key lets the as_* helpers treat absence like a wrong type.
const json::Value* member(const json::Value& object, const char* key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::int64_t> as_integer(const json::Value* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) {
    auto number = value->get<std::uint64_t>();
    // Values above INT64_MAX, such as 9223372036854775808, are rejected instead of wrapping to a
    // negative number.
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  // Floating-point numbers are neither kind and end up here, so 1.0 is not accepted as an integer.
  return std::nullopt;
}

std::optional<std::uint64_t> as_unsigned(const json::Value* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    auto number = value->get<std::int64_t>();
    // A negative value such as -1 is rejected rather than cast to 18446744073709551615.
    if (number < 0) return std::nullopt;
    return static_cast<std::uint64_t>(number);
  }
  return std::nullopt;
}

const std::string* as_text(const json::Value* value) {
  // The pointer aliases the string stored inside `value`; callers copy it before the parsed
  // document is destroyed.
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

std::optional<bool> as_bool(const json::Value* value) {
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<std::string> as_uuid(const json::Value* value) {
  const std::string* text = as_text(value);
  return text ? canonical_uuid(*text) : std::nullopt;
}

SyncResult<json::Value> parse_object(std::string_view body) {
  auto parsed = decode_value(body);
  if (!parsed) return parsed;
  // Arrays, strings and bare numbers are rejected here, before any member lookup runs on them.
  if (!parsed.value().is_object()) return err(invalid());
  return parsed;
}

SyncResult<Event> decode_event(const json::Value& value) {
  if (!value.is_object()) return err(invalid());
  Event event;
  auto server_seq = as_integer(member(value, "server_seq"));
  if (!server_seq) return err(invalid());
  event.server_seq = *server_seq;
  // An absent and a null workspace both leave event.workspace empty; any other value must decode
  // as a change list, or the event fails.
  if (const json::Value* workspace = member(value, "workspace"); workspace && !workspace->is_null()) {
    auto changes = changes_from_json(*workspace);
    if (!changes) return err(invalid());
    event.workspace = std::move(changes).value();
  }
  // An absent marker keeps the default false, but a present non-boolean, including null, fails the
  // event.
  if (const json::Value* marker = member(value, "workspace_snapshot")) {
    auto flag = as_bool(marker);
    if (!flag) return err(invalid());
    event.workspace_snapshot = *flag;
  }
  return ok(std::move(event));
}

}  // namespace

std::optional<std::string> canonical_uuid(std::string_view text) {
  auto digits = uuid_digits(text);
  if (!digits) return std::nullopt;
  std::string hyphenated;
  hyphenated.reserve(36);
  for (std::size_t index = 0; index < digits->size(); ++index) {
    // A hyphen goes before digits 8, 12, 16 and 20 of the 32, rebuilding the 8-4-4-4-12 groups.
    if (index == 8 || index == 12 || index == 16 || index == 20) hyphenated += '-';
    hyphenated += (*digits)[index];
  }
  return hyphenated;
}

SyncResult<json::Value> decode_value(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed) return err(invalid());
  return ok(std::move(parsed).value());
}

SyncResult<Identity> decode_identity(std::string_view body) {
  auto parsed = parse_object(body);
  if (!parsed) return err(parsed.error());
  const json::Value& object = parsed.value();
  auto id = as_uuid(member(object, "id"));
  const std::string* title = as_text(member(object, "title"));
  auto device_id = as_uuid(member(object, "device_id"));
  auto sync_epoch = as_integer(member(object, "sync_epoch"));
  auto last_client_seq = as_integer(member(object, "last_client_seq"));
  // All five fields are read before one combined check, so a single missing or mistyped field
  // fails the whole identity.
  if (!id || !title || !device_id || !sync_epoch || !last_client_seq) return err(invalid());
  return ok(Identity{*id, *title, *device_id, *sync_epoch, *last_client_seq});
}

SyncResult<PairResult> decode_pair_result(std::string_view body) {
  auto parsed = parse_object(body);
  if (!parsed) return err(parsed.error());
  const std::string* token = as_text(member(parsed.value(), "token"));
  if (!token) return err(invalid());
  return ok(PairResult{*token});
}

SyncResult<Snapshot> decode_snapshot(std::string_view body) {
  auto parsed = parse_object(body);
  if (!parsed) return err(parsed.error());
  // Non-const so the entities object can be moved out below instead of copied.
  json::Value& object = parsed.value();
  auto sync_epoch = as_integer(member(object, "sync_epoch"));
  auto server_seq = as_integer(member(object, "server_seq"));
  auto entities = object.find("entities");
  if (!sync_epoch || !server_seq || entities == object.end() || !entities->is_object()) return err(invalid());
  Snapshot page;
  page.sync_epoch = *sync_epoch;
  page.server_seq = *server_seq;
  // A null next_after counts as absent and marks the last page; a non-string value such as a
  // number fails the page.
  if (const json::Value* next = member(object, "next_after"); next && !next->is_null()) {
    const std::string* token = as_text(next);
    if (!token) return err(invalid());
    page.next_after = *token;
  }
  // Moves the entities out of the parsed value, which is discarded when this function returns.
  page.entities = std::move(entities->get_ref<EntityMap&>());
  return ok(std::move(page));
}

SyncResult<Feed> decode_feed(std::string_view body) {
  auto parsed = parse_object(body);
  if (!parsed) return err(parsed.error());
  const json::Value& object = parsed.value();
  auto sync_epoch = as_integer(member(object, "sync_epoch"));
  // Unlike a snapshot page, the feed's next_after is a required integer cursor, not an optional
  // string.
  auto next_after = as_integer(member(object, "next_after"));
  auto more = as_bool(member(object, "more"));
  const json::Value* changes = member(object, "changes");
  if (!sync_epoch || !next_after || !more || !changes || !changes->is_array()) return err(invalid());
  Feed feed{*sync_epoch, *next_after, *more, {}};
  feed.changes.reserve(changes->size());
  for (const json::Value& element : *changes) {
    auto event = decode_event(element);
    if (!event) return err(event.error());
    feed.changes.push_back(std::move(event).value());
  }
  return ok(std::move(feed));
}

SyncResult<UploadProgress> decode_upload_progress(std::string_view body) {
  auto parsed = parse_object(body);
  if (!parsed) return err(parsed.error());
  json::Value& object = parsed.value();
  auto received = as_unsigned(member(object, "received"));
  if (!received) return err(invalid());
  UploadProgress progress{*received, std::nullopt};
  // An absent receipt and a null receipt both leave the optional empty; any other value is moved
  // in unchecked.
  if (auto receipt = object.find("receipt"); receipt != object.end() && !receipt->is_null()) {
    progress.receipt = std::move(*receipt);
  }
  return ok(std::move(progress));
}

std::string pairing_body(std::string_view code) {
  return json::serialize(json::Value::object({{"code", std::string(code)}}));
}

json::Value command_record(const Operation& operation) {
  json::Value command = json::Value::object();
  command["changes"] = changes_to_json(operation.changes);
  command["type"] = "workspace_commit";
  json::Value record = json::Value::object();
  record["client_seq"] = operation.client_seq;
  record["command"] = std::move(command);
  record["op_id"] = operation.op_id;
  return record;
}

std::string commands_body(const std::vector<json::Value>& records, std::int64_t sync_epoch) {
  json::Value body = json::Value::object();
  body["commands"] = json::Value::array();
  // Each record is copied into the body; an empty vector still writes an empty "commands" array.
  for (const json::Value& record : records) body["commands"].push_back(record);
  body["sync_epoch"] = sync_epoch;
  return json::serialize(body);
}

std::string upload_descriptor(const UploadDescriptor& descriptor) {
  // Built by hand so the keys appear in exactly the order the header promises; only sha256 goes
  // through the serializer, so it is quoted and escaped.
  return "{\"sync_epoch\":" + std::to_string(descriptor.sync_epoch) +
         ",\"client_seq\":" + std::to_string(descriptor.client_seq) +
         ",\"bytes\":" + std::to_string(descriptor.bytes) +
         ",\"sha256\":" + json::serialize(json::Value(descriptor.sha256)) + "}";
}

}  // namespace mivora::sync::wire
