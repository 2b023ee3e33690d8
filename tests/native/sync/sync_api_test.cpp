/*
 * Tests the sync client Api against an in-process SyncTestServer that logs every request it
 * receives and can be told to inject faults: a chosen status and body, a dropped, cut-short, held,
 * oversized, repeated or reordered answer, or another epoch. The SyncApiTest fixture gives each
 * test its own server with one library and one device token. api() builds a client for them, and
 * requests_to() picks the logged requests for one path. Each test injects its faults before the
 * call they are meant for and clears the log, and often the faults, between cases, so that counts
 * and bodies refer to one call only.
 */
#include "sync/sync_api.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <mivora/json.h>

#include "sync_test_server.h"

namespace mivora::sync {
namespace {

using testing::LoggedRequest;
using testing::SyncFault;
using testing::SyncTestServer;
using Kind = SyncError::Kind;

// For an answer the server holds back until the test releases it: the
// client gives up first whatever the machine's speed, so waiting the
// program's own time-out would only slow the test.
ApiSettings giving_up_soon() {
  ApiSettings settings;
  // The held answer is released only after request() returns, so this time-out alone decides when
  // the call fails as Unavailable.
  settings.request_timeout = std::chrono::milliseconds(200);
  return settings;
}

// The smallest entity value, an object with only a boardTitle. Snapshot results are compared whole
// against maps built from it.
json::Value board(const std::string& title) { return json::Value::object({{"boardTitle", title}}); }

// Every map starts with "board/root" titled "Research board", and each id adds "board/<id>" titled
// "Board <id>". For example, {"a","c","d"} gives four entries. A snapshot map without the root is
// refused as no workspace, as a later case shows.
EntityMap boards(std::initializer_list<std::string> ids) {
  EntityMap map;
  map["board/root"] = board("Research board");
  for (const std::string& id : ids) map["board/" + id] = board("Board " + id);
  return map;
}

// The fixture's settings are passed to the server, so derived fixtures can shrink page and chunk
// sizes. The constructor body runs after server_ exists, and registers the library "Field notes"
// and a device whose token every api() client uses.
class SyncApiTest : public ::testing::Test {
 protected:
  explicit SyncApiTest(testing::SyncServerSettings settings = {}) : server_(settings) {
    library_ = server_.create_library("Field notes");
    token_ = server_.add_device(library_);
  }

  // Builds a client for this test's server and device token. A failed create is reported with its
  // debug text.
  Api api(ApiSettings settings = {}) {
    auto created = Api::create(server_.address(), token_, std::move(settings));
    EXPECT_TRUE(created) << created.error().debug_text();
    return std::move(created).value();
  }

  // Matches by path prefix, because rfind(path, 0) is 0 only when the path starts with it. Chunk
  // and commit paths therefore also match their upload's base path. The query string is a separate
  // field and is never part of the match.
  std::vector<LoggedRequest> requests_to(const std::string& path) {
    std::vector<LoggedRequest> matching;
    for (LoggedRequest& request : server_.log()) {
      if (request.path.rfind(path, 0) == 0) matching.push_back(std::move(request));
    }
    return matching;
  }

