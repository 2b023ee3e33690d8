#include "store/storage_document.h"

#include <algorithm>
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

using Object = json::Value::object_t;

void write_name(std::string& text, const std::string& name) {
  json::serialize_to(text, json::Value(name));
  text += ':';
}

// The entries of one object written one after another, recording where
// each lies. An entry copied from an earlier text that follows the previous
// copied one there is copied with it in one piece, commas and all, so a
// long stretch of unchanged entries costs one copy.
class EntryWriter {
 public:
  EntryWriter(std::string& text, std::vector<TextSpan>& spans, const std::string* earlier_text)
      : text_(text), spans_(spans), earlier_text_(earlier_text) {}
  EntryWriter(const EntryWriter&) = delete;
  EntryWriter& operator=(const EntryWriter&) = delete;

  void copy(const TextSpan& earlier) {
    if (run_open_ && earlier.offset == run_end_ + 1) {
      ++entries_;
      spans_.push_back(TextSpan{run_start_ + (earlier.offset - run_begin_), earlier.length});
      run_end_ = earlier.offset + earlier.length;
      return;
    }
    flush();
    separate();
    run_open_ = true;
    run_begin_ = earlier.offset;
    run_end_ = earlier.offset + earlier.length;
    run_start_ = text_.size();
    spans_.push_back(TextSpan{run_start_, earlier.length});
  }

  // Starts an entry written anew: its name is written, its value is the
  // caller's to write before the next call.
  void open(const std::string& name) {
    flush();
    separate();
    open_offset_ = text_.size();
    write_name(text_, name);
  }
  void close() { spans_.push_back(TextSpan{open_offset_, text_.size() - open_offset_}); }

  void write(const std::string& name, const json::Value& value) {
    open(name);
    json::serialize_to(text_, value);
    close();
  }

  void finish() { flush(); }

 private:
  void separate() {
    if (entries_++ > 0) text_ += ',';
  }
  void flush() {
    if (!run_open_) return;
    text_.append(*earlier_text_, run_begin_, run_end_ - run_begin_);
    run_open_ = false;
  }

  std::string& text_;
  std::vector<TextSpan>& spans_;
  const std::string* earlier_text_;
  std::size_t entries_ = 0;
  bool run_open_ = false;
  std::size_t run_begin_ = 0;  // in the earlier text
  std::size_t run_end_ = 0;
  std::size_t run_start_ = 0;  // where the run begins in the new text
  std::size_t open_offset_ = 0;
};

// The earlier object whose entries' texts `spans` records, when it can serve.
const Object* comparable(const json::Value* earlier, const std::vector<TextSpan>& spans) {
  if (!earlier || !earlier->is_object() || earlier->size() != spans.size()) return nullptr;
  return &earlier->get_ref<const Object&>();
}

// Writes `object`'s entries, each equal to the earlier object's entry of the
// same name copied from the earlier text. Names that differ or that only one
// side has go to `changed` in byte order; an entry written anew must pass
// `accepts`, or the writing stops with false. `writes_itself` may take an
// entry over (name, value, the earlier value or nullptr) and answer true.
template <typename WritesItself, typename Accepts>
bool write_entries(EntryWriter& writer, const Object& object, const Object& earlier,
                   const std::vector<TextSpan>& earlier_spans, std::vector<std::string>& changed,
                   WritesItself&& writes_itself, Accepts&& accepts) {
  auto earlier_entry = earlier.begin();
  std::size_t earlier_index = 0;
  for (const auto& [name, value] : object) {
    for (; earlier_entry != earlier.end() && earlier_entry->first < name; ++earlier_entry, ++earlier_index) {
      changed.push_back(earlier_entry->first);
    }
    const bool namesake = earlier_entry != earlier.end() && earlier_entry->first == name;
    const json::Value* before = namesake ? &earlier_entry->second : nullptr;
    const bool written = writes_itself(name, value, before);
    if (!written && before && json::equal(*before, value)) {
      writer.copy(earlier_spans[earlier_index]);
    } else if (!written) {
      changed.push_back(name);
      if (!accepts(value)) return false;
      writer.write(name, value);
    }
    if (namesake) {
      ++earlier_entry;
      ++earlier_index;
    }
  }
  for (; earlier_entry != earlier.end(); ++earlier_entry) changed.push_back(earlier_entry->first);
  writer.finish();
  return true;
}

// Writes "objects" as json::serialize would, recording where each material's
// text lies.
void write_all_materials(StoredForm& form, const json::Value& objects) {
  EntryWriter writer(form.text, form.materials, nullptr);
  form.materials.reserve(objects.size());
  form.text += '{';
  for (const auto& [id, material] : objects.get_ref<const Object&>()) writer.write(id, material);
  writer.finish();
  form.text += '}';
}

// The document written without an earlier form.
void write_document(StoredForm& form) {
  const json::Value& document = *form.document;
  EntryWriter writer(form.text, form.members, nullptr);
  form.members.reserve(document.size());
  form.text += '{';
  for (const auto& [key, value] : document.get_ref<const Object&>()) {
    if (key == kObjectsKey && value.is_object()) {
      writer.open(key);
      write_all_materials(form, value);
      writer.close();
    } else {
      writer.write(key, value);
    }
  }
  writer.finish();
  form.text += '}';
}

