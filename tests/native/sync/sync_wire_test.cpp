/*
 * Checks the sync wire codec from both ends: the decoders for the library identity, upload
 * progress, snapshot pages and change feeds must accept exactly the listed shapes and refuse the
 * rest, and the request builders must produce byte-exact bodies. Each table-driven test feeds its
 * cases through one `wire::` function and compares success or failure, then chosen fields where a
 * case decodes. The identity test also requires every refusal it sees to be reported as
 * SyncError::Kind::UnexpectedResponse. UUID canonicalisation is checked directly and through the
 * identity decoder.
 */
#include "sync/sync_wire.h"

#include <gtest/gtest.h>

#include <mivora/json.h>

namespace mivora::sync {
namespace {

// Both identifiers are in the hyphenated lowercase form that canonical_uuid is expected to return,
// so decoded values can be compared with them as plain strings.
constexpr const char* kLibrary = "0f8e1c52-5b0a-4f43-9d0e-2a7e7d0c1b11";
constexpr const char* kDevice = "6a1d9c0e-3e6b-4c52-8a7f-91b0c2d3e4f5";

// Builds an identity body with every required key present, so a case changes only the sync_epoch
// token or appends `extra` just before the closing brace; for example, extra `,"title":"Other"`
// repeats the title key to make the duplicate-key case.
std::string identity_with(const std::string& epoch, const std::string& extra = "") {
  return std::string(R"({"id":")") + kLibrary + R"(","title":"Lab","device_id":")" + kDevice +
         R"(","sync_epoch":)" + epoch + R"(,"last_client_seq":4)" + extra + "}";
}

TEST(SyncWire, IdentityIsDecodedStrictly) {
  struct Case {
    const char* what;
    std::string body;
    bool valid;
  };
  // The integer bounds are those of a signed 64-bit value: 9223372036854775807 is 2^63−1 and is
  // accepted, while 2^63 must be refused rather than wrapped or clamped. "1.0" is refused even
  // though its value is whole, so the decoder goes by the token's form. A second JSON value, stray
  // characters or an array wrapper all fail, but trailing whitespace does not.
  const Case cases[] = {
      {"plain", identity_with("3"), true},
      {"blanks after the value", identity_with("3") + " \r\n\t", true},
      {"unknown keys are ignored", identity_with("3", R"(,"plan":{"seats":2})"), true},
      {"largest signed integer", identity_with("9223372036854775807"), true},
      {"smallest signed integer", identity_with("-9223372036854775808"), true},
      {"one past the signed range", identity_with("9223372036854775808"), false},
      {"fraction", identity_with("1.5"), false},
      {"integral fraction", identity_with("1.0"), false},
      {"exponent", identity_with("1e3"), false},
      {"text for an integer", identity_with(R"("3")"), false},
      {"duplicate key", identity_with("3", R"(,"title":"Other")"), false},
      {"a second value after it", identity_with("3") + " {}", false},
      {"trailing garbage", identity_with("3") + "x", false},
      {"missing key",
       std::string(R"({"id":")") + kLibrary + R"(","title":"Lab","device_id":")" + kDevice + R"(","sync_epoch":3})",
       false},
      {"id not a UUID", R"({"id":"library-1","title":"Lab","device_id":")" + std::string(kDevice) +
                            R"(","sync_epoch":3,"last_client_seq":4})",
       false},
      {"title null", std::string(R"({"id":")") + kLibrary + R"(","title":null,"device_id":")" + kDevice +
                         R"(","sync_epoch":3,"last_client_seq":4})",
       false},
      {"an array", "[" + identity_with("3") + "]", false},
      {"not JSON", "<html></html>", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    auto decoded = wire::decode_identity(c.body);
    EXPECT_EQ(decoded.ok(), c.valid) << c.what;
    // The error kind is checked only when decoding did fail; a case that wrongly succeeded has
    // already been reported by the expectation above.
    if (!c.valid && !decoded) {
      EXPECT_EQ(decoded.error().kind, SyncError::Kind::UnexpectedResponse) << c.what;
    }
  }
}

