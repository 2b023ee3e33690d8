/*
 * Tests content_changed, stored_form, compared_form and apply_delta on JSON documents built from
 * literal text by the parsed helper. The content_changed cases expect view state and a switch of
 * the current board to count as no change, and any other difference to count as one. The
 * stored_form cases expect compact, byte-ordered text equal to json::serialize, including when the
 * text is copied from an earlier form. The compared_form cases expect a delta naming the changed
 * top-level members and materials. Applying that delta to the earlier document must give the new
 * document exactly.
 */
#include "store/storage_document.h"

#include <gtest/gtest.h>

namespace mivora::storage {
namespace {

// A literal that fails to parse records a non-fatal failure that names the text and yields a
// default json::Value, so one bad case does not stop the other cases in a loop.
json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? value.value() : json::Value();
}

TEST(ContentChanged, TakesTheCurrentBoardsKeysAsItsEntryUnderBoards) {
  struct Case {
    const char* name;
    const char* previous;
    const char* document;
    bool changed;
  };
  // In the replaced-not-merged case, the previous root entry has edges, but the top-level
  // boardTitle R becomes the whole root entry, so both sides end up as {root:{boardTitle:R}} and
  // count as unchanged.
  const Case cases[] = {
      {"a named current board against the same boards seen from the root",
       R"({"boardId":"b1","placements":[],"boardTitle":"A","boards":{"root":{"boardTitle":"R"}},"objects":{}})",
       R"({"boardId":"root","boardTitle":"R","boards":{"b1":{"boardTitle":"A","placements":[]}},"objects":{}})",
       false},
      {"no board id means the root board",
       R"({"boardTitle":"R","boards":{"b1":{"boardTitle":"A"}}})",
       R"({"boardId":"b1","boardTitle":"A","boards":{"root":{"boardTitle":"R"}}})", false},
      {"the current board's entry is replaced, not merged",
       R"({"boardTitle":"R","boards":{"root":{"boardTitle":"R","edges":[]}}})",
       R"({"boardTitle":"R","boards":{}})", false},
      {"boards are added when absent",
       R"({"boardTitle":"R"})", R"({"boardId":5,"boards":{"root":{"boardTitle":"R"}}})", false},
      {"boards that are not an object drop the current board's keys",
       R"({"boardTitle":"A","boards":[1]})", R"({"boardTitle":"B","boards":[1]})", false},
      {"a null boards counts as present",
       R"({"boardTitle":"A","boards":null})", R"({"boardTitle":"B","boards":null})", false},
      {"a board id that is not text leaves the keys in place",
       R"({"boardId":7,"boardTitle":"A"})", R"({"boardId":8,"boardTitle":"B"})", true},
      {"a board id that is not text and boards",
       R"({"boardId":7,"boardTitle":"A","boards":{"root":{"boardTitle":"A"}}})",
       R"({"boardTitle":"A","boards":{}})", true},
      {"an assembled board against plain boards of the same content",
       R"({"boardId":7,"boards":{"root":{"boardTitle":"A"}}})", R"({"boardTitle":"A"})", false},
      {"view state is not content",
       R"({"boardViews":{},"boardTrail":[],"lastScreen":{},"localHistory":{},"objects":{}})",
       R"({"boardViews":{"b":1},"boardTrail":["root"],"lastScreen":[],"objects":{}})", false},
      {"appearance stays at the top",
       R"({"boardId":"b1","appearance":"dots"})", R"({"boardId":"b1","appearance":"grid"})", true},
      {"a document that is not an object", "[1,2]", "[1,2]", false},
      {"an object against a non-object", "{}", "[]", true},
  };
  // Each case runs in both orders, so the expected result is required to be symmetric, and a fault
  // that shows in only one direction still fails.
  for (const Case& test : cases) {
    EXPECT_EQ(content_changed(parsed(test.previous), parsed(test.document)), test.changed) << test.name;
    EXPECT_EQ(content_changed(parsed(test.document), parsed(test.previous)), test.changed)
        << test.name << ", compared the other way";
  }
}

TEST(ContentChanged, SwitchingBoardsIsNoChangeButEditsAre) {
  json::Value base = parsed(
      R"({"version":1,"boardId":"root","boardTitle":"A","objects":{"m":{"kind":"note"}},"placements":[],"edges":[],
          "boards":{"b1":{"boardTitle":"B","placements":[],"edges":[]}}})");
  json::Value viewed = base;
  viewed["boardViews"] = {{"root", {{"x", 1}}}};
  viewed["lastScreen"] = {{"kind", "inbox"}};
  // boardViews and lastScreen differ, but they are view state, so the two documents count as the
  // same.
  EXPECT_FALSE(content_changed(base, viewed));