  // Declared first, so it exists before the constructor body asks it for a library and a token.
  SyncTestServer server_;
  std::string library_;
  std::string token_;
};

TEST(SyncApiAddress, OnlySecureOrLoopbackRootAddressesAreAccepted) {
  struct Case {
    std::string address;
    const char* stored;  // null: refused with InvalidServer
  };
  const Case cases[] = {
      {"https://sync.example.com", "https://sync.example.com/"},
      {"https://sync.example.com/", "https://sync.example.com/"},
      {"https://sync.example.com:8443", "https://sync.example.com:8443/"},
      {" \r\n\thttps://sync.example.com/\n \u00a0\u3000", "https://sync.example.com/"},
      {"http://localhost:8080", "http://127.0.0.1:8080/"},
      {"HTTP://LOCALHOST:8080/", "http://127.0.0.1:8080/"},
      {"http://127.0.0.1", "http://127.0.0.1/"},
      {"http://[::1]:9000", "http://[::1]:9000/"},
      {"https://sync.example.com/v1", nullptr},
      {"https://sync.example.com//", nullptr},
      {"https://ada@sync.example.com", nullptr},
      {"https://:secret@sync.example.com", nullptr},
      {"https://sync.example.com/?", nullptr},
      {"https://sync.example.com?team=1", nullptr},
      {"https://sync.example.com/#", nullptr},
      {"http://192.168.1.5:8080", nullptr},
      {"http://sync.example.com", nullptr},
      {"http://127.0.0.2", nullptr},
      {"ftp://sync.example.com", nullptr},
      {"sync.example.com", nullptr},
      {"", nullptr},
  };
  // The credential is empty because only the address is under test, and create makes no request.
  for (const Case& c : cases) {
    auto api = Api::create(c.address, "");
    if (c.stored) {
      ASSERT_TRUE(api) << c.address;
      EXPECT_EQ(api.value().origin(), c.stored) << c.address;
    } else {
      ASSERT_FALSE(api) << c.address;
      EXPECT_EQ(api.error().kind, Kind::InvalidServer) << c.address;
    }
  }
}

// Entered text is trimmed first. Any text then starting with "pair1." is traded for a token by a
// POST, and anything else becomes the credential as it is, with no request at all. "pair1." alone
// is sent but unknown to the server, so it ends as Unauthorized.
TEST_F(SyncApiTest, PairingCodesAreTradedAndOtherTextIsTheCredential) {
  struct Case {
    std::string entered;
    bool pairs;
    std::string sent_code;  // the "code" of the pairing request
    std::string credential;  // when no pairing request is made
  };
  // A code the server really issued for the library, so only the first case gets back a working
  // token.
  std::string code = server_.pairing_code(library_);
  const Case cases[] = {
      {"  " + code + "\n", true, code, ""},
      {"pair1.", true, "pair1.", ""},
      {"pair1", false, "", "pair1"},
      {" xpair1.abc ", false, "", "xpair1.abc"},
      {"\t", false, "", ""},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so the pairing count and the empty-log check see this connect alone.
    server_.clear_log();
    auto connected = Api::connect(server_.address(), c.entered);
    auto pairing = requests_to("/v1/devices/pair");
    if (!c.pairs) {
      ASSERT_TRUE(connected) << c.entered;
      EXPECT_EQ(connected.value().token(), c.credential);
      // Text used as the credential must not reach the server during connect.
      EXPECT_TRUE(server_.log().empty()) << c.entered;
      continue;
    }
    ASSERT_EQ(pairing.size(), 1u) << c.entered;
    EXPECT_EQ(pairing[0].method, "POST");
    EXPECT_EQ(pairing[0].body, wire::pairing_body(c.sent_code));
    // Pairing is the one call that goes out with no credential header.
    EXPECT_EQ(pairing[0].headers.count("authorization"), 0u);
    EXPECT_EQ(pairing[0].headers["content-type"], "application/json");
    // The traded token is shown to work by reading the library's own identity with it.
    if (c.sent_code == code) {
      ASSERT_TRUE(connected);
      auto identity = connected.value().request();
      ASSERT_TRUE(identity) << identity.error().debug_text();
      EXPECT_EQ(identity.value().id, library_);
      EXPECT_EQ(identity.value().title, "Field notes");
    } else {
      ASSERT_FALSE(connected);
      EXPECT_EQ(connected.error().kind, Kind::Unauthorized);
    }
  }
}

TEST_F(SyncApiTest, TheCredentialGoesWhereTheRulesSay) {
  // The client has an empty credential. The six calls after request() are made only for the
  // requests they log, and their results are thrown away.
  auto without = Api::create(server_.address(), "");
  ASSERT_TRUE(without);
  Api anonymous = std::move(without).value();
  EXPECT_EQ(anonymous.request().error().kind, Kind::Unauthorized);
  (void)anonymous.changes(1, 0);
  (void)anonymous.snapshot_page_sequence(1);
  (void)anonymous.push_command(json::Value::object(), 1);
  (void)anonymous.start_upload("6a1d9c0e-3e6b-4c52-8a7f-91b0c2d3e4f5", {1, 1, 1, std::string(64, '0')});
  (void)anonymous.upload_chunk("6a1d9c0e-3e6b-4c52-8a7f-91b0c2d3e4f5", 0, 1, {});
  (void)anonymous.commit_upload("6a1d9c0e-3e6b-4c52-8a7f-91b0c2d3e4f5", {1, 1, 1, std::string(64, '0')});
  auto held = server_.log();
  // Seven requests in all: identity, changes, one snapshot page, one command push and the three
  // upload steps.
  ASSERT_EQ(held.size(), 7u);
  for (std::size_t index = 0; index < held.size(); ++index) {
    bool upload = held[index].path.rfind("/v1/sync/uploads/", 0) == 0;
    auto header = held[index].headers.find("authorization");
    // Uploads always carry the header, even with an empty credential.
    ASSERT_EQ(header != held[index].headers.end(), upload) << held[index].path;
    if (upload) {
      // With an empty credential the header holds just the scheme word and nothing after it.
      EXPECT_EQ(header->second, "Bearer") << held[index].path;
    }
  }

  // With a real token, each of these three calls carries "Bearer <token>" and no content-type,
  // since none of them sends a body.
  server_.clear_log();
  Api device = api();
  ASSERT_TRUE(device.request());
  ASSERT_TRUE(device.changes(1, 0));
  ASSERT_TRUE(device.snapshot(1));
  for (const LoggedRequest& request : server_.log()) {
    EXPECT_EQ(request.headers.at("authorization"), "Bearer " + token_) << request.path;
    EXPECT_EQ(request.headers.count("content-type"), 0u) << request.path;
  }
}

// Only 200 passes. 401 and 403 become Unauthorized. 408, 429 and any 5xx become Unavailable. 409
// is SnapshotRequired and 413 is TooLarge. Every other code, other 2xx and 3xx included, is
// UnexpectedResponse.
TEST_F(SyncApiTest, StatusesMapToErrors) {
  struct Case {
    int status;
    Kind kind;
  };
  const Case cases[] = {
      {201, Kind::UnexpectedResponse}, {204, Kind::UnexpectedResponse}, {302, Kind::UnexpectedResponse},
      {400, Kind::UnexpectedResponse}, {401, Kind::Unauthorized},       {403, Kind::Unauthorized},
      {404, Kind::UnexpectedResponse}, {408, Kind::Unavailable},        {409, Kind::SnapshotRequired},
      {413, Kind::TooLarge},           {429, Kind::Unavailable},        {500, Kind::Unavailable},
      {503, Kind::Unavailable},        {599, Kind::Unavailable},        {418, Kind::UnexpectedResponse},
  };
  Api client = api();
  for (const Case& c : cases) {
    server_.clear_log();
    // The fault hits /v1/library, which is the path the identity call uses. The "{}" body shows
    // that a status alone decides the error, whatever the body holds.
    server_.inject({.kind = SyncFault::Kind::Status, .path_prefix = "/v1/library", .status = c.status,
                    .body = "{}"});
    // One client serves every case, so a failure leaves it usable for the next status.
    auto identity = client.request();
    ASSERT_FALSE(identity) << c.status;
    EXPECT_EQ(identity.error().kind, c.kind) << c.status;
    // A redirect is an answer like any other: nothing follows it.
    EXPECT_EQ(server_.log().size(), 1u) << c.status;
  }
}

TEST_F(SyncApiTest, BrokenTransfersAndAnswersAreReported) {
  struct Case {
    const char* what;
    SyncFault fault;
    Kind kind;
  };
  // Transport failures (no answer, a cut-short body, an answer held past the time-out) are
  // Unavailable. A 200 whose body is not JSON, or is JSON of another record, is
  // UnexpectedResponse.
  const Case cases[] = {
      {"no answer", {.kind = SyncFault::Kind::Drop, .path_prefix = "/v1/library"}, Kind::Unavailable},
      {"answer cut short", {.kind = SyncFault::Kind::Truncate, .path_prefix = "/v1/library", .bytes = 10},
       Kind::Unavailable},
      {"answer too late", {.kind = SyncFault::Kind::Delay, .path_prefix = "/v1/library"}, Kind::Unavailable},
      {"not JSON", {.kind = SyncFault::Kind::Status, .path_prefix = "/v1/library", .status = 200, .body = "<html>"},
       Kind::UnexpectedResponse},
      {"another record",
       {.kind = SyncFault::Kind::Status, .path_prefix = "/v1/library", .status = 200, .body = R"({"token":"t"})"},
       Kind::UnexpectedResponse},
  };
  // The short time-out makes the held-answer case fail in 200 ms.
  Api client = api(giving_up_soon());
  for (const Case& c : cases) {
    server_.inject(c.fault);
    auto identity = client.request();
    // Called after each call returns, so a held answer cannot keep the server busy for the next
    // case.
    server_.release_delays();
    ASSERT_FALSE(identity) << c.what;
    EXPECT_EQ(identity.error().kind, c.kind) << c.what;
  }

  // The server is destroyed when the block ends. The copied address then points at nothing, and
  // the call fails as Unavailable, not as a bad answer.
  std::string address;
  {
    SyncTestServer gone;
    address = gone.address();
  }
  auto unreachable = Api::create(address, "token");
  ASSERT_TRUE(unreachable);
  EXPECT_EQ(unreachable.value().request().error().kind, Kind::Unavailable);
}

// The boundary is exact: an answer of kMaxJsonAnswerBytes is read, and one byte more is refused as
// UnexpectedResponse.
TEST_F(SyncApiTest, AnswersAreReadUpToTheLimitAndNoFurther) {
  Api client = api();
  server_.inject({.kind = SyncFault::Kind::Oversize, .path_prefix = "/v1/library", .bytes = kMaxJsonAnswerBytes});
  auto at_limit = client.request();
  EXPECT_TRUE(at_limit) << at_limit.error().debug_text();
  server_.inject(
      {.kind = SyncFault::Kind::Oversize, .path_prefix = "/v1/library", .bytes = kMaxJsonAnswerBytes + 1});
  auto over = client.request();
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, Kind::UnexpectedResponse);
}

// Pages carry operations back and may be as long as the longest upload and
// its framing; every other answer keeps the JSON answer limit.
TEST_F(SyncApiTest, PagesAreReadUpToTheOperationLimitAndOtherAnswersUpToTheJsonLimit) {
  // With these numbers the page limit is 8'192 + 1'024 = 9'216. The assert pins that sum, because
  // every page case below sits at it or one byte past it.
  ApiSettings settings;
  settings.max_json_answer_bytes = 4'096;
  settings.max_uploaded_command_bytes = 8'192;
  settings.page_framing_bytes = 1'024;
  const std::size_t page_limit = 9'216;
  ASSERT_EQ(settings.max_page_answer_bytes(), page_limit);
  Api client = api(settings);
  struct Case {
    const char* path;
    std::size_t bytes;
    bool read;
  };
  const Case cases[] = {
      {"/v1/sync/changes", page_limit, true},
      {"/v1/sync/changes", page_limit + 1, false},
      {"/v1/sync/workspace", page_limit, true},
      {"/v1/sync/workspace", page_limit + 1, false},
      {"/v1/library", settings.max_json_answer_bytes, true},
      {"/v1/library", settings.max_json_answer_bytes + 1, false},
  };
  for (const Case& c : cases) {
    // Cleared each time so that an Oversize fault left by an earlier case cannot answer this one.
    server_.clear_faults();
    server_.inject({.kind = SyncFault::Kind::Oversize, .path_prefix = c.path, .bytes = c.bytes});
    // Whichever call suits the path stores its error here, so a single check covers all three
    // paths.
    std::optional<SyncError> failure;
    if (std::string_view(c.path) == "/v1/sync/changes") {
      auto feed = client.changes(1, 0);
      if (!feed) failure = feed.error();
    } else if (std::string_view(c.path) == "/v1/sync/workspace") {
      auto snapshot = client.snapshot(1);
      if (!snapshot) failure = snapshot.error();
    } else {
      auto identity = client.request();
      if (!identity) failure = identity.error();
    }
    EXPECT_EQ(!failure, c.read) << c.path << " " << c.bytes << (failure ? ": " + failure->debug_text() : "");
    if (failure) {
      EXPECT_EQ(failure->kind, Kind::UnexpectedResponse) << c.path << " " << c.bytes;
    }
  }
}

// The program's own page limit covers its own longest upload.
TEST(SyncApiLimits, APageCoversTheLongestUploadedOperation) {
  // With the program's own defaults, a page holds more than the largest uploaded command. When the
  // command limit is small, the page limit stays at the JSON answer limit rather than going below
  // it.
  EXPECT_GT(ApiSettings{}.max_page_answer_bytes(), kMaxUploadedCommandBytes);
  ApiSettings small;
  small.max_uploaded_command_bytes = 1'000;
  EXPECT_EQ(small.max_page_answer_bytes(), kMaxJsonAnswerBytes);
}

TEST_F(SyncApiTest, JsonRequestsOverTheLimitAreNotSent) {
  // {"code":"…"} is 11 bytes around the code.
  std::string fits = "pair1." + std::string(kMaxJsonRequestBytes - 11 - 6, 'a');
  // The code is 6 + (kMaxJsonRequestBytes - 17) = kMaxJsonRequestBytes - 11 bytes, so with the 11
  // framing bytes the body is exactly at the limit. It is sent, and refused only by the server as
  // an unknown code. One more byte is refused before anything is sent.
  auto sent = Api::connect(server_.address(), fits);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, Kind::Unauthorized);
  ASSERT_EQ(server_.log().size(), 1u);
  EXPECT_EQ(server_.log()[0].body.size(), kMaxJsonRequestBytes);

