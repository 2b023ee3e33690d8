/*
 * Validates rich-text documents stored as JSON: a {version, doc} wrapper around a tree whose node
 * types, members, children, attributes and marks are checked against a table of rules. valid()
 * checks the wrapper and root, then node() recurses through valid_children(). One WalkCounters is
 * shared across the whole tree, so node count and total text bytes are limited along with depth.
 * Link marks are limited to http and https addresses. valid_material() limits rich text to note
 * and document kinds, normalize_edit() drops a richText left unchanged by an edit to an object's
 * body, and plain_text::append() flattens a tree to text.
 */
#include "mivora/rich_text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "mivora/json_lookup.h"
#include "mivora/text.h"

namespace mivora::rich_text {
namespace {

using json_lookup::is_string;
using json_lookup::member;
using json_lookup::same_member;
using json_lookup::string_of;

constexpr std::string_view kMaterialKeyPrefix = "object/";
constexpr std::string_view kSchemeSeparator = "://";
constexpr std::string_view kAuthorityEnds = "/?#";

constexpr std::array<std::string_view, 2> kContainerMembers = {"type", "content"};
constexpr std::array<std::string_view, 3> kContainerWithAttrsMembers = {"type", "content", "attrs"};
constexpr std::array<std::string_view, 3> kTextMembers = {"type", "text", "marks"};
constexpr std::array<std::string_view, 2> kHardBreakMembers = {"type", "marks"};
constexpr std::array<std::string_view, 2> kLinkAttrsMembers = {"href", "title"};

constexpr std::array<std::string_view, 6> kBlockTypes = {"paragraph",  "heading",     "blockquote",
                                                         "bulletList", "orderedList", "taskList"};
constexpr std::array<std::string_view, 2> kInlineTypes = {"text", "hardBreak"};
constexpr std::array<std::string_view, 1> kListItemTypes = {"listItem"};
constexpr std::array<std::string_view, 1> kTaskItemTypes = {"taskItem"};
constexpr std::array<std::string_view, 0> kNoChildTypes = {};

constexpr std::array<std::string_view, 5> kSimpleMarkTypes = {"bold", "italic", "strike",
                                                              "underline", "code"};
constexpr std::string_view kLinkMarkType = "link";
// A link mark holds exactly its "type" and its "attrs".
constexpr std::size_t kLinkMarkMembers = 2;

// The nodes after which plain text starts a new line.
constexpr std::array<std::string_view, 3> kLineEndingTypes = {"paragraph", "heading", "hardBreak"};

enum class Attrs { kNone, kHeadingLevel, kListStart, kTaskChecked };

// Each row covers one node type: its allowed members, allowed child types, fewest children, which
// attrs it needs, and whether its first child must be a paragraph. A type listed under no
// child_types, such as doc, can only be the root.
struct NodeRule {
  std::string_view type;
  std::span<const std::string_view> members;
  std::span<const std::string_view> child_types;
  std::size_t fewest_children;
  Attrs attrs;
  bool first_child_is_paragraph;
};

constexpr std::array<NodeRule, 11> kNodeRules = {{
    {"doc", kContainerMembers, kBlockTypes, 1, Attrs::kNone, false},
    {"blockquote", kContainerMembers, kBlockTypes, 1, Attrs::kNone, false},
    {"paragraph", kContainerMembers, kInlineTypes, 0, Attrs::kNone, false},
    {"heading", kContainerWithAttrsMembers, kInlineTypes, 0, Attrs::kHeadingLevel, false},
    {"bulletList", kContainerMembers, kListItemTypes, 1, Attrs::kNone, false},
    {"orderedList", kContainerWithAttrsMembers, kListItemTypes, 1, Attrs::kListStart, false},
    {"taskList", kContainerMembers, kTaskItemTypes, 1, Attrs::kNone, false},
    {"listItem", kContainerMembers, kBlockTypes, 1, Attrs::kNone, true},
    {"taskItem", kContainerWithAttrsMembers, kBlockTypes, 1, Attrs::kTaskChecked, true},
    {"text", kTextMembers, kNoChildTypes, 0, Attrs::kNone, false},
    {"hardBreak", kHardBreakMembers, kNoChildTypes, 0, Attrs::kNone, false},
}};

bool contains(std::span<const std::string_view> names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

const NodeRule* rule_for(const json::Value& node) {
  const std::optional<std::string_view> type = string_of(member(node, "type"));
  if (!type) return nullptr;
  const auto found = std::ranges::find(kNodeRules, *type, &NodeRule::type);
  return found == kNodeRules.end() ? nullptr : &*found;
}

std::uint64_t saturating_add(std::uint64_t total, std::uint64_t amount) {
  // The sum stops at the largest value instead of wrapping, so a huge total cannot come back under
  // a limit: max minus 3 plus 5 gives max.
  const std::uint64_t headroom = std::numeric_limits<std::uint64_t>::max() - total;
  return amount > headroom ? std::numeric_limits<std::uint64_t>::max() : total + amount;
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool valid_checked_attr(const json::Value* attrs) {
  if (attrs == nullptr || !attrs->is_object() || attrs->size() != 1) return false;
  const json::Value* checked = member(*attrs, "checked");
  return checked != nullptr && checked->is_boolean();
}

bool valid_attrs(const json::Value& node, Attrs attrs) {
  const json::Value* value = member(node, "attrs");
  switch (attrs) {
    case Attrs::kNone:
      // kNone needs no test here, because the member lists for those types lack "attrs" and keys()
      // has already refused it. Types that take attrs must carry them, since a missing attrs
      // fails.
      return true;
    case Attrs::kHeadingLevel:
      return int_attr(value, "level", kMinHeadingLevel, kMaxHeadingLevel);
    case Attrs::kListStart:
      return int_attr(value, "start", kMinListStart, kMaxListStart);
    case Attrs::kTaskChecked:
      return valid_checked_attr(value);
  }
  return false;
}

bool valid_text(const json::Value& node, WalkCounters& counters) {
  const std::optional<std::string_view> text = string_of(member(node, "text"));
  if (!text) return false;
  // Bytes are added before the empty and NUL tests, and the total covers every text node in the
  // tree.
  counters.text_bytes_seen = saturating_add(counters.text_bytes_seen, text->size());
  return !text->empty() && !has_nul(*text) && counters.text_bytes_seen <= kMaxTextBytes;
}

bool valid_children(const json::Value& node, const NodeRule& rule, std::uint8_t depth,
                    WalkCounters& counters) {
  const json::Value* content = member(node, "content");
  // Missing content is allowed only for types that may have no children, which are paragraph and
  // heading.
  if (content == nullptr) return rule.fewest_children == 0;
  if (!content->is_array() || content->size() < rule.fewest_children) return false;
  for (const json::Value& child : *content) {
    const std::optional<std::string_view> child_type = string_of(member(child, "type"));
    if (!child_type || !contains(rule.child_types, *child_type)) return false;
    if (!rich_text::node(child, static_cast<std::uint8_t>(depth + 1), counters)) return false;
  }
  // front() is reached only for types needing at least one child, so content is not empty here.
  return !rule.first_child_is_paragraph || is_string(member(content->front(), "type"), "paragraph");
}

// Controls, white space and backslashes are refused anywhere in an address:
// browsers drop or reinterpret them while parsing, so an address holding one
// may open something other than what it shows.
bool refused_in_href(char32_t code_point) {
  constexpr char32_t kLastC0Control = 0x1F;
  constexpr char32_t kFirstC1Control = 0x7F;
  constexpr char32_t kLastC1Control = 0x9F;
  // 0x00 to 0x1F are the C0 controls, and 0x7F to 0x9F are DEL and the C1 controls. U+0020 and
  // other Unicode spaces are caught by u_isUWhiteSpace().
  if (code_point <= kLastC0Control) return true;
  if (code_point >= kFirstC1Control && code_point <= kLastC1Control) return true;
  return code_point == U'\\' || u_isUWhiteSpace(static_cast<UChar32>(code_point));
}

bool only_allowed_characters(std::string_view href) {
  while (!href.empty()) {
    const std::optional<text::CodePoint> code_point = text::decode_first(href);
    // Undecodable UTF-8 fails as well.
    if (!code_point || refused_in_href(code_point->value)) return false;
    href.remove_prefix(code_point->byte_length);
  }
  return true;
}

char ascii_lower(char letter) {
  return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
}

bool is_web_scheme(std::string_view scheme) {
  std::string folded(scheme);
  std::ranges::transform(folded, folded.begin(), ascii_lower);
  return folded == "http" || folded == "https";
}

bool safe_link_href(std::string_view href) {
  if (href.size() > kMaxHrefBytes || !only_allowed_characters(href)) return false;
  const std::size_t separator = href.find(kSchemeSeparator);
  if (separator == std::string_view::npos || !is_web_scheme(href.substr(0, separator))) {
    return false;
  }
  const std::string_view rest = href.substr(separator + kSchemeSeparator.size());
  const std::string_view authority = rest.substr(0, rest.find_first_of(kAuthorityEnds));
  // The authority ends at the first '/', '?' or '#'. It must be non-empty and hold no '@', so an
  // address with nothing or a user part before the host fails.
  return !authority.empty() && authority.find('@') == std::string_view::npos;
}

bool valid_link_mark(const json::Value& mark) {
  // Exactly two members are allowed and attrs must exist, so the other member is the type that
  // marks() has already read.
  if (mark.size() != kLinkMarkMembers) return false;
  const json::Value* attrs = member(mark, "attrs");
  if (attrs == nullptr || !keys(*attrs, kLinkAttrsMembers)) return false;
  const std::optional<std::string_view> href = string_of(member(*attrs, "href"));
  if (!href || !safe_link_href(*href)) return false;
  const json::Value* title = member(*attrs, "title");
  if (title == nullptr) return true;
  if (!title->is_string()) return false;
  const auto& title_text = title->get_ref<const std::string&>();
  return title_text.size() <= kMaxLinkTitleBytes && !has_nul(title_text);
}

bool valid_mark(const json::Value& mark, std::string_view type) {
  // A simple mark holds only its type.
  if (contains(kSimpleMarkTypes, type)) return mark.size() == 1;
  if (type == kLinkMarkType) return valid_link_mark(mark);
  return false;
}

bool same_body(const json::Value& left, const json::Value& right) {
  // A missing body compares as JSON null, so an absent body and an explicit null count as the
  // same.
  static const json::Value kAbsent = nullptr;
  const json::Value* left_body = member(left, "body");
  const json::Value* right_body = member(right, "body");
  return json::equal(left_body != nullptr ? *left_body : kAbsent,
                     right_body != nullptr ? *right_body : kAbsent);
}

bool carries_stale_rich_text(std::string_view key, const json::Value* before,
                             const json::Value& after) {
  if (!key.starts_with(kMaterialKeyPrefix) || before == nullptr || before->is_null()) return false;
  if (!after.is_object()) return false;
  // Flags only an edit that changes body while leaving richText as it was, for object/ keys that
  // had a prior non-null value.
  return !same_body(after, *before) && same_member(after, *before, "richText");
}

}  // namespace

bool valid(const json::Value& value) {
  if (!value.is_object() || value.size() != 2) return false;
  const json::Value* version = member(value, "version");
  const json::Value* doc = member(value, "doc");
  if (version == nullptr || doc == nullptr || !json_lookup::is_integer(*version, kVersion)) {
    return false;
  }
  // node() would accept any known type as root, so this check keeps the root a doc.
  if (!is_string(member(*doc, "type"), "doc")) return false;
  WalkCounters counters;
  return node(*doc, 0, counters);
}

bool valid_material(const json::Value& material) {
  const json::Value* value = member(material, "richText");
  if (value == nullptr) return true;
  const json::Value* kind = member(material, "kind");
  // richText is accepted only on note or document materials, and a missing richText always passes.
  return (is_string(kind, "note") || is_string(kind, "document")) && valid(*value);
}

json::Value normalize_edit(std::string_view key, const json::Value* before,
                           const json::Value& after) {
  json::Value normalized = after;
  // The input is copied, so after is left unchanged and richText is removed only from the copy.
  if (carries_stale_rich_text(key, before, after)) normalized.erase("richText");
  return normalized;
}

void plain_text::append(const json::Value& node, std::string& output) {
  // No validation happens here. Text is appended, children are walked in order, and paragraph,
  // heading and hardBreak add a newline after their content. A paragraph holding a, hardBreak and
  // b, followed by a heading c, gives "a\nb\nc\n".
  if (const std::optional<std::string_view> text = string_of(member(node, "text"))) output += *text;
  if (const json::Value* content = member(node, "content");
      content != nullptr && content->is_array()) {
    for (const json::Value& child : *content) append(child, output);
  }
  const std::optional<std::string_view> type = string_of(member(node, "type"));
  if (type && contains(kLineEndingTypes, *type)) output += '\n';
}

bool node(const json::Value& node, std::uint8_t depth, WalkCounters& counters) {
  // Counted first, so that every visited node counts toward the limit, even
  // one refused by the very next test.
  counters.nodes_seen = saturating_add(counters.nodes_seen, 1);
  if (depth > kMaxDepth || counters.nodes_seen > kMaxNodes || !node.is_object()) return false;
  const NodeRule* rule = rule_for(node);
  if (rule == nullptr || !keys(node, rule->members) || !valid_attrs(node, rule->attrs)) {
    return false;
  }
  if (rule->type == "text" && !valid_text(node, counters)) return false;
  // Leaf types, text and hardBreak, end here with their marks. Container member lists lack
  // "marks", so only leaves can carry any.
  if (rule->child_types.empty()) return marks(member(node, "marks"));
  return valid_children(node, *rule, depth, counters);
}

bool marks(const json::Value* marks) {
  if (marks == nullptr) return true;
  // The size check keeps types_count within the fixed types_seen array below.
  if (!marks->is_array() || marks->size() > kMaxMarksPerNode) return false;
  std::array<std::string_view, kMaxMarksPerNode> types_seen;
  std::size_t types_count = 0;
  for (const json::Value& mark : *marks) {
    if (!mark.is_object()) return false;
    const std::string_view type = string_of(member(mark, "type")).value_or(std::string_view());
    const auto seen_end = types_seen.begin() + static_cast<std::ptrdiff_t>(types_count);
    // Each type may appear once per node. A mark without a string type reads as empty and then
    // fails valid_mark().
    if (std::find(types_seen.begin(), seen_end, type) != seen_end) return false;
    types_seen[types_count++] = type;
    if (!valid_mark(mark, type)) return false;
  }
  return true;
}

bool keys(const json::Value& object, std::span<const std::string_view> allowed) {
  if (!object.is_object()) return false;
  for (auto entry = object.begin(); entry != object.end(); ++entry) {
    if (!contains(allowed, entry.key())) return false;
  }
  return true;
}

bool int_attr(const json::Value* attrs, std::string_view name, std::uint64_t lowest,
              std::uint64_t highest) {
  // attrs must hold exactly the one named member: a non-negative integer from lowest to highest,
  // inclusive.
  if (attrs == nullptr || !attrs->is_object() || attrs->size() != 1) return false;
  const json::Value* value = member(*attrs, name);
  if (value == nullptr) return false;
  const std::optional<std::uint64_t> number = json_lookup::non_negative_integer(*value);
  return number && *number >= lowest && *number <= highest;
}

}  // namespace mivora::rich_text
