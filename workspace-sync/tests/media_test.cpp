/*
 * Tests the media helpers against shared vector files and a few hand-built inputs: content hashing
 * and hash checks, image and media type sniffing, and the hash references found in entity values
 * and in changes. Each vector file names the function it covers and lists its cases.
 * read_media_vectors loads a file and cases_of checks its function name. bytes_of, owned and
 * owned_refs turn inputs and results into owned values that compare directly with the expected
 * JSON. The hand-built tests cover the size limits, which need inputs too large for the files, and
 * show that hash references point into the value they came from.
 */
#include "mivora/media.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "mivora/json.h"
#include "mivora/lib.h"

namespace mivora::media {
namespace {

// The reference ranges must be forward ranges so they can be walked more than once, as the last
// test does.
static_assert(std::ranges::forward_range<EntityHashes>);
static_assert(std::ranges::forward_range<CaptureFrameHashes>);
static_assert(std::ranges::forward_range<ChangedHashes>);

constexpr std::size_t kHexDigitsPerByte = 2;
constexpr int kHexBase = 16;

json::Value read_media_vectors(const std::string& relative_path) {
  // The file is read in binary so its bytes reach the parser unchanged. The directory comes from
  // the MIVORA_VECTORS_DIR macro.
  std::ifstream file(std::string(MIVORA_VECTORS_DIR) + "/" + relative_path, std::ios::binary);
  const std::string content{std::istreambuf_iterator<char>(file), {}};
  auto parsed = json::parse(content);
  EXPECT_TRUE(parsed.ok()) << relative_path << ": " << (parsed.ok() ? "" : parsed.error());
  // On a parse failure the test is already marked failed, and returning an empty object lets the
  // caller go on.
  return parsed.ok() ? std::move(parsed).value() : json::Value::object();
}

const json::Value& cases_of(const json::Value& vectors, std::string_view function) {
  // The file's "function" must name the function under test, which guards against loading the
  // wrong file. An empty case list would pass without checking anything, so it fails too.
  EXPECT_EQ(vectors.value("function", ""), function);
  EXPECT_FALSE(vectors["cases"].empty());
  return vectors["cases"];
}

// A vector's byte input: {"hex": "ffd8"} or {"text": "UTF-8 text"}.
std::vector<std::uint8_t> bytes_of(const json::Value& input) {
  if (input.contains("text")) {
    // A text input is taken byte for byte as its UTF-8 encoding.
    const auto& text = input["text"].get_ref<const std::string&>();
    return {text.begin(), text.end()};
  }
  const auto& hex = input["hex"].get_ref<const std::string&>();
  std::vector<std::uint8_t> bytes;
  // Two hex digits make one byte, so "ffd8" gives 0xff then 0xd8. An odd trailing digit becomes a
  // byte of its own, and a pair that does not start with a hex digit makes std::stoi throw.
  for (std::size_t offset = 0; offset < hex.size(); offset += kHexDigitsPerByte) {
    bytes.push_back(static_cast<std::uint8_t>(
        std::stoi(hex.substr(offset, kHexDigitsPerByte), nullptr, kHexBase)));
  }
  return bytes;
}

Bytes view_of(std::string_view text) {
  // Lets the hand-built tests hand strings holding arbitrary bytes to the sniffers.
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::optional<std::string> optional_text(const json::Value& value) {
  // A JSON null in the expectation means the sniffer must find no type.
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

std::optional<std::string> owned(std::optional<std::string_view> view) {
  // Copies a returned view into a string so it compares with the result of optional_text.
  if (!view) return std::nullopt;
  return std::string(*view);
}

using OwnedRef = std::pair<std::string, std::string>;

template <class Range>
std::vector<OwnedRef> owned_refs(const Range& references) {
  std::vector<OwnedRef> result;
  // Copies the field and hash of each reference into a pair of strings. Any range yielding HashRef
  // works, so results compare with expected_refs whatever the range type.
  for (const HashRef& reference : references) {
    result.emplace_back(reference.field, reference.hash);
  }
  return result;
}

std::vector<OwnedRef> expected_refs(const json::Value& expected) {
  std::vector<OwnedRef> result;
  // Each expected entry is a two-element array, [field, hash].
  for (const json::Value& pair : expected) {
    result.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return result;
}

std::optional<json::Value> present(const json::Value& value) {
  // A null before or after becomes an absent side of the Change.
  if (value.is_null()) return std::nullopt;
  return value;
}

TEST(MediaVectors, Digest) {
  const json::Value vectors = read_media_vectors("media/digest.json");
  for (const json::Value& test_case : cases_of(vectors, "digest")) {
    SCOPED_TRACE(test_case["name"].get<std::string>());
    const std::string hash = digest(bytes_of(test_case["input"]));
    EXPECT_EQ(hash, test_case["expected"].get<std::string>());
    // Every digest produced must itself pass valid_hash.
    EXPECT_TRUE(valid_hash(hash));
  }
}

TEST(MediaVectors, ValidHash) {
  const json::Value vectors = read_media_vectors("media/valid_hash.json");
  for (const json::Value& test_case : cases_of(vectors, "valid_hash")) {
    SCOPED_TRACE(test_case["name"].get<std::string>());
    EXPECT_EQ(valid_hash(test_case["input"].get<std::string>()), test_case["expected"].get<bool>());
  }
}

TEST(MediaVectors, Sniff) {
  const json::Value vectors = read_media_vectors("media/sniff.json");
  for (const json::Value& test_case : cases_of(vectors, "sniff")) {
    SCOPED_TRACE(test_case["name"].get<std::string>());
    const std::vector<std::uint8_t> bytes = bytes_of(test_case["input"]);
    // Both sniffers get the same bytes and both answers are checked; a null expectation requires
    // that sniffer to return nothing.
    EXPECT_EQ(owned(image_type(bytes)), optional_text(test_case["expected"]["image_type"]));
    EXPECT_EQ(owned(media_type(bytes)), optional_text(test_case["expected"]["media_type"]));
  }
}

TEST(MediaVectors, EntityHashes) {
  const json::Value vectors = read_media_vectors("media/entity_hashes.json");
  for (const json::Value& test_case : cases_of(vectors, "entity_hashes")) {
    SCOPED_TRACE(test_case["name"].get<std::string>());
    const json::Value& input = test_case["input"];
    EXPECT_EQ(owned_refs(entity_hashes(input["key"].get<std::string>(), input["value"])),
              expected_refs(test_case["expected"]));
  }
}

TEST(MediaVectors, CaptureFrameHashes) {
  const json::Value vectors = read_media_vectors("media/capture_frame_hashes.json");
  for (const json::Value& test_case : cases_of(vectors, "capture_frame_hashes")) {
    SCOPED_TRACE(test_case["name"].get<std::string>());
    std::vector<std::string> frames;
    // Frame hashes come out as views and are copied into strings before the comparison.
    for (std::string_view frame : capture_frame_hashes(test_case["input"])) {
      frames.emplace_back(frame);
    }
    EXPECT_EQ(frames, test_case["expected"].get<std::vector<std::string>>());
  }
}

TEST(MediaVectors, ChangedHashes) {
  const json::Value vectors = read_media_vectors("media/changed_hashes.json");
  for (const json::Value& test_case : cases_of(vectors, "changed_hashes")) {
    SCOPED_TRACE(test_case["name"].get<std::string>());
    const json::Value& input = test_case["input"];
    const Change change{input["key"].get<std::string>(), present(input["before"]),
                        present(input["after"])};
    EXPECT_EQ(owned_refs(changed_hashes(change)), expected_refs(test_case["expected"]));
  }
}

// The size limits and whole-input rules need inputs too large for the vector
// files.
TEST(MediaSniff, LargestSniffedInputAndOneByteMore) {
  // The explicit length keeps the embedded zero bytes, which would otherwise end the literal at
  // the first one.
  const std::string_view png_header{"\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16};
  // The buffer is one byte over the limit and zero past the header. first(kMaxSniffedBytes) is the
  // largest input still sniffed, while the full buffer yields no type from either function.
  std::vector<std::uint8_t> png(kMaxSniffedBytes + 1, 0);
  std::ranges::copy(png_header, png.begin());
  const Bytes at_limit = Bytes(png).first(kMaxSniffedBytes);
  EXPECT_EQ(image_type(at_limit), kImagePng);
  EXPECT_EQ(media_type(at_limit), kImagePng);
  EXPECT_EQ(image_type(png), std::nullopt);
  EXPECT_EQ(media_type(png), std::nullopt);
}

TEST(MediaSniff, PlainTextUpToOneMebibyte) {
  const std::vector<std::uint8_t> letters(kMaxPlainTextBytes + 1, 'a');
  // kMaxPlainTextBytes letters count as plain text, and one letter more makes media_type name
  // nothing.
  EXPECT_EQ(media_type(Bytes(letters).first(kMaxPlainTextBytes)), kTextPlain);
  EXPECT_EQ(media_type(letters), std::nullopt);

  // Signatures still name content beyond the text limit.
  std::vector<std::uint8_t> pdf(2 * kMaxPlainTextBytes, 'a');
  // Twice the text limit long, so only the leading signature can name this input.
  std::ranges::copy(std::string_view("%PDF-"), pdf.begin());
  EXPECT_EQ(media_type(pdf), kApplicationPdf);
}

TEST(MediaSniff, LooksPastTheHeadWhereTheRulesSaySo) {
  std::string text(1000, 'a');
  // After 1000 letters a single trailing byte still makes the input not plain text, so the text
  // rule reads every byte, not just the head.
  EXPECT_EQ(media_type(view_of(text + "\x7F")), std::nullopt);
  EXPECT_EQ(media_type(view_of(text + "\xC3")), std::nullopt);

  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0") + std::string(1000, '\0');
  // The image type depends on the last bytes too: ending in the two given bytes gives JPEG, and
  // one zero byte after them makes image_type refuse it.
  EXPECT_EQ(image_type(view_of(jpeg + "\xFF\xD9")), kImageJpeg);
  EXPECT_EQ(image_type(view_of(jpeg + std::string("\xFF\xD9\0", 3))), std::nullopt);
}

TEST(MediaHashes, ReferencesViewTheValueAndRepeatOnEachPass) {
  const json::Value revision = {
      {"mediaHash", "h1"},
      {"mediaCaptures", {{{"locator", {{"frameHash", "f1"}}}}, {{"locator", {{"frameHash", "f2"}}}}}}};
  // One media hash and two capture frame hashes give three references.
  const EntityHashes references = entity_hashes("source/r1", revision);
  const std::vector<OwnedRef> first_pass = owned_refs(references);
  EXPECT_EQ(first_pass, owned_refs(references));
  EXPECT_EQ(first_pass.size(), 3u);
  // The first reference's hash points into the revision's own string, so the references view the
  // value and must not outlive it.
  EXPECT_EQ(references.begin()->hash.data(),
            revision["mediaHash"].get_ref<const std::string&>().data());
}

}  // namespace
}  // namespace mivora::media