  server_.clear_log();
  auto refused = Api::connect(server_.address(), fits + "a");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::TooLarge);
  EXPECT_TRUE(server_.log().empty());
}

// check_upload is given (status, body), the expected status 200, and whether this is the first
// upload request. A 404 on the first request means the server has no uploads, and later it is
// Unavailable. A 409 object with code "upload_incomplete" is Unavailable. Any other JSON 409 is
// SnapshotRequired, and a non-JSON 409 is UnexpectedResponse.
TEST(SyncApiUpload, CheckUploadMapsEveryStatus) {
  struct Case {
    long status;
    bool first;
    std::string body;
    std::optional<Kind> kind;  // none: the answer passes
  };
  const Case cases[] = {
      {200, true, "", std::nullopt},
      {401, false, "", Kind::Unauthorized},
      {403, true, "", Kind::Unauthorized},
      {404, true, "", Kind::UploadUnsupported},
      {404, false, "", Kind::Unavailable},
      {408, false, "", Kind::Unavailable},
      {429, true, "", Kind::Unavailable},
      {502, false, "", Kind::Unavailable},
      {409, false, R"({"code":"upload_incomplete"})", Kind::Unavailable},
      {409, false, R"({"code":"epoch"})", Kind::SnapshotRequired},
      {409, false, R"(["upload_incomplete"])", Kind::SnapshotRequired},
      {409, false, "upload_incomplete", Kind::UnexpectedResponse},
      {413, false, "", Kind::TooLarge},
      {204, false, "", Kind::UnexpectedResponse},
      {302, true, "", Kind::UnexpectedResponse},
  };
  // check_upload only reads the answer it is given, so this address is never contacted.
  auto created = Api::create("https://sync.example.com", "t");
  ASSERT_TRUE(created);
  for (const Case& c : cases) {
    auto checked = created.value().check_upload({c.status, c.body}, 200, c.first);
    if (!c.kind) {
      EXPECT_TRUE(checked) << c.status;
    } else {
      ASSERT_FALSE(checked) << c.status << " " << c.body;
      EXPECT_EQ(checked.error().kind, *c.kind) << c.status << " " << c.body;
    }
  }
}

