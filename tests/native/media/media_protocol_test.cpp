/*
 * Tests the byte-range parser and media_protocol::serve, which answers a request made of a method,
 * a path and an optional Range header for an original in the MediaStore. The path must be "/" +
 * token + "/" + hash. serve returns a status, an ordered list of headers and, for GET, a body: an
 * open file positioned at the range start, together with a byte length. Path and method refusals
 * carry no headers; refused ranges answer 416 and state the size.
 */
#include "media/media_protocol.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <mivora/media.h>

#include "media/media_range.h"

namespace mivora {
namespace {

namespace fs = std::filesystem;
namespace files = platform::files;
using Bytes = std::vector<std::uint8_t>;
using media_range::ByteRange;

// Any 32-character value works; requests must repeat it exactly as the first path segment.
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kProtocolWavHeader{"RIFF\x24\0\0\0WAVE", 12};
constexpr std::uint64_t kTenMillion = 10'000'000;

Bytes protocol_with_prefix(std::string_view prefix, std::size_t size) {
  Bytes bytes(size);
  for (std::size_t index = 0; index < size; ++index) {
    bytes[index] = index < prefix.size() ? static_cast<std::uint8_t>(prefix[index])
                                         : static_cast<std::uint8_t>((index * 131 + index / 251) & 0xFF);
  }
  return bytes;
}

TEST(MediaRangeTest, FollowsTheRangeRule) {
  struct Case {
    std::string_view header;
    std::uint64_t size;
    std::optional<ByteRange> expected;
  };
  // A suffix "-N" means the last N bytes (size 10,000,000 and "-500" give 9,999,500–9,999,999). An
  // end past the size is clamped to size - 1, and a suffix larger than the size gives the whole
  // file. A start at or past the size, "-0", or a start after the end is refused.
  const std::vector<Case> cases = {
      {"bytes=0-1", kTenMillion, ByteRange{0, 1}},
      {"bytes=0-", kTenMillion, ByteRange{0, kTenMillion - 1}},
      {"bytes=-500", kTenMillion, ByteRange{9'999'500, 9'999'999}},
      {"bytes=9999999-20000000", kTenMillion, ByteRange{9'999'999, 9'999'999}},
      {"bytes=10000000-", kTenMillion, std::nullopt},
      {"bytes=-0", kTenMillion, std::nullopt},
      {"bytes=-20000000", kTenMillion, ByteRange{0, kTenMillion - 1}},
      {"bytes=5-2", 1000, std::nullopt},
      {"bytes=2-2", 1000, ByteRange{2, 2}},
      {"bytes=999-5000", 1000, ByteRange{999, 999}},
      {"bytes=+1-+2", 1000, ByteRange{1, 2}},
      {"bytes=0002-0003", 1000, ByteRange{2, 3}},
      {"Bytes=0-1", 1000, std::nullopt},
      {"bytes= 0-1", 1000, std::nullopt},
      {"bytes=0-1,4-5", 1000, std::nullopt},
      {"bytes=a-b", 1000, std::nullopt},
      {"bytes=+-1", 1000, std::nullopt},
      {"bytes=-", 1000, std::nullopt},
      {"bytes=0", 1000, std::nullopt},
      {"bytes=18446744073709551616-", 1000, std::nullopt},
      {"bytes=0-18446744073709551616", 1000, std::nullopt},
      {"bytes=0-18446744073709551615", 1000, ByteRange{0, 999}},
      {"bytes=0-1\x7f", 1000, std::nullopt},
      {"", 1000, std::nullopt},
  };
  // Also shown: only lowercase "bytes=" with no spaces and a single range is read; a leading "+"
  // and leading zeros are accepted; a number above 18446744073709551615, the largest uint64, is
  // refused, while that value itself is clamped.
  for (const Case& item : cases) {
    EXPECT_EQ(media_range::parse(item.header, item.size), item.expected) << item.header;
  }
}

class MediaProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::temp_directory_path() / ("mivora-protocol-" + std::to_string(::getpid()) + "-" + test->name());
    fs::remove_all(folder_);
    auto created = MediaStore::create(folder_ / "media");
    ASSERT_TRUE(created);
    media_ = std::move(created).value();
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string store(const Bytes& bytes) {
    auto stored = media_->put_bytes(bytes);
    EXPECT_TRUE(stored) << (stored ? "" : stored.error().debug_text());
    // On failure the EXPECT records it and an empty hash is returned, so the test goes on and its
    // later lookups fail.
    return stored ? stored.value().hash : std::string();
  }

  media_protocol::Response get(std::string_view hash, std::optional<std::string> range,
                               std::string method = "GET") {
    // The path is built as "/" + token + "/" + hash, the only form serve accepts.
    return media_protocol::serve(media_.get(), kToken,
                                 {std::move(method), "/" + std::string(kToken) + "/" + std::string(hash),
                                  std::move(range)});
  }

  static std::string header(const media_protocol::Response& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
      if (key == name) return value;
    }
    // "(absent)" lets a missing header be compared like any value.
    return "(absent)";
  }

  // What the server would stream: the body's bytes from where serve left the file.
  static Bytes body_of(media_protocol::Response& response) {
    if (!response.body) return {};
    // Reads exactly body->length bytes; a response without a body gives an empty vector.
    Bytes bytes(static_cast<std::size_t>(response.body->length));
    EXPECT_TRUE(files::read_exact(response.body->file, bytes));
    return bytes;
  }

