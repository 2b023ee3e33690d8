/*
 * Checks how the client moves originals, media files named by the digest of their bytes, against
 * an in-process HTTP sync server. Uploads ask with HEAD whether the server already holds a hash
 * before any PUT, each failure maps to one error kind, and downloads are checked against the
 * asked-for hash and the size limit before they are stored. The operation-level and
 * workspace-level helpers look up only references not yet confirmed in the store, and record every
 * confirmation there. Each test gets a fresh server, library, device token, in-memory store and
 * media folder from the fixture, and reads what the client sent from the server's request log.
 */
#include "sync/sync_originals.h"

#include <gtest/gtest.h>

#include <mivora/json.h>
#include <mivora/media.h>

#include "media/media.h"
#include "store/storage.h"
#include "sync_test_server.h"
#include "fixtures/temp_folder.h"

namespace mivora::sync {
namespace {

using testing::SyncFault;
using testing::SyncTestServer;
using Kind = SyncError::Kind;

// Plain text is a media type of its own, so short texts serve as originals.
std::string hash_of(const std::string& bytes) {
  // Gives the hash of bytes without storing them, for originals the local media library must not
  // hold.
  return media::digest(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Builds a video object with the given hash fields, such as mediaHash or posterHash, which the
// sending and reconciling helpers read as references.
json::Value material(std::initializer_list<std::pair<const char*, std::string>> hashes, const char* title = "Clip") {
  json::Value value = json::Value::object({{"kind", "video"}, {"title", title}});
  for (const auto& [field, hash] : hashes) value[field] = hash;
  return value;
}

class SyncOriginalsTest : public ::testing::Test {
 protected:
  // A constructor cannot use ASSERT, so failures are only recorded with EXPECT before value() is
  // reached.
  SyncOriginalsTest() {
    library_ = server_.create_library("Field notes");
    token_ = server_.add_device(library_);
    auto opened = Store::open(":memory:");
    EXPECT_TRUE(opened);
    store_ = std::move(opened).value();
    auto created = MediaStore::create(folder_ / "media");
    EXPECT_TRUE(created);
    media_ = std::move(created).value();
  }

  Api api(ApiSettings settings = {}) {
    auto created = Api::create(server_.address(), token_, std::move(settings));
    EXPECT_TRUE(created);
    return std::move(created).value();
  }

  // Stores the bytes in the local media library and returns their hash.
  std::string local(const std::string& bytes) {
    auto stored = media_->put_bytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(stored);
    return stored.value().hash;
  }

  std::vector<std::string> methods() {
    std::vector<std::string> seen;
    for (const auto& request : server_.log()) seen.push_back(request.method);
    return seen;
  }

  // Declared first, so the folder exists before media_ is created inside it and is removed only
  // after media_ is gone.
  test::TempFolder folder_;
  SyncTestServer server_;
  std::string library_;
  std::string token_;
  std::shared_ptr<Store> store_;
  std::shared_ptr<MediaStore> media_;
};

TEST_F(SyncOriginalsTest, UploadChecksTheServerFirst) {
  Api client = api();
  std::string held = local("already on the server");
  server_.put_original("already on the server");
  ASSERT_TRUE(client.upload_original(*media_, held));
  // A hash the server already holds costs one HEAD and no PUT.
  EXPECT_EQ(methods(), std::vector<std::string>{"HEAD"});

  server_.clear_log();
  std::string fresh = local("only here");
  ASSERT_TRUE(client.upload_original(*media_, fresh));
  EXPECT_EQ(methods(), (std::vector<std::string>{"HEAD", "PUT"}));
  EXPECT_TRUE(server_.holds_original(fresh));
  // The PUT goes to /v1/media/<hash> with the raw bytes as the body and the device token as a
  // bearer credential.
  auto put = server_.log()[1];
  EXPECT_EQ(put.path, "/v1/media/" + fresh);
  EXPECT_EQ(put.body, "only here");
  EXPECT_EQ(put.headers.at("content-type"), "application/octet-stream");
  EXPECT_EQ(put.headers.at("authorization"), "Bearer " + token_);
}

TEST_F(SyncOriginalsTest, UploadFailuresAreReported) {
  struct Case {
    const char* what;
    std::optional<SyncFault> fault;
    std::string hash;
    Kind kind;
  };
  std::string present = local("present");
  std::string absent = hash_of("absent everywhere");
  // Invalid hash texts and hashes missing locally fail as Original, a 401 on the look-up as
  // Unauthorized, any other unexpected status as Original (a PUT answered 200 included), and a
  // dropped connection as Unavailable.
  const Case cases[] = {
      {"a text that is no hash", std::nullopt, "../etc/passwd", Kind::Original},
      {"an uppercase hash", std::nullopt, std::string(64, 'A'), Kind::Original},
      {"no local original", std::nullopt, absent, Kind::Original},
      {"refused credential", SyncFault{.kind = SyncFault::Kind::Status, .method = "HEAD", .status = 401}, present,
       Kind::Unauthorized},
      {"odd look-up answer", SyncFault{.kind = SyncFault::Kind::Status, .method = "HEAD", .status = 500}, present,
       Kind::Original},
      {"upload refused", SyncFault{.kind = SyncFault::Kind::Status, .method = "PUT", .status = 403}, present,
       Kind::Original},
      {"upload answered 200", SyncFault{.kind = SyncFault::Kind::Status, .method = "PUT", .status = 200}, present,
       Kind::Original},
      {"connection lost", SyncFault{.kind = SyncFault::Kind::Drop, .method = "PUT"}, present, Kind::Unavailable},
  };
  Api client = api();
  for (const Case& c : cases) {
    // Faults are cleared for every case, so each case sees only its own.
    server_.clear_faults();
    if (c.fault) server_.inject(*c.fault);
    auto sent = client.upload_original(*media_, c.hash);
    ASSERT_FALSE(sent) << c.what;
    EXPECT_EQ(sent.error().kind, c.kind) << c.what;
  }
}

TEST_F(SyncOriginalsTest, DownloadsAreVerifiedBeforeTheyAreStored) {
  Api client = api();
  server_.put_original("from another computer");
  std::string remote = hash_of("from another computer");
  auto pulled = client.pull_original(*media_, remote);
  ASSERT_TRUE(pulled) << pulled.error().debug_text();
  // A stored download answers true; a hash held neither locally nor by the server answers false,
  // not an error.
  EXPECT_TRUE(pulled.value());
  EXPECT_TRUE(media_->has_file(remote));

  server_.clear_log();
  // An original already held locally is not asked for again: the log stays empty.
  EXPECT_TRUE(client.pull_original(*media_, remote).value());
  EXPECT_TRUE(server_.log().empty());

  EXPECT_FALSE(client.pull_original(*media_, hash_of("nobody has this")).value());

  std::string forged = hash_of("what was asked for");
  server_.inject({.kind = SyncFault::Kind::Status, .method = "GET", .status = 200, .body = "something else"});
  // The server answers 200 with bytes whose digest is not the one asked for, so the client refuses
  // them and stores neither the asked-for hash nor the digest of what arrived.
  auto mismatch = client.pull_original(*media_, forged);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().kind, Kind::Original);
  EXPECT_FALSE(media_->has_file(forged));
  EXPECT_FALSE(media_->has_file(hash_of("something else")));
}

TEST_F(SyncOriginalsTest, DownloadsStopAtTheSizeLimit) {
  std::string exact(32, 'x');
  std::string over(33, 'y');
  server_.put_original(exact);
  server_.put_original(over);
  ApiSettings settings;
  settings.max_original_bytes = 32;
  Api client = api(settings);
  // With a limit of 32 bytes an original of exactly 32 is stored and one of 33 is refused as
  // Original.
  EXPECT_TRUE(client.pull_original(*media_, hash_of(exact)).value());
  auto refused = client.pull_original(*media_, hash_of(over));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::Original);
  EXPECT_FALSE(media_->has_file(hash_of(over)));

  server_.inject({.kind = SyncFault::Kind::Status, .method = "GET", .status = 401});
  EXPECT_EQ(client.pull_original(*media_, hash_of("z")).error().kind, Kind::Unauthorized);
  // The fault is queued before the original is put on the server; it cuts the next GET after 3
  // bytes, and the short body fails as Unavailable rather than as a mismatch.
  server_.inject({.kind = SyncFault::Kind::Truncate, .method = "GET", .bytes = 3});
  server_.put_original("cut in transfer");
  EXPECT_EQ(client.pull_original(*media_, hash_of("cut in transfer")).error().kind, Kind::Unavailable);
}

// Only a hash that a change's after value newly brings into a field is looked up, each hash once
// and in sorted order: a rename or removal checks nothing, a hash moved to another field is
// checked again, mediaCaptures frame hashes count inside a source entity but not inside an object,
// and clip shared by three entities is looked up once.
TEST_F(SyncOriginalsTest, OnlyNewReferencesOfAnOperationAreSent) {
  std::string poster = local("poster");
  std::string clip = local("clip");
  std::string frame = local("frame");
  json::Value captures = json::Value::array({json::Value::object({{"locator", {{"frameHash", frame}}}})});
  struct Case {
    const char* what;
    std::vector<Change> changes;
    std::vector<std::string> checked;
  };
  json::Value with_poster = material({{"mediaHash", clip}, {"posterHash", poster}});
  json::Value renamed = material({{"mediaHash", clip}, {"posterHash", poster}}, "Renamed");
  json::Value moved = material({{"mediaHash", poster}});
  json::Value object_with_frames = material({{"mediaHash", clip}});
  object_with_frames["mediaCaptures"] = captures;
  json::Value revision = json::Value::object({{"mediaHash", clip}, {"mediaCaptures", captures}});
  std::vector<std::string> sorted_all{clip, frame, poster};
  std::sort(sorted_all.begin(), sorted_all.end());
  const Case cases[] = {
      {"a title edit", {{"object/m1", with_poster, renamed}}, {}},
      {"a removal", {{"object/m1", with_poster, std::nullopt}}, {}},
      {"a hash moved to another field", {{"object/m1", with_poster, moved}}, {poster}},
      {"frames of a material are no references", {{"object/m2", std::nullopt, object_with_frames}}, {clip}},
      {"one hash in three entities",
       {{"object/m3", std::nullopt, with_poster},
        {"object/m4", std::nullopt, material({{"previewHash", clip}})},
        {"source/s1", std::nullopt, revision}},
       sorted_all},
  };
  Api client = api();
  for (const Case& c : cases) {
    server_.clear_log();
    // The originals are local but not on the server, so each lookup is followed by a PUT; only the
    // HEAD requests are compared here.
    ASSERT_TRUE(send_operation_originals(client, *media_, *store_, c.changes)) << c.what;
    std::vector<std::string> heads;
    for (const auto& request : server_.log()) {
      if (request.method == "HEAD") heads.push_back(request.path.substr(std::string("/v1/media/").size()));
    }
    EXPECT_EQ(heads, c.checked) << c.what;
    for (const std::string& hash : c.checked) EXPECT_TRUE(confirmed_original(*store_, hash).value()) << c.what;
  }
}

// mine exists only locally and is uploaded, theirs only on the server and is downloaded, both then
// get confirmed; lost exists on neither side and is the one counted as missing; confirmed was
// confirmed beforehand and no request names it.
TEST_F(SyncOriginalsTest, ReconcilingMovesWhatOneSideLacksAndCountsWhatBothLack) {
  std::string mine = local("mine");
  std::string confirmed = local("confirmed");
  ASSERT_TRUE(confirm_original(*store_, confirmed));
  server_.put_original("theirs");
  std::string theirs = hash_of("theirs");
  std::string lost = hash_of("lost");
  EntityMap shadow{{"object/a", material({{"mediaHash", mine}, {"posterHash", confirmed}})},
                   {"object/b", material({{"mediaHash", theirs}})},
                   {"source/s", json::Value::object({{"mediaHash", lost}})}};
  Api client = api();
  auto missing = reconcile_originals(client, *media_, *store_, shadow);
  ASSERT_TRUE(missing) << missing.error().debug_text();
  EXPECT_EQ(missing.value(), 1u);
  EXPECT_TRUE(server_.holds_original(mine));
  EXPECT_TRUE(media_->has_file(theirs));
  EXPECT_TRUE(confirmed_original(*store_, mine).value());
  EXPECT_TRUE(confirmed_original(*store_, theirs).value());
  EXPECT_FALSE(confirmed_original(*store_, lost).value());
  for (const auto& request : server_.log()) EXPECT_NE(request.path, "/v1/media/" + confirmed);

  // A steady workspace asks nothing of the server but what still is missing.
  server_.clear_log();
  // Confirmations persist in the store, so a second run sends a request only for the still missing
  // hash.
  EXPECT_EQ(reconcile_originals(client, *media_, *store_, shadow).value(), 1u);
  ASSERT_EQ(server_.log().size(), 1u);
  EXPECT_EQ(server_.log()[0].path, "/v1/media/" + lost);
}

TEST_F(SyncOriginalsTest, AFailureEndsReconcilingAndKeepsConfirmationsMade) {
  std::string first = local("a first original");
  std::string second = local("a second original");
  std::string low = std::min(first, second);
  std::string high = std::max(first, second);
  EntityMap shadow{{"object/a", material({{"mediaHash", first}, {"posterHash", second}})}};
  // Only the HEAD for the higher hash is dropped; the lower one being confirmed while the higher
  // is not shows that hashes are handled in ascending order and that a failure keeps the
  // confirmations already written.
  server_.inject({.kind = SyncFault::Kind::Drop, .method = "HEAD", .path_prefix = "/v1/media/" + high});
  Api client = api();
  auto failed = reconcile_originals(client, *media_, *store_, shadow);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, Kind::Unavailable);
  EXPECT_TRUE(confirmed_original(*store_, low).value());
  EXPECT_FALSE(confirmed_original(*store_, high).value());
}

}  // namespace
}  // namespace mivora::sync