class SyncApiPagedTest : public SyncApiTest {
 protected:
  // Two entities or events per page and 64-byte upload chunks make paging and chunking show up
  // with only a few boards.
  SyncApiPagedTest() : SyncApiTest({.page_entities = 2, .page_events = 2, .chunk_bytes = 64}) {}
};

// The keys sort as board/a, board/c, board/d, board/root. Pages of two give two pages, and the
// second asks for keys after board/c. at=1 pins that page to the server_seq the first page
// reported, and "/" is sent as %2F.
TEST_F(SyncApiPagedTest, SnapshotPagesAreMergedInOrder) {
  server_.commit_entities(library_, boards({"a", "c", "d"}));
  Api client = api();
  auto whole = client.snapshot(1);
  ASSERT_TRUE(whole) << whole.error().debug_text();
  EXPECT_EQ(whole.value().entities, boards({"a", "c", "d"}));
  EXPECT_EQ(whole.value().server_seq, 1);
  auto pages = requests_to("/v1/sync/workspace");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].query, "");
  EXPECT_EQ(pages[1].query, "after=board%2Fc&at=1");

  server_.clear_log();
  // An empty commit still gives a snapshot, with no entities.
  server_.commit_entities(library_, {});
  auto empty = client.snapshot(1);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty.value().entities.empty());
}