  // Switching to b1 with its keys moved to the top and root's moved into boards.
  json::Value switched = parsed(
      R"({"version":1,"boardId":"b1","boardTitle":"B","objects":{"m":{"kind":"note"}},"placements":[],"edges":[],
          "boards":{"root":{"boardTitle":"A","placements":[],"edges":[]}}})");
  // b1's keys sit at the top and root's sit under boards here, which gives the same boards as base
  // seen from b1, so this counts as no change.
  EXPECT_FALSE(content_changed(base, switched));

  json::Value with_appearance = switched;
  with_appearance["appearance"] = "dots";
  EXPECT_TRUE(content_changed(base, with_appearance));

  json::Value edited = base;
  edited["objects"]["m"]["title"] = "New";
  EXPECT_TRUE(content_changed(base, edited));

  // version 1.0 against 1 counts as a change, so the comparison tells an integer from a float of
  // the same value.
  json::Value float_version = base;
  float_version["version"] = 1.0;
  EXPECT_TRUE(content_changed(base, float_version));
}

TEST(StoredForm, IsCompactWithKeysInByteOrder) {
  json::Value document = parsed(R"({"version":1, "placements":[], "edges":[], "objects":{"b":{}, "a":{"z":1,"Z":2}}})");
  auto form = stored_form(document);
  ASSERT_TRUE(form);
  // Keys sort by bytes, so "Z" (0x5A) comes before "z" (0x7A) and "edges" comes before "objects".
  // No spaces are written.
  EXPECT_EQ(form.value().text, R"({"edges":[],"objects":{"a":{"Z":2,"z":1},"b":{}},"placements":[],"version":1})");
  // The form points at the document it was built from rather than holding a copy, so the document
  // has to outlive the form.
  EXPECT_EQ(form.value().document, &document);
}

// A form built from an earlier one copies the text of unchanged materials;
// the text must be what the plain writer gives, and its recorded spans must
// serve the form after it in turn.
TEST(StoredForm, CopiedFromAnEarlierFormIsTheTextThePlainWriterGives) {
  struct Case {
    const char* name;
    const char* earlier;
    const char* document;
  };
  // The cases cover spans that have to be dropped or shifted: escaped names, 1 against 1.0, -0.0
  // against 0.0, an emptied map and materials that are not objects.
  const Case cases[] = {
      {"one material changed", R"({"a":{"title":"A"},"b":{"title":"B"},"c":{"title":"C"}})",
       R"({"a":{"title":"A"},"b":{"title":"B2"},"c":{"title":"C"}})"},
      {"a material added between and one removed", R"({"a":{"n":1},"c":{"n":3},"d":{"n":4}})",
       R"({"a":{"n":1},"b":{"n":2},"d":{"n":4}})"},
      {"names that need escaping", R"({"q\"t":{"n":1},"é\u0001":{"t":"ü\n"},"z":[]})",
       R"({"q\"t":{"n":1},"é\u0001":{"t":"ü\n"},"zz":[]})"},
      {"an integer against a float of the same value", R"({"a":{"n":1},"b":{"n":-0.0}})",
       R"({"a":{"n":1.0},"b":{"n":0.0}})"},
      {"nothing left", R"({"a":{"n":1}})", R"({})"},
      {"from nothing", R"({})", R"({"a":{"n":1},"b":null})"},
      {"materials that are not objects", R"({"a":"x","b":[1,2],"c":7})", R"({"a":"x","b":[1,2,3],"c":7})"},
  };
  // Every document has the same fixed members and a title that differs from its partner's, so the
  // text around objects always changes while the materials vary case by case.
  auto document_with = [](const char* objects, const char* title) {
    json::Value document = parsed(R"({"version":1,"placements":[],"edges":[],"view":{"x":1}})");
    document["objects"] = parsed(objects);
    document["boardTitle"] = title;
    return document;
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const json::Value earlier = document_with(test.earlier, "Before");
    const json::Value document = document_with(test.document, "After");
    auto earlier_form = stored_form(earlier);
    ASSERT_TRUE(earlier_form);
    // Passing the earlier form lets the text of unchanged materials be copied from it.
    auto form = stored_form(document, &earlier_form.value());
    ASSERT_TRUE(form);
    EXPECT_EQ(form.value().text, json::serialize(document));

    json::Value later = document;
    later["boardTitle"] = "Later";
    // An emptied objects map has no first member to overwrite, so only the title changes in that
    // case.
    if (!later["objects"].empty()) *later["objects"].begin() = json::Value{{"changed", true}};
    // Builds from a form that was itself copied, which checks that the spans it recorded still
    // point at the right text.
    auto later_form = stored_form(later, &form.value());
    ASSERT_TRUE(later_form);
    EXPECT_EQ(later_form.value().text, json::serialize(later)) << "a form copied from a copied form";
  }
}

