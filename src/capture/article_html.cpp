/*
 * Parses a fetched page into a gumbo tree and answers the reader's few queries on it.
 * Document::parse first runs capped_nesting, a light tag scanner that keeps a stack of open
 * element names, imitates the parser's implied closings and drops start tags that would open
 * beyond the depth cap. It then hands the result to gumbo with an allocator that records every
 * block in the Document's Arena. Queries go through walk, a preorder traversal on an explicit
 * stack that skips any node remove has marked, so the tree itself is never changed. Selector lists
 * come from selectors and are tested by matches.
 */
#include "capture/article_html.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <unordered_set>

#include <gumbo.h>

namespace mivora::article_html {

namespace {

// Lowers ASCII only: bytes outside A–Z, including UTF-8 lead and trail bytes, pass through
// unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_no_case(std::string_view a, std::string_view b) {
  // Sizes are compared first, so std::equal never reads past the end of b.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// The characters that may continue a tag name here; name_at stops at the first other byte, so
// "<div class" reads "div".
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == ':';
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool is_void_element(std::string_view name) {
  // Elements with no end tag: a start tag of one of these never goes on the open stack.
  static const std::unordered_set<std::string_view> kVoid = {
      "area", "base", "br", "col", "embed", "hr", "img", "input", "keygen", "link", "meta", "param", "source",
      "track", "wbr", "basefont", "bgsound", "frame"};
  return kVoid.contains(name);
}

// Elements whose text the parser reads as raw text up to their end tag.
bool is_raw_text_element(std::string_view name) {
  // Their content is skipped up to the matching end tag, so markup inside a script or style is not
  // counted as nesting.
  return name == "script" || name == "style" || name == "textarea" || name == "title" || name == "xmp" ||
         name == "iframe" || name == "noembed" || name == "noframes" || name == "noscript";
}

// Inline elements that a paragraph may hold open when a block starts.
bool is_phrasing(std::string_view name) {
  static const std::unordered_set<std::string_view> kPhrasing = {
      "a", "abbr", "b", "big", "cite", "code", "em", "font", "i", "kbd", "mark", "nobr", "q", "s", "samp",
      "small", "span", "strike", "strong", "sub", "sup", "tt", "u", "var", "label"};
  return kPhrasing.contains(name);
}

bool closes_paragraph(std::string_view name) {
  // Start tags that end an open paragraph; close_implied uses them.
  static const std::unordered_set<std::string_view> kBlocks = {
      "address", "article", "aside", "blockquote", "details", "dialog", "div", "dl", "fieldset", "figcaption",
      "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hgroup", "hr", "li", "main",
      "menu", "nav", "ol", "p", "pre", "section", "summary", "table", "ul", "dd", "dt"};
  return kBlocks.contains(name);
}

// The elements the reader takes its text from; they may open past the cap
// by a few levels, so a paragraph at the bottom of a deep pile stays one.
bool is_reader_block(std::string_view name) {
  return name == "h1" || name == "h2" || name == "h3" || name == "p" || name == "li" || name == "blockquote" ||
         name == "pre";
}

// With the default cap of 256, a reader block still opens while fewer than 272 elements are open.
constexpr std::size_t kReaderBlockHeadroom = 16;

// Pops the open elements down to and including the last one named in
// `names`, unless one named in `boundaries` comes first.
void close_open(std::vector<std::string>& open, std::initializer_list<std::string_view> names,
                std::initializer_list<std::string_view> boundaries) {
  // Scans from the innermost element outward. For a new li with [ul, li, b] open, b matches
  // neither list and li matches, so the stack becomes [ul]; with [li, ul] the ul is reached first
  // and nothing is popped.
  for (std::size_t i = open.size(); i > 0; --i) {
    const std::string& name = open[i - 1];
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      open.resize(i - 1);
      return;
    }
    if (std::find(boundaries.begin(), boundaries.end(), name) != boundaries.end()) return;
  }
}

// What a start tag implicitly closes, as the parser would: a block closes an
// open paragraph, a list item the previous item, a cell the previous cell.
void close_implied(std::vector<std::string>& open, std::string_view name) {
  // Example: with [div, p, b] open and a new div, the phrasing b is skipped, p is found below it,
  // and the stack is cut to [div], closing b together with the p.
  if (closes_paragraph(name)) {
    std::size_t i = open.size();
    while (i > 0 && is_phrasing(open[i - 1])) --i;
    if (i > 0 && open[i - 1] == "p") open.resize(i - 1);
  }
  if (name == "li") close_open(open, {"li"}, {"ul", "ol", "menu"});
  if (name == "dt" || name == "dd") close_open(open, {"dt", "dd"}, {"dl"});
  // A new row also closes an open cell before the row itself: [table, tr, td] becomes [table, tr]
  // here and [table] on the next line.
  if (name == "td" || name == "th" || name == "tr") close_open(open, {"td", "th"}, {"table", "tr"});
  if (name == "tr") close_open(open, {"tr"}, {"table"});
  if (name == "option") close_open(open, {"option"}, {"select"});
}

// Where the tag that starts at `start` (just after its name) ends: one past
// its ">", with quoted attribute values skipped; the input's end when open.
std::size_t tag_end(std::string_view html, std::size_t start) {
  // A quote counts as a value delimiter only right after '=' and any spaces, so '<a title="x>y">'
  // ends after the second '>'; an unclosed quote runs to the end of the input.
  std::size_t i = start;
  while (i < html.size() && html[i] != '>') {
    if (html[i] == '=') {
      ++i;
      while (i < html.size() && is_space(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        const std::size_t close = html.find(html[i], i + 1);
        if (close == std::string_view::npos) return html.size();
        i = close + 1;
        continue;
      }
      continue;
    }
    ++i;
  }
  return i < html.size() ? i + 1 : html.size();
}

// One past the end tag "</name ...>" at or after `from`; the input's end
// when there is none.
std::size_t after_end_tag(std::string_view html, std::size_t from, std::string_view name) {
  std::size_t i = from;
  while ((i = html.find("</", i)) != std::string_view::npos) {
    // The name is compared without case and must not run on, so "</scripts" does not end a script.
    // find("</") leaves i + 2 within the view, so substr is always in range.
    if (equal_no_case(html.substr(i + 2, name.size()), name)) {
      const std::size_t after = i + 2 + name.size();
      if (after >= html.size() || !is_name_char(html[after])) return tag_end(html, after);
    }
    i += 2;
  }
  return html.size();
}

// Every allocation of one parse, so the whole tree is freed without walking
// it: the parser's own destructor recurses once per level of nesting.
struct Allocations {
  // Every block the parser holds right now; deallocate removes what it frees, so the arena
  // destructor frees exactly what remains.
  std::unordered_set<void*> live;
};

void* allocate(void* user, size_t size) {
  // A zero-byte request still gets a real block, so a null return only means memory ran out, and
  // then the process aborts rather than hand the parser null.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (!block) std::abort();
  static_cast<Allocations*>(user)->live.insert(block);
  return block;
}

void deallocate(void* user, void* block) {
  if (!block) return;
  static_cast<Allocations*>(user)->live.erase(block);
  std::free(block);
}

// Documents, elements and templates have children; every other node kind gives null, which walk
// treats as a leaf.
const GumboVector* children_of(Node node) {
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
      return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      return &node->v.element.children;
    default:
      return nullptr;
  }
}

bool is_element(Node node) { return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE; }

}  // namespace