// Entities board/a, "board/b c" and board/root fill the first page with a and "b c". The space in
// the token is form-encoded as "+", and the slash as %2F.
TEST_F(SyncApiPagedTest, PagingTokensAreFormEncoded) {
  server_.commit_entities(library_, boards({"a", "b c"}));
  Api client = api();
  // The map itself is refused (no id holds a blank); only the query matters here.
  (void)client.snapshot_page_sequence(1);
  auto pages = requests_to("/v1/sync/workspace");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1].query, "after=board%2Fb+c&at=1");
}

// page() builds one snapshot page from an entities map and a raw JSON next_after, with epoch 1 and
// seq 2 by default. A repeated token, a token sorting below the last one, or a map without
// board/root fails after the pages shown. A negative sequence is SnapshotRequired, which is tried
// three times, one request each.
TEST_F(SyncApiTest, SnapshotsThatCannotBeTrustedFail) {
  auto page = [](const std::string& entities, const std::string& next_after, std::int64_t epoch = 1,
                 std::int64_t seq = 2) {
    return R"({"sync_epoch":)" + std::to_string(epoch) + R"(,"server_seq":)" + std::to_string(seq) +
           R"(,"entities":)" + entities + R"(,"next_after":)" + next_after + "}";
  };
  std::string root = R"({"board/root":{"boardTitle":"Research board"}})";
  struct Case {
    const char* what;
    std::vector<std::string> pages;
    Kind kind;
    std::size_t requests;
  };
  const Case cases[] = {
      {"a repeated paging token", {page(root, R"("k")"), page("{}", R"("k")")}, Kind::UnexpectedResponse, 2},
      {"a paging token that goes back", {page(root, R"("kb")"), page("{}", R"("ka")")}, Kind::UnexpectedResponse, 2},
      {"a map that is no workspace", {page(R"({"board/x":{"boardTitle":"X"}})", "null")}, Kind::UnexpectedResponse,
       1},
      {"a negative sequence number", {page(root, "null", 1, -1)}, Kind::SnapshotRequired, 3},
  };
  Api client = api();
  for (const Case& c : cases) {
    server_.clear_log();
    // Each injected body answers one request. A SnapshotRequired case is tried three times, so its
    // pages are queued three times and no attempt falls through to the real server.
    for (int attempt = 0; attempt < (c.kind == Kind::SnapshotRequired ? 3 : 1); ++attempt) {
      for (const std::string& body : c.pages) {
        server_.inject({.kind = SyncFault::Kind::Status, .path_prefix = "/v1/sync/workspace", .status = 200,
                        .body = body});
      }
    }
    auto whole = client.snapshot(1);
    ASSERT_FALSE(whole) << c.what;
    EXPECT_EQ(whole.error().kind, c.kind) << c.what;
    EXPECT_EQ(server_.log().size(), c.requests) << c.what;
  }
}

TEST_F(SyncApiTest, EndlessEmptyPagesEndTheSnapshot) {
  ApiSettings settings;
  settings.max_snapshot_entities = 3;
  Api client = api(settings);
  // Page 0 holds the root and the others are empty. next_after is "t<index>", except that the last
  // page gives null when last_ends is set.
  auto inject_pages = [&](int count, bool last_ends) {
    for (int index = 0; index < count; ++index) {
      std::string next = last_ends && index == count - 1 ? "null" : "\"t" + std::to_string(index) + "\"";
      std::string entities = index == 0 ? R"({"board/root":{"boardTitle":"Research board"}})" : "{}";
      server_.inject({.kind = SyncFault::Kind::Status, .path_prefix = "/v1/sync/workspace", .status = 200,
                      .body = R"({"sync_epoch":1,"server_seq":1,"entities":)" + entities + R"(,"next_after":)" +
                              next + "}"});
    }
  };
  // With a limit of 3 entities, four pages that end on the fourth are still accepted.
  inject_pages(4, true);
  EXPECT_TRUE(client.snapshot(1));

  server_.clear_log();
  server_.clear_faults();
  // Ten pages that never end: the client stops after the fourth request with UnexpectedResponse
  // and does not ask for a fifth page.
  inject_pages(10, false);
  auto endless = client.snapshot(1);
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().kind, Kind::UnexpectedResponse);
  EXPECT_EQ(server_.log().size(), 4u);
}

// Another epoch seen during a snapshot restarts it. Three in a row end as SnapshotRequired after
// three requests, and two let the third try succeed. A 503 is not retried, and ends after one
// request.
TEST_F(SyncApiTest, AnotherEpochIsTriedThreeTimes) {
  server_.commit_entities(library_, boards({"a"}));
  Api client = api();
  server_.inject({.kind = SyncFault::Kind::WrongEpoch, .path_prefix = "/v1/sync/workspace", .times = 3});
  auto refused = client.snapshot(1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::SnapshotRequired);
  EXPECT_EQ(server_.log().size(), 3u);

  server_.clear_log();
  server_.inject({.kind = SyncFault::Kind::WrongEpoch, .path_prefix = "/v1/sync/workspace", .times = 2});
  auto third = client.snapshot(1);
  ASSERT_TRUE(third) << third.error().debug_text();
  EXPECT_EQ(server_.log().size(), 3u);

  server_.clear_log();
  server_.inject({.kind = SyncFault::Kind::Status, .path_prefix = "/v1/sync/workspace", .status = 503});
  EXPECT_EQ(client.snapshot(1).error().kind, Kind::Unavailable);
  EXPECT_EQ(server_.log().size(), 1u);
}