// What a form finds changed against an earlier one drives the rest of a
// save: the kept document is the earlier one with those changes applied,
// and the content comparison takes them as given.
TEST(ComparedForm, FindsTheChangedMembersAndMaterials) {
  struct Case {
    const char* name;
    const char* earlier;
    const char* document;
    std::vector<std::string> members;
    std::vector<std::string> materials;
  };
  // Expected names are sorted. Members that were added or removed, such as inbox and trash, are
  // listed. In the board switch, edges stays [] on both sides, so it is not listed.
  const Case cases[] = {
      {"nothing", R"({"objects":{"a":{"n":1}}})", R"({"objects":{"a":{"n":1}}})", {}, {}},
      {"the view alone", R"({"objects":{"a":{"n":1}},"boardViews":{"x":1}})",
       R"({"objects":{"a":{"n":1}},"boardViews":{"x":2},"lastScreen":"board"})", {"boardViews", "lastScreen"}, {}},
      {"materials edited, added and removed", R"({"objects":{"a":{"n":1},"b":{"n":2},"c":{"n":3}}})",
       R"({"objects":{"a":{"n":1},"b":{"n":20},"bb":{"n":4}}})", {}, {"b", "bb", "c"}},
      {"a member and a material", R"({"objects":{"a":{"n":1}},"trash":{}})",
       R"({"objects":{"a":{"n":1.0}},"inbox":["a"]})", {"inbox", "trash"}, {"a"}},
      {"switching boards", R"({"objects":{},"boardId":"b1","boardTitle":"A","placements":[],"edges":[],
          "boards":{"root":{"placements":[1],"edges":[]}}})",
       R"({"objects":{},"boardId":"root","placements":[1],"edges":[],
          "boards":{"b1":{"boardTitle":"A","placements":[],"edges":[]}}})",
       {"boardId", "boardTitle", "boards", "placements"}, {}},
  };
  auto document_of = [](const char* members) {
    json::Value document = parsed(members);
    if (!document.contains("placements")) document["placements"] = json::Value::array();
    if (!document.contains("edges")) document["edges"] = json::Value::array();
    document["version"] = 1;
    return document;
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const json::Value earlier = document_of(test.earlier);
    const json::Value document = document_of(test.document);
    auto earlier_form = stored_form(earlier);
    ASSERT_TRUE(earlier_form);
    auto compared = compared_form(document, &earlier_form.value());
    ASSERT_TRUE(compared);
    EXPECT_EQ(compared.value().form.text, json::serialize(document));
    ASSERT_TRUE(compared.value().delta);
    const DocumentDelta& delta = *compared.value().delta;
    EXPECT_EQ(delta.members, test.members);
    EXPECT_EQ(delta.materials, test.materials);
    // Giving content_changed the delta has to give the same answer as a full comparison of the two
    // documents.
    EXPECT_EQ(content_changed(earlier, document, delta), content_changed(earlier, document));

    // Starts from a copy of the earlier document, so the check shows that the delta names every
    // difference.
    json::Value kept = earlier;
    apply_delta(kept, document, delta);
    EXPECT_TRUE(json::equal(kept, document)) << json::serialize(kept);
  }
}

TEST(ComparedForm, ChecksTheMaterialsThatChanged) {
  const json::Value earlier = parsed(R"({"version":1,"placements":[],"edges":[],"objects":{"a":{"kind":"note"}}})");
  auto earlier_form = stored_form(earlier);
  ASSERT_TRUE(earlier_form);
  // A pdf with richText is rejected whether it is added as b or replaces a, so the checks cover
  // both new and edited materials.
  for (const char* objects : {R"({"a":{"kind":"note"},"b":{"kind":"pdf","richText":{}}})",
                              R"({"a":{"kind":"pdf","richText":{}}})"}) {
    SCOPED_TRACE(objects);
    json::Value document = earlier;
    document["objects"] = parsed(objects);
    auto compared = compared_form(document, &earlier_form.value());
    ASSERT_FALSE(compared);
    EXPECT_EQ(compared.error().kind, StoreError::Kind::InvalidWorkspace);
  }
  json::Value without_edges = earlier;
  without_edges.erase("edges");
  // Only failure is expected here; the error kind is not checked.
  EXPECT_FALSE(compared_form(without_edges, &earlier_form.value()));
}

}  // namespace
}  // namespace mivora::storage