// Owns everything the tree points into: the allocation record, the parse output and the capped
// text it was parsed from. It lives on the heap behind arena_, so moving a Document moves only a
// pointer and every Node stays valid.
struct Document::Arena {
  Allocations allocations;
  GumboOutput* output = nullptr;
  std::string text;

  ~Arena() {
    // Frees the whole tree in one pass over the set instead of a walk that recurses with the depth
    // of the tree.
    for (void* block : allocations.live) std::free(block);
  }
};

// Example: "meta[property='og:title'], title" gives {tag meta, attribute property, value og:title}
// and {tag title}. A value must be in single quotes and a bracket must close at the end of its
// part; otherwise the whole list is empty.
SelectorList selectors(std::string_view text) {
  SelectorList list;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view part = text.substr(start, comma - start);
    while (!part.empty() && is_space(part.front())) part.remove_prefix(1);
    while (!part.empty() && is_space(part.back())) part.remove_suffix(1);
    Selector selector;
    const std::size_t bracket = part.find('[');
    selector.tag = std::string(part.substr(0, bracket));
    if (bracket != std::string_view::npos) {
      if (!part.ends_with(']')) return {};
      std::string_view inside = part.substr(bracket + 1, part.size() - bracket - 2);
      const std::size_t equals = inside.find('=');
      selector.attribute = std::string(inside.substr(0, equals));
      if (equals != std::string_view::npos) {
        std::string_view value = inside.substr(equals + 1);
        if (value.size() < 2 || value.front() != '\'' || value.back() != '\'') return {};
        selector.value = std::string(value.substr(1, value.size() - 2));
      }
    }
    // Names are lowered to compare with gumbo's lower-case names; the value keeps its case and is
    // compared exactly.
    for (char& c : selector.tag) c = lower(c);
    for (char& c : selector.attribute) c = lower(c);
    list.push_back(std::move(selector));
    start = comma + 1;
  }
  return list;
}