TEST_F(SyncApiPagedTest, TheEntityLimitCountsEveryPage) {
  // Pages of 2: five boards and the root make three pages of six entities.
  server_.commit_entities(library_, boards({"a", "b", "c", "d", "e"}));
  ApiSettings exact;
  exact.max_snapshot_entities = 6;
  // A limit equal to the six entities passes.
  EXPECT_TRUE(api(exact).snapshot(1));

  ApiSettings one_short;
  one_short.max_snapshot_entities = 5;
  server_.clear_log();
  auto refused = api(one_short).snapshot(1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::SnapshotRequired);
  // Nine requests are three attempts of three pages each. The excess shows only on the third page,
  // and going over the limit is retried like another epoch before it ends as SnapshotRequired.
  EXPECT_EQ(server_.log().size(), 9u);
}

TEST_F(SyncApiTest, RepeatedKeysStillCountAgainstTheEntityLimit) {
  // Both pages return the same two keys. The merged map would hold 2, but each page's entries are
  // counted, so 4 is over the limit of 3.
  std::string root = R"({"board/root":{"boardTitle":"Research board"},"board/a":{"boardTitle":"A"}})";
  ApiSettings settings;
  settings.max_snapshot_entities = 3;
  Api client = api(settings);
  // Two bodies are queued for each of the three attempts a SnapshotRequired result makes.
  for (int attempt = 0; attempt < 3; ++attempt) {
    server_.inject({.kind = SyncFault::Kind::Status, .path_prefix = "/v1/sync/workspace", .status = 200,
                    .body = R"({"sync_epoch":1,"server_seq":1,"entities":)" + root + R"(,"next_after":"a"})"});
    server_.inject({.kind = SyncFault::Kind::Status, .path_prefix = "/v1/sync/workspace", .status = 200,
                    .body = R"({"sync_epoch":1,"server_seq":1,"entities":)" + root + "}"});
  }
  auto refused = client.snapshot(1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::SnapshotRequired);
}

Operation board_operation(std::int64_t client_seq, const std::string& op_id, const std::string& id,
                          const std::string& title) {
  // One operation holding one change on "board/<id>", with the middle field left empty and the
  // board value as the third.
  return {client_seq, op_id, {{"board/" + id, std::nullopt, board(title)}}};
}

// The receipt echoes status, op_id and client_seq. The pushed body must match the wire helpers
// exactly, with sync_epoch 1. The feed then returns the command at server_seq 1. Asking for the
// feed with epoch 2, which the server does not hold, gives SnapshotRequired.
TEST_F(SyncApiTest, CommandsArePushedAndEchoedInTheFeed) {
  Api client = api();
  Operation operation = board_operation(1, "0f8e1c52-5b0a-4f43-9d0e-2a7e7d0c1b11", "root", "Research board");
  auto receipt = client.push_operation(operation, 1);
  ASSERT_TRUE(receipt) << receipt.error().debug_text();
  EXPECT_EQ(receipt.value()["status"], "accepted");
  EXPECT_EQ(receipt.value()["op_id"], operation.op_id);
  EXPECT_EQ(receipt.value()["client_seq"], 1);

  auto pushes = requests_to("/v1/sync/commands");
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].body, wire::commands_body({wire::command_record(operation)}, 1));
  EXPECT_EQ(pushes[0].headers["content-type"], "application/json");

  auto feed = client.changes(1, 0);
  ASSERT_TRUE(feed) << feed.error().debug_text();
  ASSERT_EQ(feed.value().changes.size(), 1u);
  EXPECT_EQ(feed.value().changes[0].server_seq, 1);
  ASSERT_TRUE(feed.value().changes[0].workspace);
  EXPECT_EQ(feed.value().changes[0].workspace->front().key, "board/root");
  EXPECT_EQ(requests_to("/v1/sync/changes")[0].query, "sync_epoch=1&after=0&snapshot_markers=true");

  EXPECT_EQ(client.changes(2, 0).error().kind, Kind::SnapshotRequired);
}

TEST_F(SyncApiTest, AnAnswerWithoutResultsGivesANullReceipt) {
  // An empty object, an empty results array, results that is not an array, and a top-level array
  // all count as an answer with no results.
  const char* bodies[] = {R"({})", R"({"results":[]})", R"({"results":{}})", R"([])"};
  Api client = api();
  for (const char* body : bodies) {
    server_.inject({.kind = SyncFault::Kind::Status, .path_prefix = "/v1/sync/commands", .status = 200, .body = body});
    auto receipt = client.push_operation(board_operation(1, "0f8e1c52-5b0a-4f43-9d0e-2a7e7d0c1b11", "a", "A"), 1);
    ASSERT_TRUE(receipt) << body;
    // None of these is an error: push_operation returns a null receipt instead.
    EXPECT_TRUE(receipt.value().is_null()) << body;
  }
}