// Upper-case and unhyphenated UUID text in a body must come back in the same canonical form as
// kLibrary and kDevice.
TEST(SyncWire, IdentityKeepsItsUuidsHyphenatedInLowercase) {
  std::string body = R"({"id":"0F8E1C52-5B0A-4F43-9D0E-2A7E7D0C1B11","title":"Lab",)"
                     R"("device_id":"6a1d9c0e3e6b4c528a7f91b0c2d3e4f5","sync_epoch":3,"last_client_seq":0})";
  auto identity = wire::decode_identity(body);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity.value().id, kLibrary);
  EXPECT_EQ(identity.value().device_id, kDevice);
  EXPECT_EQ(identity.value().title, "Lab");
  EXPECT_EQ(identity.value().sync_epoch, 3);
}

TEST(SyncWire, UploadProgressTakesTheWholeUnsignedRange) {
  struct Case {
    std::string body;
    bool valid;
    std::uint64_t received;
    bool has_receipt;
  };
  // received spans the whole unsigned 64-bit range (18446744073709551615 is 2^64−1); 2^64, a
  // negative number and a decimal are refused, as is a body without received. receipt counts as
  // present only when it is an object, not when null or absent.
  const Case cases[] = {
      {R"({"received":18446744073709551615})", true, 18446744073709551615ull, false},
      {R"({"received":0,"receipt":null})", true, 0, false},
      {R"({"received":8,"receipt":{"status":"accepted"}})", true, 8, true},
      {R"({"received":18446744073709551616})", false, 0, false},
      {R"({"received":-1})", false, 0, false},
      {R"({"received":2.0})", false, 0, false},
      {R"({"receipt":{}})", false, 0, false},
  };
  for (const Case& c : cases) {
    auto progress = wire::decode_upload_progress(c.body);
    ASSERT_EQ(progress.ok(), c.valid) << c.body;
    if (!c.valid) continue;
    EXPECT_EQ(progress.value().received, c.received) << c.body;
    EXPECT_EQ(progress.value().receipt.has_value(), c.has_receipt) << c.body;
  }
}

TEST(SyncWire, SnapshotPagesAndFeedsRefuseWrongShapes) {
  struct Case {
    const char* what;
    std::string body;
    bool valid;
  };
  // A snapshot page may leave next_after out or set it to null, while a numeric next_after is
  // refused; entities must be present and an object.
  const Case snapshots[] = {
      {"last page without next_after", R"({"sync_epoch":1,"server_seq":0,"entities":{}})", true},
      {"null next_after", R"({"sync_epoch":1,"server_seq":0,"entities":{},"next_after":null})", true},
      {"numeric next_after", R"({"sync_epoch":1,"server_seq":0,"entities":{},"next_after":4})", false},
      {"entities as a list", R"({"sync_epoch":1,"server_seq":0,"entities":[]})", false},
      {"no entities", R"({"sync_epoch":1,"server_seq":0})", false},
  };
  for (const Case& c : snapshots) EXPECT_EQ(wire::decode_snapshot(c.body).ok(), c.valid) << c.what;

  // Every feed event needs server_seq; workspace may be absent, null or a list of changes with
  // key, before and after, while an object there is refused. workspace_snapshot is refused as a
  // number, and `more` must be present and boolean.
  const Case feeds[] = {
      {"empty page", R"({"sync_epoch":1,"next_after":9,"more":false,"changes":[]})", true},
      {"events of every form",
       R"({"sync_epoch":1,"next_after":9,"more":true,"changes":[{"server_seq":8},{"server_seq":9,"workspace":null,)"
       R"("workspace_snapshot":true},{"server_seq":10,"workspace":[{"key":"board/a","before":null,"after":{}}]}]})",
       true},
      {"more as text", R"({"sync_epoch":1,"next_after":9,"more":"no","changes":[]})", false},
      {"marker as a number",
       R"({"sync_epoch":1,"next_after":9,"more":false,"changes":[{"server_seq":9,"workspace_snapshot":1}]})", false},
      {"workspace not a list of changes",
       R"({"sync_epoch":1,"next_after":9,"more":false,"changes":[{"server_seq":9,"workspace":{}}]})", false},
      {"event without its number", R"({"sync_epoch":1,"next_after":9,"more":false,"changes":[{}]})", false},
      {"missing more", R"({"sync_epoch":1,"next_after":9,"changes":[]})", false},
  };
  for (const Case& c : feeds) EXPECT_EQ(wire::decode_feed(c.body).ok(), c.valid) << c.what;

  // Decodes the "events of every form" case again to check the fields: an event with neither field
  // has no workspace and no snapshot marker, the marker comes through as true, and a workspace
  // list keeps its first change's key.
  auto feed = wire::decode_feed(feeds[1].body);
  ASSERT_TRUE(feed);
  ASSERT_EQ(feed.value().changes.size(), 3u);
  EXPECT_FALSE(feed.value().changes[0].workspace);
  EXPECT_FALSE(feed.value().changes[0].workspace_snapshot);
  EXPECT_TRUE(feed.value().changes[1].workspace_snapshot);
  ASSERT_TRUE(feed.value().changes[2].workspace);
  EXPECT_EQ(feed.value().changes[2].workspace->front().key, "board/a");
}