// The document written against an earlier form whose document is alive,
// with what changed; false when a changed material fails the rich-text rules.
bool write_compared(StoredForm& form, const StoredForm& earlier, const Object& earlier_document,
                    DocumentDelta& delta) {
  const json::Value& document = *form.document;
  form.text.reserve(earlier.text.size() + earlier.text.size() / 8);
  form.members.reserve(document.size());
  EntryWriter writer(form.text, form.members, &earlier.text);
  bool accepted = true;
  auto write_objects = [&](const std::string& key, const json::Value& value, const json::Value* before) {
    if (key != kObjectsKey || !value.is_object()) return false;
    const Object* earlier_objects = comparable(before, earlier.materials);
    if (!earlier_objects) return false;
    writer.open(key);
    form.materials.reserve(value.size());
    form.text += '{';
    EntryWriter materials(form.text, form.materials, &earlier.text);
    accepted = write_entries(
        materials, value.get_ref<const Object&>(), *earlier_objects, earlier.materials, delta.materials,
        [](const std::string&, const json::Value&, const json::Value*) { return false; },
        [](const json::Value& material) { return rich_text::valid_material(material); });
    form.text += '}';
    writer.close();
    return true;
  };
  form.text += '{';
  const bool written = write_entries(writer, document.get_ref<const Object&>(), earlier_document,
                                     earlier.members, delta.members, write_objects,
                                     [](const json::Value&) { return true; });
  form.text += '}';
  return written && accepted;
}

// A form that a later one can be compared with and copied from.
const Object* comparable_document(const StoredForm* earlier) {
  if (!earlier) return nullptr;
  return comparable(earlier->document, earlier->members);
}

// The checks of valid_document that do not look into the materials.
bool valid_outline(const json::Value& document) {
  if (!document.is_object()) return false;
  const json::Value* objects = member(document, kObjectsKey);
  return valid_version(member(document, "version")) && objects && objects->is_object() &&
         is_array(member(document, "placements")) && is_array(member(document, "edges"));
}

}  // namespace

bool valid_document(const json::Value& document) {
  if (!document.is_object()) return false;
  return valid_version(member(document, "version")) &&
         valid_materials(member(document, kObjectsKey)) &&
         is_array(member(document, "placements")) && is_array(member(document, "edges"));
}

Result<StoredForm, StoreError> stored_form(const json::Value& document, const StoredForm* earlier) {
  auto compared = compared_form(document, earlier);
  if (!compared) return err(compared.error());
  return ok(std::move(compared.value().form));
}

Result<ComparedForm, StoreError> compared_form(const json::Value& document, const StoredForm* earlier) {
  ComparedForm compared{StoredForm{&document, {}, {}, {}}, std::nullopt};
  const Object* earlier_document = comparable_document(earlier);
  if (earlier_document && valid_outline(document)) {
    DocumentDelta& delta = compared.delta.emplace();
    if (!write_compared(compared.form, *earlier, *earlier_document, delta)) return err(invalid_workspace());
    // "objects" written whole: its materials were not checked one by one.
    if (std::binary_search(delta.members.begin(), delta.members.end(), kObjectsKey) &&
        !valid_materials(member(document, kObjectsKey))) {
      return err(invalid_workspace());
    }
  } else {
    if (!valid_document(document)) return err(invalid_workspace());
    write_document(compared.form);
  }
  if (compared.form.text.size() > kMaxDocumentBytes) return err(invalid_workspace());
  return ok(std::move(compared));
}

void apply_delta(json::Value& earlier, const json::Value& document, const DocumentDelta& delta) {
  for (const std::string& key : delta.members) {
    if (const json::Value* value = member(document, key)) {
      earlier[key] = *value;
    } else {
      earlier.erase(key);
    }
  }
  if (delta.materials.empty()) return;
  json::Value& objects = earlier[kObjectsKey];
  const json::Value& materials = *member(document, kObjectsKey);
  for (const std::string& id : delta.materials) {
    if (const json::Value* material = member(materials, id)) {
      objects[id] = *material;
    } else {
      objects.erase(id);
    }
  }
}

bool content_changed(const json::Value& previous, const json::Value& document) {
  return !equal_content(content_of(previous), content_of(document));
}

// Both documents passed the checks, so both are objects and "objects" is a
// member of each, never gathered into a board: a changed material is
// changed content. A name outside the view state and the boards compares
// as itself, so its change is one too.
bool content_changed(const json::Value& previous, const json::Value& document,
                     const DocumentDelta& delta) {
  if (!delta.materials.empty()) return true;
  bool boards_changed = false;
  for (const std::string& key : delta.members) {
    if (listed(kViewKeys, key)) continue;
    if (key == kBoardIdKey || key == kBoardsKey || listed(kCurrentBoardKeys, key)) {
      boards_changed = true;
      continue;
    }
    return true;
  }
  return boards_changed && content_changed(previous, document);
}

}  // namespace mivora::storage
