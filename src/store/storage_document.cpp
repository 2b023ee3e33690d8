#include "store/storage_document.h"

#include <array>
#include <map>
#include <string_view>

#include <mivora/json_lookup.h>
#include <mivora/rich_text.h>

namespace mivora::storage {

namespace {

constexpr std::uint64_t kFirstVersion = 1;
constexpr std::uint64_t kLastVersion = 2;
constexpr std::string_view kRootBoard = "root";
constexpr std::string_view kBoardIdKey = "boardId";
constexpr std::string_view kBoardsKey = "boards";
constexpr std::string_view kObjectsKey = "objects";
constexpr std::array<std::string_view, 4> kViewKeys = {"boardViews", "boardTrail", "lastScreen",
                                                       "localHistory"};
constexpr std::array<std::string_view, 5> kCurrentBoardKeys = {
    "placements", "edges", "sections", "boardTitle", "templateOrigin"};

using json_lookup::member;

bool valid_version(const json::Value* version) {
  if (!version) return false;
  if (version->is_number_unsigned()) {
    auto number = version->get<std::uint64_t>();
    return number == kFirstVersion || number == kLastVersion;
  }
  if (version->is_number_integer()) {
    auto number = version->get<std::int64_t>();
    return number == static_cast<std::int64_t>(kFirstVersion) ||
           number == static_cast<std::int64_t>(kLastVersion);
  }
  return false;
}

bool valid_materials(const json::Value* objects) {
  if (!objects || !objects->is_object()) return false;
  for (const auto& [id, material] : objects->items()) {
    if (!rich_text::valid_material(material)) return false;
  }
  return true;
}

bool is_array(const json::Value* value) { return value && value->is_array(); }

StoreError invalid_workspace() { return StoreError{StoreError::Kind::InvalidWorkspace, {}}; }

template <typename List>
bool listed(const List& keys, std::string_view key) {
  for (std::string_view listed_key : keys) {
    if (listed_key == key) return true;
  }
  return false;
}

// The members of an object, some of them taken from elsewhere, by name.
using Members = std::map<std::string_view, const json::Value*>;

// A document's content as the comparison sees it, pointing into the
// document instead of copying it: the view state is left out, and the
// current board's own keys stand as its entry under "boards".
struct Content {
  const json::Value* whole = nullptr;  // a document that is not an object
  Members members;                     // the top-level members that stay as they are
  bool assembled_boards = false;       // "boards" is assembled: `boards` with the current board
  const json::Value* boards = nullptr; // the document's "boards" object, when it has one
  std::string current_board;
  Members current;                     // the current board's keys, gathered
};

Content content_of(const json::Value& document) {
  Content content;
  if (!document.is_object()) {
    content.whole = &document;
    return content;
  }
  const json::Value* board_id = member(document, kBoardIdKey);
  bool gathers = !board_id || board_id->is_string();
  const json::Value* boards = member(document, kBoardsKey);
  content.assembled_boards = gathers && (!boards || boards->is_object());
  if (gathers) content.current_board = board_id ? board_id->get<std::string>() : std::string(kRootBoard);
  for (const auto& [key, value] : document.items()) {
    if (listed(kViewKeys, key) || key == kBoardIdKey) continue;
    if (gathers && listed(kCurrentBoardKeys, key)) {
      content.current.emplace(key, &value);
    } else if (content.assembled_boards && key == kBoardsKey) {
      content.boards = &value;
    } else {
      content.members.emplace(key, &value);
    }
  }
  return content;
}

// An entry of an assembled "boards": a board of the document, or the
// current board's gathered keys.
struct BoardEntry {
  const json::Value* board = nullptr;
  const Members* gathered = nullptr;
};

bool equal_members(const Members& gathered, const json::Value& object) {
  if (!object.is_object() || object.size() != gathered.size()) return false;
  for (const auto& [key, value] : gathered) {
    const json::Value* other = member(object, key);
    if (!other || !json::equal(*value, *other)) return false;
  }
  return true;
}

bool equal_members(const Members& a, const Members& b) {
  if (a.size() != b.size()) return false;
  for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right) {
    if (left->first != right->first || !json::equal(*left->second, *right->second)) return false;
  }
  return true;
}

bool equal_entries(const BoardEntry& a, const BoardEntry& b) {
  if (a.gathered && b.gathered) return equal_members(*a.gathered, *b.gathered);
  if (a.gathered) return equal_members(*a.gathered, *b.board);
  if (b.gathered) return equal_members(*b.gathered, *a.board);
  return json::equal(*a.board, *b.board);
}

std::size_t assembled_size(const Content& content) {
  std::size_t others = content.boards ? content.boards->size() : 0;
  bool replaces = content.boards && content.boards->contains(content.current_board);
  return others + (replaces ? 0 : 1);
}

std::optional<BoardEntry> assembled_entry(const Content& content, std::string_view board) {
  if (board == content.current_board) return BoardEntry{nullptr, &content.current};
  if (!content.boards) return std::nullopt;
  const json::Value* found = member(*content.boards, board);
  if (!found) return std::nullopt;
  return BoardEntry{found, nullptr};
}

// The assembled "boards" of `a` against `b`'s "boards", assembled or not.
bool equal_boards(const Content& a, const Content& b, const json::Value* plain_b) {
  std::size_t size_b = b.assembled_boards ? assembled_size(b) : plain_b->size();
  if (!b.assembled_boards && !plain_b->is_object()) return false;
  if (assembled_size(a) != size_b) return false;
  auto entry_of_b = [&](std::string_view board) -> std::optional<BoardEntry> {
    if (b.assembled_boards) return assembled_entry(b, board);
    const json::Value* found = member(*plain_b, board);
    if (!found) return std::nullopt;
    return BoardEntry{found, nullptr};
  };
  auto same = [&](std::string_view board) {
    auto left = assembled_entry(a, board);
    auto right = entry_of_b(board);
    return left && right && equal_entries(*left, *right);
  };
  if (!same(a.current_board)) return false;
  if (!a.boards) return true;
  for (const auto& [board, value] : a.boards->items()) {
    if (board != a.current_board && !same(board)) return false;
  }
  return true;
}

bool equal_content(const Content& a, const Content& b) {
  if (a.whole || b.whole) return a.whole && b.whole && json::equal(*a.whole, *b.whole);
  if (!a.assembled_boards && !b.assembled_boards) return equal_members(a.members, b.members);
  if (a.assembled_boards && b.assembled_boards) {
    return equal_members(a.members, b.members) && equal_boards(a, b, nullptr);
  }
  const Content& assembled = a.assembled_boards ? a : b;
  const Content& plain = a.assembled_boards ? b : a;
  auto plain_boards = plain.members.find(kBoardsKey);
  if (plain_boards == plain.members.end()) return false;
  Members others = plain.members;
  others.erase(kBoardsKey);
  return equal_members(assembled.members, others) &&
         equal_boards(assembled, plain, plain_boards->second);
}

// The materials of an earlier form whose texts can be copied: its "objects"
// with one recorded span per entry.
const json::Value::object_t* reusable_materials(const StoredForm* earlier) {
  if (!earlier || !earlier->document) return nullptr;
  const json::Value* objects = member(*earlier->document, kObjectsKey);
  if (!objects || !objects->is_object() || objects->size() != earlier->materials.size()) return nullptr;
  return &objects->get_ref<const json::Value::object_t&>();
}

void write_name(std::string& text, const std::string& name) {
  json::serialize_to(text, json::Value(name));
  text += ':';
}

// Writes "objects" as json::serialize would, recording where each material's
// text lies. A material equal to the earlier form's one of the same id has
// the same text, so that text is copied rather than written again.
void write_materials(StoredForm& form, const json::Value& objects, const StoredForm* earlier) {
  std::string& text = form.text;
  const json::Value::object_t* earlier_objects = reusable_materials(earlier);
  json::Value::object_t::const_iterator earlier_entry;
  std::size_t earlier_index = 0;
  if (earlier_objects) earlier_entry = earlier_objects->begin();
  form.materials.reserve(objects.size());
  text += '{';
  for (const auto& [id, material] : objects.get_ref<const json::Value::object_t&>()) {
    if (!form.materials.empty()) text += ',';
    write_name(text, id);
    const std::size_t offset = text.size();
    bool copied = false;
    if (earlier_objects) {
      while (earlier_entry != earlier_objects->end() && earlier_entry->first < id) {
        ++earlier_entry;
        ++earlier_index;
      }
      if (earlier_entry != earlier_objects->end() && earlier_entry->first == id &&
          json::equal(earlier_entry->second, material)) {
        const TextSpan& span = earlier->materials[earlier_index];
        text.append(earlier->text, span.offset, span.length);
        copied = true;
      }
    }
    if (!copied) json::serialize_to(text, material);
    form.materials.push_back(TextSpan{offset, text.size() - offset});
  }
  text += '}';
}

void write_document(StoredForm& form, const StoredForm* earlier) {
  const json::Value& document = *form.document;
  std::string& text = form.text;
  if (earlier) text.reserve(earlier->text.size() + earlier->text.size() / 8);
  text += '{';
  bool first = true;
  for (const auto& [key, value] : document.get_ref<const json::Value::object_t&>()) {
    if (!first) text += ',';
    first = false;
    write_name(text, key);
    if (key == kObjectsKey && value.is_object()) {
      write_materials(form, value, earlier);
    } else {
      json::serialize_to(text, value);
    }
  }
  text += '}';
}

}  // namespace

bool valid_document(const json::Value& document) {
  if (!document.is_object()) return false;
  return valid_version(member(document, "version")) &&
         valid_materials(member(document, kObjectsKey)) &&
         is_array(member(document, "placements")) && is_array(member(document, "edges"));
}

Result<StoredForm, StoreError> stored_form(const json::Value& document, const StoredForm* earlier) {
  if (!valid_document(document)) return err(invalid_workspace());
  StoredForm form{&document, {}, {}};
  write_document(form, earlier);
  if (form.text.size() > kMaxDocumentBytes) return err(invalid_workspace());
  return ok(std::move(form));
}

bool content_changed(const json::Value& previous, const json::Value& document) {
  return !equal_content(content_of(previous), content_of(document));
}

}  // namespace mivora::storage