TEST(SyncWire, RequestBodiesAreByteExact) {
  EXPECT_EQ(wire::pairing_body("pair1.xyz"), R"({"code":"pair1.xyz"})");

  // Client sequence 7, an op id, and two changes: board/b with no before state and board/a with no
  // after state, so both kinds of null show up in the output.
  Operation operation{7, "6a1d9c0e-3e6b-4c52-8a7f-91b0c2d3e4f5",
                      {{"board/b", std::nullopt, json::Value::object({{"boardTitle", "Notes"}})},
                       {"board/a", json::Value::object({{"boardTitle", "Old"}}), std::nullopt}}};
  json::Value record = wire::command_record(operation);
  // The expected text shows object keys written in sorted order at every level and each
  // std::nullopt side written as null.
  EXPECT_EQ(json::serialize(record),
            R"({"client_seq":7,"command":{"changes":[{"after":{"boardTitle":"Notes"},"before":null,"key":"board/b"},)"
            R"({"after":null,"before":{"boardTitle":"Old"},"key":"board/a"}],"type":"workspace_commit"},)"
            R"("op_id":"6a1d9c0e-3e6b-4c52-8a7f-91b0c2d3e4f5"})");
  // commands_body wraps records already built, in order, and an empty list still yields an empty
  // commands array rather than dropping the key.
  EXPECT_EQ(wire::commands_body({record}, 3), R"({"commands":[)" + json::serialize(record) + R"(],"sync_epoch":3})");
  EXPECT_EQ(wire::commands_body({}, 3), R"({"commands":[],"sync_epoch":3})");
  // Unlike the serialized record, the upload descriptor keeps its own key order: sync_epoch,
  // client_seq, bytes, sha256.
  EXPECT_EQ(wire::upload_descriptor({3, 7, 1048577, std::string(64, 'a')}),
            R"({"sync_epoch":3,"client_seq":7,"bytes":1048577,"sha256":")" + std::string(64, 'a') + R"("})");
}

TEST(SyncWire, UuidsAreCanonicalised) {
  struct Case {
    const char* text;
    const char* canonical;
  };
  // Accepted spellings are upper case, no hyphens, braces and a urn:uuid: prefix, all giving
  // kDevice; refused are text one hex digit short, hyphens in the wrong places, a non-hex digit
  // and empty text.
  const Case cases[] = {
      {"6A1D9C0E-3E6B-4C52-8A7F-91B0C2D3E4F5", kDevice},
      {"6a1d9c0e3e6b4c528a7f91b0c2d3e4f5", kDevice},
      {"{6a1d9c0e-3e6b-4c52-8a7f-91b0c2d3e4f5}", kDevice},
      {"urn:uuid:6a1d9c0e-3e6b-4c52-8a7f-91b0c2d3e4f5", kDevice},
      {"6a1d9c0e-3e6b-4c52-8a7f-91b0c2d3e4f", nullptr},
      {"6a1d9c0e-3e6b-4c528-a7f-91b0c2d3e4f5", nullptr},
      {"6a1d9c0e-3e6b-4c52-8a7f-91b0c2d3e4fg", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    auto canonical = wire::canonical_uuid(c.text);
    if (c.canonical) {
      EXPECT_EQ(canonical, std::optional<std::string>(c.canonical)) << c.text;
    } else {
      EXPECT_FALSE(canonical) << c.text;
    }
  }
}

}  // namespace
}  // namespace mivora::sync
