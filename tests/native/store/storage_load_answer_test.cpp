// The load answer is built around the stored text instead of serialising the
// document again; the page must receive the very bytes it received before.
#include <gtest/gtest.h>

#include <mivora/json.h>

#include "store/storage.h"

namespace mivora {
namespace {

// Values whose written form depends on the writer's choices: escapes,
// non-ASCII text, number forms, empty containers and member order.
json::Value awkward_document() {
  json::Value material{{"kind", "note"},
                       {"title", "Grüße aus 東京 🦊 \"quoted\" \\ back"},
                       {"body", std::string("tab\tnewline\ncontrol\x01 end")},
                       {"zIndex", 0.1},
                       {"big", 9007199254740993LL},
                       {"negative", -0.5},
                       {"exponent", 1e300},
                       {"empty", json::Value::object()},
                       {"list", json::Value::array()}};
  return {{"version", 1},
          {"objects", {{"zeta", material}, {"alpha", material}, {"Émile", material}}},
          {"placements", json::Value::array()},
          {"edges", json::Value::array()},
          {"boardTitle", "Board"}};
}

TEST(LoadAnswer, IsTheSameTextAsTheSerialisedAnswer) {
  auto opened = Store::open(":memory:");
  ASSERT_TRUE(opened) << opened.error().debug_text();
  Store& store = *opened.value();
  ASSERT_EQ(store.save_document(0, awkward_document(), SaveKind::Local).value_or(0), 1);
  json::Value edited = awkward_document();
  edited["boardTitle"] = "Edited";
  ASSERT_EQ(store.save_document(1, edited, SaveKind::Local).value_or(0), 2);

  auto loaded = store.load();
  ASSERT_TRUE(loaded && loaded.value());
  SavedWorkspace saved = *loaded.value();
  ASSERT_FALSE(saved.stored_text.empty());
  std::string answer = as_json_text(saved);
  EXPECT_EQ(answer, json::serialize(as_json(saved)));
  EXPECT_EQ(json::parse(answer).value(), (json::Value{{"revision", 2}, {"document", edited}}));
}

TEST(LoadAnswer, WithoutStoredTextTheDocumentIsSerialised) {
  SavedWorkspace saved{7, awkward_document(), {}};
  EXPECT_EQ(as_json_text(saved), json::serialize(as_json(saved)));
}

}  // namespace
}  // namespace mivora