class SyncApiUploadTest : public SyncApiTest {
 protected:
  // The server takes uploads in 64-byte chunks, which matches upload_chunk_bytes in
  // small_limits(), so the test can predict each chunk's path.
  SyncApiUploadTest() : SyncApiTest({.chunk_bytes = 64}) {}

  // Commands over 256 bytes go by resumable upload, in chunks of 64 bytes.
  ApiSettings small_limits() {
    ApiSettings settings;
    settings.max_json_request_bytes = 256;
    settings.upload_chunk_bytes = 64;
    return settings;
  }

  Operation large_operation() {
    // A 300-character title puts the record over the 256-byte request limit, so it must be
    // uploaded. The op_id is upper case, while the upload paths below are lower case.
    return board_operation(5, "6A1D9C0E-3E6B-4C52-8A7F-91B0C2D3E4F5", "root", std::string(300, 'x'));
  }
};

// An upload is a start request, one PUT per 64-byte chunk at /chunks/<n> with sync_epoch in the
// query, then a commit whose body repeats the start body. The chunk bodies joined together equal
// the serialized command record.
TEST_F(SyncApiUploadTest, LargeCommandsGoInChunks) {
  Api client = api(small_limits());
  Operation operation = large_operation();
  std::string record = json::serialize(wire::command_record(operation));
  auto receipt = client.push_operation(operation, 1);
  ASSERT_TRUE(receipt) << receipt.error().debug_text();
  EXPECT_EQ(receipt.value()["status"], "accepted");
  EXPECT_EQ(server_.entities(library_).at("board/root"), board(std::string(300, 'x')));

  auto log = server_.log();
  std::string path = "/v1/sync/uploads/6a1d9c0e-3e6b-4c52-8a7f-91b0c2d3e4f5";
  // A ceiling division: a 350-byte record, for example, gives (350 + 63) / 64 = 6 chunks.
  std::size_t chunks = (record.size() + 63) / 64;
  ASSERT_EQ(log.size(), chunks + 2);
  EXPECT_EQ(log.front().path, path);
  EXPECT_EQ(log.front().body.rfind(R"({"sync_epoch":1,"client_seq":5,"bytes":)" + std::to_string(record.size()), 0),
            0u);
  std::string sent;
  for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
    const LoggedRequest& request = log[1 + chunk];
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.path, path + "/chunks/" + std::to_string(chunk));
    EXPECT_EQ(request.query, "sync_epoch=1");
    EXPECT_EQ(request.headers.at("content-type"), "application/octet-stream");
    sent += request.body;
  }
  EXPECT_EQ(sent, record);
  EXPECT_EQ(log.back().path, path + "/commit");
  EXPECT_EQ(log.back().body, log.front().body);
}

// Chunk 1 is refused with 503, so the push fails as Unavailable after chunk 0 has landed. On the
// next push the second logged request is chunk 1, so the start's answer made the client skip chunk
// 0.
TEST_F(SyncApiUploadTest, AnInterruptedUploadResumesWhereTheServerStopped) {
  Api client = api(small_limits());
  std::string chunk_one = "/chunks/1";
  // The first chunk lands, the second is refused.
  server_.inject({.kind = SyncFault::Kind::Status, .method = "PUT",
                  .path_prefix = "/v1/sync/uploads/6a1d9c0e-3e6b-4c52-8a7f-91b0c2d3e4f5" + chunk_one, .status = 503});
  auto first = client.push_operation(large_operation(), 1);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind, Kind::Unavailable);

  server_.clear_log();
  auto resumed = client.push_operation(large_operation(), 1);
  ASSERT_TRUE(resumed) << resumed.error().debug_text();
  EXPECT_EQ(resumed.value()["status"], "accepted");
  auto log = server_.log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[1].path, "/v1/sync/uploads/6a1d9c0e-3e6b-4c52-8a7f-91b0c2d3e4f5" + chunk_one);

  // Once committed, a new start answers with the receipt and nothing more is sent.
  server_.clear_log();
  // Once committed, a new start already returns the receipt, and the client sends nothing after
  // it.
  auto again = client.push_operation(large_operation(), 1);
  ASSERT_TRUE(again);
  EXPECT_EQ(again.value()["status"], "accepted");
  EXPECT_EQ(server_.log().size(), 1u);
}