// Copies the page, cutting out only the start tags that would open too deep. open mirrors the
// parser's stack of open element names: end tags pop it, close_implied pops what a start tag
// implicitly ends, and void, self-closing and raw-text elements never enter it.
std::string capped_nesting(std::string_view html, std::size_t max_nesting) {
  std::string out;
  out.reserve(html.size());
  std::vector<std::string> open;
  std::size_t copied = 0;
  std::size_t i = 0;
  auto name_at = [&](std::size_t from) {
    std::size_t end = from;
    while (end < html.size() && is_name_char(html[end])) ++end;
    std::string name(html.substr(from, end - from));
    for (char& c : name) c = lower(c);
    return std::pair(name, end);
  };
  // Only '<' positions are examined; the text between them is copied unchanged by the next or
  // final append.
  while ((i = html.find('<', i)) != std::string_view::npos) {
    // Comments are skipped whole, so markup inside them is not counted; an unclosed comment ends
    // the scan.
    if (html.compare(i, 4, "<!--") == 0) {
      const std::size_t close = html.find("-->", i + 4);
      i = close == std::string_view::npos ? html.size() : close + 3;
      continue;
    }
    // Declarations such as a doctype ("<!" or "<?") end at the next '>' outside quotes.
    if (i + 1 < html.size() && (html[i + 1] == '!' || html[i + 1] == '?')) {
      i = tag_end(html, i + 2);
      continue;
    }
    if (i + 2 < html.size() && html[i + 1] == '/' && is_name_char(html[i + 2])) {
      auto [name, after] = name_at(i + 2);
      auto match = std::find(open.rbegin(), open.rend(), name);
      // An end tag pops every element from the innermost open one of its name upward; with no such
      // element it changes nothing. The end tag itself is always copied.
      if (match != open.rend()) open.erase(std::next(match).base(), open.end());
      i = tag_end(html, after);
      continue;
    }
    // A '<' not followed by a letter is text, as in "a < b".
    if (i + 1 >= html.size() || !is_ascii_letter(html[i + 1])) {
      ++i;
      continue;
    }
    auto [name, after] = name_at(i + 1);
    const std::size_t end = tag_end(html, after);
    // A "/>" ending marks a self-closing tag, which is treated like a void element and not pushed.
    const bool self_closing = end >= 2 && html[end - 1] == '>' && html[end - 2] == '/';
    // The parser reads everything after plaintext as text, so scanning stops here and the rest is
    // copied as is.
    if (name == "plaintext") break;
    if (is_raw_text_element(name)) {
      i = after_end_tag(html, end, name);
      continue;
    }
    if (is_void_element(name) || self_closing) {
      i = end;
      continue;
    }
    close_implied(open, name);
    const std::size_t allowed = is_reader_block(name) ? max_nesting + kReaderBlockHeadroom : max_nesting;
    // Too deep: the bytes before the tag are flushed and copied jumps past it, so the tag vanishes
    // while its content stays in the parent. With the cap 256, a div that starts while 256
    // elements are open is dropped.
    if (open.size() >= allowed) {
      out.append(html.substr(copied, i - copied));
      copied = end;
    } else {
      open.push_back(name);
    }
    i = end;
  }
  // Appends whatever follows the last dropped tag, or the whole page when no tag was dropped.
  out.append(html.substr(copied));
  return out;
}

