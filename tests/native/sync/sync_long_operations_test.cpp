// Operations longer than an ordinary JSON answer: the resumable upload sends
// them, and the feed page and the snapshot that bring them back must be read
// too, or the sending device stops syncing and no other device can join.
#include <gtest/gtest.h>

#include "sync_test_support.h"

namespace mivora::sync_test {
namespace {

using storage_test::query_integer;
using storage_test::TempFolder;
using testing::SyncServerSettings;
using testing::SyncTestServer;

// A workspace of `count` notes whose bodies are `body_bytes` long each.
json::Value long_notes(int count, std::size_t body_bytes) {
  std::map<std::string, std::string> titles;
  for (int index = 0; index < count; ++index) titles["n" + std::to_string(index)] = "Note " + std::to_string(index);
  json::Value document = notes_document(titles);
  for (json::Value& material : document["objects"]) material["body"] = std::string(body_bytes, 'w');
  return document;
}

std::size_t serialized_size(const json::Value& document) { return json::serialize(document).size(); }

// Device a connects with `document` and keeps syncing; device b joins
// afterwards, and an edit on b reaches a.
void share_between_two_devices(SyncTestServer& server, const sync::ApiSettings& settings,
                               const json::Value& document) {
  std::string library = server.create_library("Field notes");
  TempFolder folder_a;
  TempFolder folder_b;
  HttpClient a{folder_a.path(), server};
  HttpClient b{folder_b.path(), server};
  a.servers->settings = settings;
  b.servers->settings = settings;

  a.save(document);
  a.connect(library);
  for (int cycle = 0; cycle < 3; ++cycle) a.must_sync();
  EXPECT_EQ(query_integer(*a.store, "SELECT COUNT(*) FROM sync_outbox"), 0);
  EXPECT_EQ(flatten(a.document()), server.entities(library));

  b.save(notes_document({}));
  b.connect(library);
  b.must_sync();
  EXPECT_EQ(flatten(b.document()), server.entities(library));

  json::Value edited = document;
  edited["objects"]["n0"]["title"] = "Edited on b";
  b.save(edited);
  b.must_sync();
  a.must_sync();
  EXPECT_EQ(a.notes().at("n0"), "Edited on b");
  EXPECT_EQ(flatten(a.document()), flatten(b.document()));
}

TEST(SyncLongOperations, AWorkspaceLongerThanAJsonAnswerIsSharedWithSmallLimits) {
  SyncTestServer server({.chunk_bytes = 1'024});
  sync::ApiSettings settings;
  settings.max_json_request_bytes = 2'048;
  settings.max_json_answer_bytes = 4'096;
  settings.max_uploaded_command_bytes = 65'536;
  settings.upload_chunk_bytes = 1'024;
  settings.page_framing_bytes = 1'024;
  json::Value document = long_notes(10, 1'000);
  ASSERT_GT(serialized_size(document), settings.max_json_answer_bytes);
  share_between_two_devices(server, settings, document);
}

// The program's own limits: a hundred notes of 100 KB make one operation of
// about 10 MB, over the 8 MiB of an ordinary answer.
TEST(SyncLongOperations, AWorkspaceOfAHundredLongNotesIsShared) {
  SyncTestServer server;
  json::Value document = long_notes(100, 100'000);
  ASSERT_GT(serialized_size(document), sync::kMaxJsonAnswerBytes);
  share_between_two_devices(server, {}, document);
}

}  // namespace
}  // namespace mivora::sync_test
