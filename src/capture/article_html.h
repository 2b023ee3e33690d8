// A parsed web page for the article reader: the HTML parsing algorithm (over
// gumbo), a matcher for the few fixed selectors the reader uses, text content
// and removal of matched elements.
//
// Pages come from anywhere, so nothing here recurses over the tree and the
// nesting depth is capped before parsing: an element that would open deeper
// than kMaxNesting is left out (its text stays, in its parent). Without the
// cap a page of a million nested elements would make the parser's scope
// checks quadratic and its tree deep enough to exhaust a stack.
//
// Threads: a document is used by one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

struct GumboInternalNode;

namespace mivora::article_html {

inline constexpr std::size_t kMaxNesting = 256;

// One compound selector of the forms "tag", "[attr]", "[attr='value']" and
// "tag[attr='value']": names are compared without case, values exactly.
struct Selector {
  std::string tag;
  std::string attribute;
  std::optional<std::string> value;
};
// A selector list ("a, b, c"), matching when any of its selectors does.
using SelectorList = std::vector<Selector>;

// Parses the selector forms above; the reader's selectors are fixed, so an
// unsupported form is a programming error and gives an empty list.
SelectorList selectors(std::string_view text);

// The page with its elements that stack deeper than the cap left out.
std::string capped_nesting(std::string_view html, std::size_t max_nesting = kMaxNesting);

using Node = const GumboInternalNode*;

class Document {
 public:
  static Document parse(std::string_view html);
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  Node root() const;
  // The first element in document order matching `selector` among the
  // descendants of `scope` (the whole page when null); none when there is none.
  std::optional<Node> first(const SelectorList& selector, Node scope = nullptr) const;
  // Every such element, in document order.
  std::vector<Node> all(const SelectorList& selector, Node scope = nullptr) const;
  std::optional<std::string> attribute(Node element, std::string_view name) const;
  // The text of all descendant text nodes in document order.
  std::string text_content(Node element) const;
  // Removes every matched element with its contents from later queries.
  void remove(const SelectorList& selector);

 private:
  struct Arena;
  Document(std::unique_ptr<Arena> arena, Node root);
  template <typename Visit>
  void walk(Node scope, Visit visit) const;

  std::unique_ptr<Arena> arena_;
  Node root_ = nullptr;
  std::unordered_set<Node> removed_;
};

bool matches(Node node, const SelectorList& selector);

}  // namespace mivora::article_html