// True when any selector in the list matches: an empty tag or attribute part matches anything, and
// a value needs the attribute to be equal byte for byte. Non-elements never match.
bool matches(Node node, const SelectorList& selector) {
  if (!is_element(node)) return false;
  const GumboElement& element = node->v.element;
  for (const Selector& one : selector) {
    if (!one.tag.empty() && one.tag != gumbo_normalized_tagname(element.tag)) continue;
    if (!one.attribute.empty()) {
      const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, one.attribute.c_str());
      if (!attribute) continue;
      if (one.value && *one.value != attribute->value) continue;
    }
    return true;
  }
  return false;
}

Document::Document(std::unique_ptr<Arena> arena, Node root) : arena_(std::move(arena)), root_(root) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Document Document::parse(std::string_view html) {
  auto arena = std::make_unique<Arena>();
  // The parse output refers to the buffer it parsed, so the capped text is stored in the arena
  // first and lives as long as the Document.
  arena->text = capped_nesting(html);
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = allocate;
  options.deallocator = deallocate;
  options.userdata = &arena->allocations;
  // Records no parse errors, so a malformed page builds no error list.
  options.max_errors = 0;
  arena->output = gumbo_parse_with_options(&options, arena->text.data(), arena->text.size());
  Node root = arena->output->document;
  return Document(std::move(arena), root);
}

Node Document::root() const { return root_; }

// Visits `scope`'s descendants (the whole page when null) in document order,
// without recursion, skipping removed subtrees; `visit` returns false to stop.
template <typename Visit>
void Document::walk(Node scope, Visit visit) const {
  // Children are pushed last first so the first child is popped next, giving document order. A
  // removed node is skipped before its children are pushed, which drops its whole subtree; scope
  // itself is never visited.
  std::vector<Node> pending;
  auto push_children = [&](Node node) {
    const GumboVector* children = children_of(node);
    if (!children) return;
    for (unsigned i = children->length; i > 0; --i) {
      pending.push_back(static_cast<Node>(children->data[i - 1]));
    }
  };
  push_children(scope ? scope : root_);
  while (!pending.empty()) {
    Node node = pending.back();
    pending.pop_back();
    if (removed_.contains(node)) continue;
    if (!visit(node)) return;
    push_children(node);
  }
}

std::optional<Node> Document::first(const SelectorList& selector, Node scope) const {
  std::optional<Node> found;
  // Stops the walk at the first match; since walk starts at the children, scope itself is never
  // the result.
  walk(scope, [&](Node node) {
    if (!matches(node, selector)) return true;
    found = node;
    return false;
  });
  return found;
}

std::vector<Node> Document::all(const SelectorList& selector, Node scope) const {
  std::vector<Node> found;
  walk(scope, [&](Node node) {
    if (matches(node, selector)) found.push_back(node);
    return true;
  });
  return found;
}

std::optional<std::string> Document::attribute(Node element, std::string_view name) const {
  if (!is_element(element)) return std::nullopt;
  const std::string key(name);
  const GumboAttribute* attribute = gumbo_get_attribute(&element->v.element.attributes, key.c_str());
  if (!attribute) return std::nullopt;
  return std::string(attribute->value);
}

// Whitespace-only text nodes are included, so spacing between inline elements survives; comments
// add nothing, nor do removed subtrees.
std::string Document::text_content(Node element) const {
  std::string text;
  walk(element, [&](Node node) {
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA || node->type == GUMBO_NODE_WHITESPACE) {
      text += node->v.text.text;
    }
    return true;
  });
  return text;
}

void Document::remove(const SelectorList& selector) {
  // Only marks the matched nodes: the tree is unchanged and root() still reaches them, but every
  // query built on walk skips them and their contents.
  for (Node node : all(selector)) removed_.insert(node);
}

}  // namespace mivora::article_html