  fs::path folder_;
  std::shared_ptr<MediaStore> media_;
};

TEST_F(MediaProtocolTest, ServesRangesOfAStreamOriginalWithItsHeaders) {
  const Bytes wav = protocol_with_prefix(kProtocolWavHeader, 1000);
  const std::string hash = store(wav);

  auto first_two = get(hash, "bytes=0-1");
  EXPECT_EQ(first_two.status, 206);
  const std::vector<std::pair<std::string, std::string>> expected_headers = {
      {"content-type", "audio/wav"},          {"access-control-allow-origin", "*"},
      {"accept-ranges", "bytes"},              {"cache-control", "no-store"},
      {"content-range", "bytes 0-1/1000"},     {"content-length", "2"},
  };
  // Compared as a vector, so both the set of headers and their order are fixed.
  EXPECT_EQ(first_two.headers, expected_headers);
  EXPECT_EQ(body_of(first_two), Bytes(wav.begin(), wav.begin() + 2));

  // The player asks "bytes=N-" and reads to the end: the whole rest is served.
  auto rest = get(hash, "bytes=1-");
  EXPECT_EQ(header(rest, "content-range"), "bytes 1-999/1000");
  EXPECT_EQ(body_of(rest), Bytes(wav.begin() + 1, wav.end()));

  // An end past the size is clamped to the last byte, here 999.
  auto last = get(hash, "bytes=999-5000");
  EXPECT_EQ(header(last, "content-range"), "bytes 999-999/1000");
  EXPECT_EQ(body_of(last), Bytes{wav.back()});

  auto whole = get(hash, std::nullopt);
  // Without a Range header the whole file is sent with 200, and content-range is not set.
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(header(whole, "content-length"), "1000");
  EXPECT_EQ(header(whole, "content-range"), "(absent)");
  EXPECT_EQ(body_of(whole), wav);
}

TEST_F(MediaProtocolTest, HeadAnswersTheSizeWithoutABody) {
  // The 12-byte prefix is what the test expects to yield video/mp4; HEAD reports the full length
  // but returns no body.
  Bytes mp4 = protocol_with_prefix(std::string_view("\0\0\0\x18" "ftypisom", 12), 5000);
  const std::string hash = store(mp4);
  auto head = get(hash, std::nullopt, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(header(head, "content-type"), "video/mp4");
  EXPECT_EQ(header(head, "content-length"), "5000");
  EXPECT_FALSE(head.body);
}

TEST_F(MediaProtocolTest, RefusesWhatItMustNotServe) {
  const std::string wav_hash = store(protocol_with_prefix(kProtocolWavHeader, 1000));
  const std::string pdf_hash = store(protocol_with_prefix("%PDF-1.7\n", 1000));
  const std::string wav_path = "/" + std::string(kToken) + "/" + wav_hash;
  std::string upper = wav_hash;
  for (char& character : upper) character = static_cast<char>(std::toupper(character));
  struct Case {
    std::string method;
    std::string path;
    std::optional<std::string> range;
    std::uint16_t status;
  };
  const std::string other_token(kToken.size(), 'f');
  // All 404 with no headers and no body: another token, no token, the token joined to the hash, a
  // trailing slash, an uppercase hash, a stored PDF original and an unknown hash. Methods other
  // than GET and HEAD get 405.
  const std::vector<Case> cases = {
      {"GET", "/" + other_token + "/" + wav_hash, "bytes=0-1", 404},
      {"GET", "/" + wav_hash, "bytes=0-1", 404},
      {"GET", "/" + std::string(kToken) + wav_hash, "bytes=0-1", 404},
      {"GET", wav_path + "/", "bytes=0-1", 404},
      {"GET", "/" + std::string(kToken) + "/" + upper, "bytes=0-1", 404},
      {"GET", "/" + std::string(kToken) + "/" + pdf_hash, "bytes=0-1", 404},
      {"HEAD", "/" + std::string(kToken) + "/" + pdf_hash, std::nullopt, 404},
      {"GET", "/" + std::string(kToken) + "/" + std::string(64, 'a'), "bytes=0-1", 404},
      {"POST", wav_path, "bytes=0-1", 405},
      {"OPTIONS", wav_path, std::nullopt, 405},
  };
  for (const Case& item : cases) {
    auto response = media_protocol::serve(media_.get(), kToken, {item.method, item.path, item.range});
    EXPECT_EQ(response.status, item.status) << item.method << " " << item.path;
    EXPECT_TRUE(response.headers.empty()) << item.path;
    EXPECT_FALSE(response.body) << item.path;
  }

  for (std::string range : {"bytes=5-2", "bytes=1000-", "bytes=0-1,4-5", "Bytes=0-1"}) {
    auto refused = get(wav_hash, range);
    EXPECT_EQ(refused.status, 416) << range;
    EXPECT_EQ(header(refused, "content-range"), "bytes */1000") << range;
    EXPECT_EQ(header(refused, "content-type"), "audio/wav") << range;
    EXPECT_FALSE(refused.body) << range;
  }

  // Before the media library is registered nothing is served.
  EXPECT_EQ(media_protocol::serve(nullptr, kToken, {"GET", wav_path, "bytes=0-1"}).status, 404);
}

}  // namespace
}  // namespace mivora
