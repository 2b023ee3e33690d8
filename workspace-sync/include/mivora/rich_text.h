// Rich text of notes and documents: the stored value {"version": 1, "doc": …}
// that sits in a material's "richText" beside its plain "body", in the shape
// of the editor's document tree.
//
// The front end's document model checks the same rules (isValidRichText,
// isSafeLinkHref); the two must agree, which the shared test vectors under
// tests/vectors/rich-text hold them to. The one deliberate difference: here
// numbers are read by notation, so "version" 1.0 or "level" 2.0 is refused,
// while the front end reads numbers by value.
//
// Contract:
//   - Pure functions over borrowed JSON values: no state, no input or output,
//     callable from any thread. Nothing throws and nothing repairs: a check
//     answers false at the first rule that fails.
//   - The walk stops below kMaxDepth and after kMaxNodes nodes, counting each
//     node before looking at it, so neither deep nesting nor a huge value
//     makes a check recurse deeper or run longer than those bounds.
//   - A link's address passes only with an http or https scheme, a non-empty
//     authority without "@", and no control character, white space or
//     backslash anywhere; text that is not valid UTF-8 (only possible for
//     values built in code) never passes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "mivora/json_fwd.h"

namespace mivora::rich_text {

inline constexpr std::uint64_t kVersion = 1;
// The doc node lies at depth 0 and its children at depth 1.
inline constexpr std::uint8_t kMaxDepth = 40;
inline constexpr std::uint64_t kMaxNodes = 30'000;
inline constexpr std::uint64_t kMaxTextBytes = 1'048'576;
inline constexpr std::size_t kMaxMarksPerNode = 6;
inline constexpr std::size_t kMaxHrefBytes = 4'096;
inline constexpr std::size_t kMaxLinkTitleBytes = 1'024;
inline constexpr std::uint64_t kMinHeadingLevel = 1;
inline constexpr std::uint64_t kMaxHeadingLevel = 3;
inline constexpr std::uint64_t kMinListStart = 0;
inline constexpr std::uint64_t kMaxListStart = 1'000'000'000;

// True when `value` is an object of exactly "version" (the JSON integer 1)
// and "doc" (a valid node of type "doc").
bool valid(const json::Value& value);

// True when the material has no "richText" member, or its "kind" is "note"
// or "document" and its "richText" passes valid(). A JSON null "richText"
// is present and therefore invalid.
bool valid_material(const json::Value& material);

// The change's after-value, less its "richText" when the change edits a
// material ("object/…" key) whose "body" changed while its "richText" stayed
// the same: such an edit comes from a writer that only knows the plain body,
// and keeping the old rich text would show text the user replaced. A null
// `before`, or a JSON null before-value, counts as absent.
json::Value normalize_edit(std::string_view key, const json::Value* before,
                           const json::Value& after);

namespace plain_text {

// Appends the plain text of `node`: its "text", then that of its children in
// order, then a line feed after a paragraph, heading or hard break. Meant
// for the doc node of a value that passed valid(); on other values it reads
// what it can and recurses once per nesting level.
void append(const json::Value& node, std::string& output);

}  // namespace plain_text

// The steps of valid(), exposed so that a caller can check one part alone.

// Shared by the whole walk of one value.
struct WalkCounters {
  std::uint64_t nodes_seen = 0;
  std::uint64_t text_bytes_seen = 0;  // saturates instead of wrapping
};

// True when `node` at `depth` and everything below it is valid.
bool node(const json::Value& node, std::uint8_t depth, WalkCounters& counters);

// True when `marks` is absent (nullptr) or a valid array of marks.
bool marks(const json::Value* marks);

// True when `object` is an object whose every member name is in `allowed`.
bool keys(const json::Value& object, std::span<const std::string_view> allowed);

// True when `attrs` is an object of exactly one member `name` whose value is
// a JSON integer (not a float) from `lowest` to `highest`.
bool int_attr(const json::Value* attrs, std::string_view name, std::uint64_t lowest,
              std::uint64_t highest);

}  // namespace mivora::rich_text
