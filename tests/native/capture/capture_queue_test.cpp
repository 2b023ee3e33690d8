#include "capture/capture_queue.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mivora/json.h>

namespace mivora::capture_queue {
namespace {

const std::string kId = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kHash(64, 'a');

std::string id_number(int n) {
  char text[37];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

json::Value parse(const char* text) { return json::parse(text).value(); }

CaptureDetails details(const char* text) { return read_capture_details(parse(text)).value(); }

std::shared_ptr<Store> open_store() { return Store::open(":memory:").value(); }

std::string enqueue_failure(Store& store, std::string_view id, std::string_view body,
                            const std::optional<CaptureDetails>& with) {
  auto queued = enqueue(store, id, body, with);
  return queued ? "queued" : queued.error().display_text();
}

TEST(CaptureRecords, ReadingRules) {
  struct Case {
    const char* json;
    const char* outcome;  // "ok" or the start of the refusal
  };
  const Case cases[] = {
      {R"({"destination":{"boardId":"b","name":"B","point":{"x":1,"y":2.5}}})", "ok"},
      {R"({"destination":["b","B",[1,2],null,7]})", "ok"},
      {R"([null,null])", "ok"},
      {R"({"destination":null,"original":null})", "ok"},
      {R"({"destination":{"boardId":"b","name":"B","point":{"x":1,"y":2,"z":3}}})", "unknown field `z`"},
      {R"({"destination":{"boardId":"b","name":"B","point":[1,2,3]}})",
       "invalid length 3, expected struct CapturePoint with 2 elements"},
      {R"({"destination":{"boardId":"b","name":"B"}})", "missing field `point`"},
      {R"({"destination":{"boardId":"b","name":"B","point":[1,2],"sectionIndex":1.5}})", "invalid type"},
      {R"({"destination":{"boardId":"b","name":"B","point":[1,2],"sectionIndex":-1}})", "invalid type"},
      {R"({"destination":["b","B",[1,2]]})", "invalid length 3, expected struct CaptureTarget with 5 elements"},
      {R"({"original":{"hash":"h","mime":"m"}})", "missing field `filename`"},
      {R"({"original":["h","m","f",{"imageUrl":1}]})", "invalid type"},
      {R"({"extra":1})", "unknown field `extra`"},
      {R"("text")", "invalid type: string \"text\", expected struct CaptureDetails"},
  };
  for (const Case& c : cases) {
    auto read = read_capture_details(parse(c.json));
    if (std::string(c.outcome) == "ok") {
      EXPECT_TRUE(read) << c.json << ": " << read.error();
    } else {
      ASSERT_FALSE(read) << c.json;
      EXPECT_TRUE(read.error().starts_with(c.outcome)) << c.json << ": " << read.error();
    }
  }
  EXPECT_EQ(read_capture_details(parse(R"({"destination":["b","B",[1,2],null,7]})")).value().destination->section_index,
            7u);
}

TEST(CaptureRecords, WrittenInTheRecordsOrderWithoutAbsentFields) {
  const CaptureDetails read = details(
      R"({"original":{"origin":{},"filename":" a.png ","mime":"image/png","hash":"h"},)"
      R"("destination":{"sectionIndex":3,"point":{"y":-2,"x":1.5},"name":"Board","boardId":"b"}})");
  EXPECT_EQ(details_text(read).value(),
            R"({"destination":{"boardId":"b","name":"Board","point":{"x":1.5,"y":-2.0},"sectionIndex":3},)"
            R"("original":{"hash":"h","mime":"image/png","filename":" a.png ","origin":{}}})");
}

TEST(CaptureRecords, DestinationRules) {
  struct Case {
    const char* target;
    bool valid;
  };
  const Case cases[] = {
      {R"(["board-1_A","Board",[0,0],null,null])", true},
      {R"(["prototype","Board",[0,0],null,null])", false},
      {R"(["__proto__","Board",[0,0],null,null])", false},
      {R"(["constructor","Board",[0,0],null,null])", false},
      {R"(["","Board",[0,0],null,null])", false},
      {R"(["b.1","Board",[0,0],null,null])", false},
      {R"(["b","Board",[0,0],"prototype",null])", false},
      {R"(["b","Board",[0,0],"s_1",null])", true},
      {R"(["b"," \n\u3000","",null,null])", false},
      {R"(["b","Board",[9999000.5,0],null,null])", false},
      {R"(["b","Board",[-9999000,9999000],null,null])", true},
      {R"(["b","Board",[0,0],null,100000])", true},
      {R"(["b","Board",[0,0],null,100001])", false},
  };
  for (const Case& c : cases) {
    auto target = read_capture_target(parse(c.target));
    if (!target) {
      EXPECT_FALSE(c.valid) << c.target << ": " << target.error();
      continue;
    }
    EXPECT_EQ(target.value().valid(), c.valid) << c.target;
  }
  std::string long_id(101, 'a');
  EXPECT_FALSE((CaptureTarget{long_id, "B", {}, {}, {}}.valid()));
  EXPECT_TRUE((CaptureTarget{std::string(100, 'a'), "B", {}, {}, {}}.valid()));
  EXPECT_FALSE((CaptureTarget{"b", std::string(2049, 'n'), {}, {}, {}}.valid()));
}

TEST(CaptureRecords, OriginalRules) {
  struct Case {
    std::string mime;
    std::string filename;
    const char* origin;  // JSON or null
    bool valid;
  };
  const Case cases[] = {
      {"image/png", "photo.png", nullptr, true},
      {"image/png", " spaced name.png ", nullptr, true},
      {"image/png", "   ", nullptr, false},
      {"image/png", "a/b.png", nullptr, false},
      {"image/png", "a\\b.png", nullptr, false},
      {"image/png", "tab\there.png", nullptr, false},
      {"image/png", "c1\u0085.png", nullptr, false},
      {"image/png", std::string(1025, 'f'), nullptr, false},
      {std::string(65, 'm'), "f", nullptr, false},
      {"image/png", "f", "{}", true},
      {"application/pdf", "f.pdf", "{}", false},
      {"image/png", "f", R"({"imageUrl":"http://example.com/a.png","pageUrl":"https://example.com/p"})", true},
      {"image/png", "f", R"({"imageUrl":"ftp://example.com/a.png"})", false},
      {"image/png", "f", R"({"imageUrl":"http://user@example.com/a.png"})", false},
      {"image/png", "f", R"({"pageUrl":"http://:pw@example.com/"})", false},
      {"image/png", "f", R"({"imageUrl":"http://example.com/a b.png"})", false},
      {"image/png", "f", R"({"imageUrl":"/relative/a.png"})", false},
      {"image/png", "f", R"({"imageUrl":"http:///"})", false},
      {"image/png", "f", R"({"attribution":"Photo by A. Person"})", true},
      {"image/png", "f", R"({"attribution":"  "})", false},
      {"image/png", "f", R"({"attribution":"line\nbreak"})", false},
  };
  for (const Case& c : cases) {
    CaptureOriginal original{kHash, c.mime, c.filename, std::nullopt};
    if (c.origin) {
      json::Value wrapper = json::Value::object();
      wrapper["original"] = {{"hash", kHash}, {"mime", c.mime}, {"filename", c.filename}, {"origin", parse(c.origin)}};
      original = *read_capture_details(wrapper).value().original;
    }
    EXPECT_EQ(original.valid(), c.valid) << c.mime << " " << c.filename << " " << (c.origin ? c.origin : "");
  }
  EXPECT_FALSE((CaptureOriginal{std::string(64, 'A'), "image/png", "f", std::nullopt}.valid()));
}

TEST(CaptureQueue, IdsBodiesAndDetailsRows) {
  auto store = open_store();
  const std::optional<CaptureDetails> none;
  const std::optional<CaptureDetails> with_original =
      details((std::string(R"({"original":{"hash":")") + kHash + R"(","mime":"image/png","filename":"a.png"}})").c_str());
  struct Case {
    std::string id;
    std::string body;
    bool original;
    const char* outcome;
  };
  const std::string invalid = "this capture could not be saved";
  const Case cases[] = {
      {"0f8fad5bd9cb469fa16570867728950e", "x", false, invalid.c_str()},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}", "x", false, invalid.c_str()},
      {"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e", "x", false, invalid.c_str()},
      {"0f8fad5b-d9cb-469f-a165-70867728950g", "x", false, invalid.c_str()},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", "upper", false, "queued"},
      {id_number(1), " \n\t\u3000 ", false, invalid.c_str()},
      {id_number(2), " \n\t ", true, "queued"},
      {id_number(3), "  " + std::string(262'144, 'b') + "\n", false, "queued"},
      {id_number(4), std::string(262'145, 'b'), false, invalid.c_str()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(enqueue_failure(*store, c.id, c.body, c.original ? with_original : none), c.outcome) << c.id;
  }
  const std::vector<PendingCapture> queued = pending(*store).value();
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued[0].id, "0F8FAD5B-D9CB-469F-A165-70867728950E");
  EXPECT_EQ(queued[1].body, "");
  EXPECT_EQ(queued[1].details->original->hash, kHash);
  EXPECT_EQ(queued[2].body.size(), 262'144u);
  EXPECT_EQ(to_json(queued[0]), parse(R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","body":"upper"})"));
}

TEST(CaptureQueue, ResubmissionMustMatchExactly) {
  auto store = open_store();
  const CaptureDetails destination = details(R"({"destination":["b","Board",[1,2],null,null]})");
  ASSERT_TRUE(enqueue(*store, kId, " note ", destination));
  EXPECT_TRUE(enqueue(*store, kId, "note\n", destination));
  EXPECT_FALSE(enqueue(*store, kId, "note!", destination));
  EXPECT_FALSE(enqueue(*store, kId, "note", std::nullopt));
  EXPECT_FALSE(enqueue(*store, kId, "note", details(R"({"destination":["b","Board",[1,3],null,null]})")));
  const std::vector<PendingCapture> queued = pending(*store).value();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].body, "note");
  EXPECT_EQ(queued[0].details->destination->point.y, 2);

  // Empty details are no details: the resubmission without any matches.
  const std::string other = id_number(9);
  ASSERT_TRUE(enqueue(*store, other, "plain", details(R"({"destination":null,"original":null})")));
  EXPECT_TRUE(enqueue(*store, other, "plain", std::nullopt));
  EXPECT_FALSE(pending(*store).value()[1].details);
}

TEST(CaptureQueue, PagesOfTwoHundredUntilAcknowledged) {
  auto store = open_store();
  for (int i = 0; i < 250; ++i) ASSERT_TRUE(enqueue(*store, id_number(i), "capture " + std::to_string(i), {}));
  std::vector<PendingCapture> first = pending(*store).value();
  ASSERT_EQ(first.size(), 200u);
  EXPECT_EQ(first.front().id, id_number(0));
  EXPECT_EQ(first.back().id, id_number(199));
  EXPECT_EQ(pending(*store).value().size(), 200u);

  std::vector<std::string> ids;
  for (const PendingCapture& capture : first) ids.push_back(capture.id);
  ids.push_back(id_number(999));
  ASSERT_TRUE(acknowledge(*store, ids));
  std::vector<PendingCapture> rest = pending(*store).value();
  ASSERT_EQ(rest.size(), 50u);
  EXPECT_EQ(rest.front().id, id_number(200));
  ASSERT_TRUE(acknowledge(*store, {}));
  EXPECT_EQ(pending(*store).value().size(), 50u);

  // An acknowledged id is forgotten and may be queued again.
  ASSERT_TRUE(enqueue(*store, id_number(0), "again", {}));
  EXPECT_EQ(pending(*store).value().back().body, "again");
}

TEST(CaptureQueue, AcknowledgeTakesTheDetailsRowAlong) {
  auto store = open_store();
  ASSERT_TRUE(enqueue(*store, kId, "n", details(R"({"destination":["b","B",[0,0],null,null]})")));
  ASSERT_TRUE(acknowledge(*store, {kId}));
  auto rows = store->with_connection([](platform::sqlite::Connection& connection) -> Result<std::int64_t, StoreError> {
    auto statement = platform::sqlite::Statement::prepare(connection, "SELECT count(*) FROM quick_capture_details");
    if (!statement.value().step().value()) return ok(std::int64_t{-1});
    return ok(statement.value().column_int64(0));
  });
  EXPECT_EQ(rows.value(), 0);
}

TEST(CaptureQueue, UnreadableStoredDetailsFailThePendingList) {
  auto store = open_store();
  ASSERT_TRUE(enqueue(*store, kId, "n", details(R"({"destination":["b","B",[0,0],null,null]})")));
  auto broken = store->with_connection([](platform::sqlite::Connection& connection) -> Result<void, StoreError> {
    auto ran = connection.execute("UPDATE quick_capture_details SET details = '{\"surprise\":1}'");
    if (!ran) return err(StoreError::database(ran.error()));
    return ok();
  });
  ASSERT_TRUE(broken);
  auto listed = pending(*store);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind, StoreError::Kind::Encoding);
}

}  // namespace
}  // namespace mivora::capture_queue