TEST_F(SyncApiUploadTest, UploadsRefuseWhatCannotBeRight) {
  struct Case {
    const char* what;
    std::optional<SyncFault> fault;
    std::string op_id;
    std::size_t record_limit;
    Kind kind;
    std::size_t requests;
  };
  const std::string op_id = "6a1d9c0e-3e6b-4c52-8a7f-91b0c2d3e4f5";
  // Cases refused by the client's own checks: a received count that is no multiple of the chunk
  // size, or that runs past the record, ends after the start request. A 404 start is
  // UploadUnsupported. A non-UUID op_id, or a record above max_uploaded_command_bytes, is refused
  // before any request.
  const Case cases[] = {
      {"received off a chunk boundary",
       SyncFault{.kind = SyncFault::Kind::Status, .path_prefix = "/v1/sync/uploads/", .status = 200,
                 .body = R"({"received":5})"},
       op_id, kMaxUploadedCommandBytes, Kind::UnexpectedResponse, 1},
      {"received beyond the record",
       SyncFault{.kind = SyncFault::Kind::Status, .path_prefix = "/v1/sync/uploads/", .status = 200,
                 .body = R"({"received":64000})"},
       op_id, kMaxUploadedCommandBytes, Kind::UnexpectedResponse, 1},
      {"a server without uploads",
       SyncFault{.kind = SyncFault::Kind::Status, .path_prefix = "/v1/sync/uploads/", .status = 404},
       op_id, kMaxUploadedCommandBytes, Kind::UploadUnsupported, 1},
      {"an op_id that is no UUID", std::nullopt, "op-1", kMaxUploadedCommandBytes, Kind::UnexpectedResponse, 0},
      {"a record over the upload limit", std::nullopt, op_id, 300, Kind::TooLarge, 0},
  };
  for (const Case& c : cases) {
    server_.clear_log();
    server_.clear_faults();
    if (c.fault) server_.inject(*c.fault);
    // small_limits() is kept for every case so that the 300-character title always takes the
    // upload path.
    ApiSettings settings = small_limits();
    settings.max_uploaded_command_bytes = c.record_limit;
    Api client = api(settings);
    Operation operation = large_operation();
    operation.op_id = c.op_id;
    auto receipt = client.push_operation(operation, 1);
    ASSERT_FALSE(receipt) << c.what;
    EXPECT_EQ(receipt.error().kind, c.kind) << c.what;
    EXPECT_EQ(server_.log().size(), c.requests) << c.what;
  }
}

// The server takes a repeated push twice but answers with one receipt, and its last client_seq
// follows the second push. A reordered feed keeps the server's order, 2 then 1. A snapshot marker
// comes back as an entry flagged workspace_snapshot. After restore, epoch 1 needs a snapshot and
// request() reports epoch 2.
TEST_F(SyncApiTest, RepeatedReorderedAndRefusedRequestsReachTheClientAsTheServerSentThem) {
  Api client = api();
  Operation first = board_operation(1, "0f8e1c52-5b0a-4f43-9d0e-2a7e7d0c1b11", "root", "Research board");
  server_.inject({.kind = SyncFault::Kind::Repeat, .path_prefix = "/v1/sync/commands"});
  auto receipt = client.push_operation(first, 1);
  ASSERT_TRUE(receipt);
  // The server took the command twice and answered both with one receipt.
  EXPECT_EQ(receipt.value()["status"], "accepted");
  ASSERT_TRUE(client.push_operation(board_operation(2, "6a1d9c0e-3e6b-4c52-8a7f-91b0c2d3e4f5", "a", "A"), 1));
  EXPECT_EQ(server_.last_client_seq(library_, token_), 2);

  server_.inject({.kind = SyncFault::Kind::Reorder, .path_prefix = "/v1/sync/changes"});
  auto reordered = client.changes(1, 0);
  ASSERT_TRUE(reordered);
  ASSERT_EQ(reordered.value().changes.size(), 2u);
  EXPECT_EQ(reordered.value().changes[0].server_seq, 2);
  EXPECT_EQ(reordered.value().changes[1].server_seq, 1);

  server_.add_snapshot_marker(library_);
  auto marked = client.changes(1, 2);
  ASSERT_TRUE(marked);
  ASSERT_EQ(marked.value().changes.size(), 1u);
  EXPECT_TRUE(marked.value().changes[0].workspace_snapshot);

  server_.inject({.kind = SyncFault::Kind::SnapshotRequired, .path_prefix = "/v1/sync/changes"});
  EXPECT_EQ(client.changes(1, 0).error().kind, Kind::SnapshotRequired);
  server_.restore(library_);
  EXPECT_EQ(client.changes(1, 0).error().kind, Kind::SnapshotRequired);
  EXPECT_EQ(client.request().value().sync_epoch, 2);
}

TEST(SyncTestServerProgram, RunsOnItsOwnAndPairsADevice) {
  namespace fs = std::filesystem;
  // The server program is found two directories above this test binary, under tests/sync_server.
  fs::path program = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tests" / "sync_server" /
                     "sync_test_server";
  ASSERT_TRUE(fs::exists(program)) << program;
  int output[2];
  ASSERT_EQ(::pipe(output), 0);
  pid_t pid = ::fork();
  // In the child, stdout goes to the pipe's write end and both ends are closed before exec. Exit
  // code 127 marks an exec that failed.
  if (pid == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    ::close(output[0]);
    ::close(output[1]);
    ::execl(program.c_str(), program.c_str(), "--title", "Standalone", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(output[1]);
  FILE* printed = ::fdopen(output[0], "r");
  char port[32] = {};
  char code[128] = {};
  // The server prints its port on the first line and a pairing code on the second. fgets keeps
  // each newline, which connect and create trim off as shown earlier.
  bool read = std::fgets(port, sizeof port, printed) && std::fgets(code, sizeof code, printed);
  // Nothing fatal before the server is stopped, so that it never outlives the test.
  std::string title;
  if (read) {
    auto connected = Api::connect("http://localhost:" + std::string(port), code);
    auto identity = connected ? connected.value().request() : err(connected.error());
    title = identity ? identity.value().title : identity.error().debug_text();
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Closes the pipe's read end, which fdopen now owns.
  std::fclose(printed);
  ASSERT_TRUE(read) << "the server printed no port and code";
  EXPECT_EQ(title, "Standalone");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace mivora::sync
