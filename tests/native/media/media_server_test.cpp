/*
 * Runs a real MediaServer on a loopback port and talks to it through RawClient, which writes raw
 * HTTP/1.1 bytes and reads each answer by its content-length. The fixture stores one 600,000-byte
 * WAV original and registers the store in a ManagedState that the server is attached to. It then
 * reads the port from the server's origin. Tests check that refusals are decided from the head
 * alone, that paths are matched byte for byte, and that oversized or stalled heads end their
 * connections while other clients are still served; a last test covers the head parser.
 */
#include "media/media_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "media/media.h"
#include "platform/http_head.h"
#include "platform/managed_state.h"

namespace mivora {
namespace {

namespace fs = std::filesystem;
namespace http = platform::loopback_http;

constexpr std::string_view kServedWavHeader{"RIFF\x24\0\0\0WAVE", 12};
// Crosses the server's streaming chunks, stays under one answer's limit.
constexpr std::size_t kWavBytes = 600'000;
constexpr std::size_t kMaxHead = 4'096;
// Declares a body of 1,073,741,824 bytes, far more than is ever sent.
constexpr std::string_view kGigabyteBody = "Content-Length: 1073741824\r\n";

// `text` with its character at `at` written as a percent escape.
std::string percent_encoded_at(const std::string& text, std::size_t at) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(text[at]);
  // Example: for "a/b" with at = 1, the '/' (0x2F) becomes "%2F", giving "a%2Fb".
  return text.substr(0, at) + "%" + kHex[byte >> 4] + kHex[byte & 0xF] + text.substr(at + 1);
}

std::string wav_bytes() {
  std::string bytes(kWavBytes, '\0');
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    // Same stable filler as in the other media tests; the prefix makes the original an audio/wav
    // stream.
    bytes[index] = index < kServedWavHeader.size() ? kServedWavHeader[index] : static_cast<char>((index * 131 + index / 251) & 0xFF);
  }
  return bytes;
}

struct Answer {
  int status = 0;
  std::string head;
  std::string body;
};

// A client that speaks HTTP by hand, so it can send what no browser would.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Only a guard against hanging the suite when the server never answers.
    timeval guard{60, 0};
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { ::close(socket_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL turns a write to a connection the server closed into an error return, instead
      // of a SIGPIPE that would end the test process.
      ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // One answer: its head, then as many body bytes as it declares.
  std::optional<Answer> answer() {
    std::optional<std::size_t> head_end;
    // Reads until pending_ holds a complete head; head_length reports its length, including the
    // blank line that ends it.
    while (!(head_end = platform::http_head::head_length(pending_))) {
      if (!receive()) return std::nullopt;
    }
    Answer answer;
    answer.head = pending_.substr(0, *head_end);
    pending_.erase(0, *head_end);
    // The three characters after the first space of the status line are the status code.
    answer.status = std::stoi(answer.head.substr(answer.head.find(' ') + 1, 3));
    const std::size_t length = declared_length(answer.head);
    while (pending_.size() < length) {
      if (!receive()) return std::nullopt;
    }
    answer.body = pending_.substr(0, length);
    // Bytes beyond this answer stay in pending_ for the next answer on the same connection.
    pending_.erase(0, length);
    return answer;
  }

  // Tells the server nothing more will come.
  void finish_sending() { ::shutdown(socket_, SHUT_WR); }

  // True once the server has closed its side, after any bytes still on the way.
  bool closed_by_server() {
    while (receive()) {
    }
    // Only an orderly close counts; a receive timeout or an error yields false.
    return last_receive_ == 0;
  }

 private:
  static std::size_t declared_length(const std::string& head) {
    const std::string_view name = "content-length: ";
    std::size_t at = head.find(name);
    // Matches only the lowercase spelling with one space; without a match, the body is taken as
    // empty.
    return at == std::string::npos ? 0 : std::stoull(head.substr(at + name.size()));
  }

  bool receive() {
    char buffer[65'536];
    // last_receive_ keeps the outcome: 0 when the server closed in order, negative on an error or
    // the receive timeout.
    last_receive_ = ::recv(socket_, buffer, sizeof buffer, 0);
    if (last_receive_ <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(last_receive_));
    return true;
  }

  int socket_;
  bool connected_ = false;
  std::string pending_;
  ssize_t last_receive_ = 0;
};

class MediaServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::temp_directory_path() / ("mivora-media-server-" + std::to_string(::getpid()) + "-" + test->name());
    fs::remove_all(folder_);
    auto created = MediaStore::create(folder_ / "media");
    ASSERT_TRUE(created);
    std::shared_ptr<MediaStore> media = std::move(created).value();
    auto stored = media->put_bytes(std::vector<std::uint8_t>(wav_.begin(), wav_.end()));
    ASSERT_TRUE(stored);
    hash_ = stored.value().hash;
    // The store reaches the server only through state_, which is attached after start.
    state_.manage(media);
    // The head timeout and kMaxHead bound how long a request head may take and how large it may
    // be.
    auto started = MediaServer::start(http::Limits{head_timeout_, kMaxHead, 8});
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(started).value();
    server_->attach(&state_);
    // The port is the number after the last ':' of the origin.
    port_ = static_cast<std::uint16_t>(std::stoi(server_->origin().substr(server_->origin().rfind(':') + 1)));
  }
  void TearDown() override {
    // The server is released before the folder it serves is removed.
    server_.reset();
    fs::remove_all(folder_);
  }

  std::string media_path(std::string_view hash) const {
    // base_url minus its origin is the path prefix, token included; the hash is appended to it.
    return server_->base_url().substr(server_->origin().size()) + std::string(hash);
  }
  static std::string get(const std::string& path, std::string_view extra = {}) {
    // Every request asks for Range: bytes=0-, so a good answer is 206 with the whole original.
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=0-\r\n" + std::string(extra) + "\r\n";
  }

  // The whole original, fetched on a connection of its own.
  void expect_media_answered() {
    RawClient client(port_);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(get(media_path(hash_))));
    auto answer = client.answer();
    ASSERT_TRUE(answer) << "a media request went unanswered";
    EXPECT_EQ(answer->status, 206);
    EXPECT_EQ(answer->body, wav_);
  }

  // Long enough not to interfere; StalledHeadTest shortens it in its constructor, which gtest runs
  // before SetUp, so start gets the shorter value.
  std::chrono::milliseconds head_timeout_{60'000};
  const std::string wav_ = wav_bytes();
  fs::path folder_;
  std::string hash_;
  platform::ManagedState state_;
  std::shared_ptr<MediaServer> server_;
  std::uint16_t port_ = 0;
};

TEST_F(MediaServerTest, RefusesFromTheHeadWithoutReadingTheBody) {
  struct Case {
    const char* name;
    std::string head;
    int status;
  };
  const std::string media = media_path(hash_);
  // Each head declares a body the server must not read, either a gigabyte Content-Length or a
  // chunked transfer encoding; the status follows from path and method alone.
  const std::vector<Case> cases = {
      {"wrong path", "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(kGigabyteBody) + "\r\n", 404},
      {"wrong token", "POST /0123/" + hash_ + " HTTP/1.1\r\n" + std::string(kGigabyteBody) + "\r\n", 404},
      {"refused method", "POST " + media + " HTTP/1.1\r\n" + std::string(kGigabyteBody) + "\r\n", 405},
      {"chunked body", "PUT " + media + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 405},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    RawClient client(port_);
    ASSERT_TRUE(client.send(each.head));
    auto answer = client.answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, each.status);
    // A separate connection is served while the refused one is still open.
    expect_media_answered();
    // The body is dropped unread: the connection ends long before a
    // gigabyte could have gone through it.
    std::string piece(1 << 20, 'x');
    bool all_sent = true;
    // Up to 256 MiB in 1 MiB pieces; sending must fail because the server has closed the
    // connection.
    for (int count = 0; count < 256 && all_sent; ++count) all_sent = client.send(piece);
    EXPECT_FALSE(all_sent);
  }
}

TEST_F(MediaServerTest, PathsAreComparedAsSent) {
  struct Case {
    const char* name;
    std::string path;
    int status;
  };
  const std::string base = media_path("");
  const std::vector<Case> cases = {
      {"plain hash", base + hash_, 206},
      {"with a query", base + hash_ + "?t=1", 206},
      {"first digit of the hash percent-encoded", percent_encoded_at(base + hash_, base.size()), 404},
      {"token percent-encoded", percent_encoded_at(base + hash_, 1), 404},
  };
  RawClient client(port_);
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    // One connection carries them all, one after the other.
    ASSERT_TRUE(client.send(get(each.path)));
    auto answer = client.answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, each.status);
    if (each.status == 206) {
      EXPECT_EQ(answer->body, wav_);
    }
  }
}

TEST_F(MediaServerTest, OversizedHeadIsRefusedAndItsConnectionEnds) {
  RawClient endless(port_);
  ASSERT_TRUE(endless.send("GET " + media_path(hash_) + " HTTP/1.1\r\nX-Filler: "));
  // The head never ends; the server stops taking it past its limit.
  std::string filler(kMaxHead, 'a');
  // Send results are ignored because the server may close while filler is still going out; the
  // filler is four times the limit, 16,384 bytes.
  for (int count = 0; count < 4; ++count) endless.send(filler);
  auto answer = endless.answer();
  ASSERT_TRUE(answer);
  // 431 answers the oversized head; once the client shuts its writing side the server must have
  // closed too, and other requests still work.
  EXPECT_EQ(answer->status, 431);
  endless.finish_sending();
  EXPECT_TRUE(endless.closed_by_server());
  expect_media_answered();
}

class StalledHeadTest : public MediaServerTest {
 protected:
  StalledHeadTest() { head_timeout_ = std::chrono::milliseconds(300); }
};

TEST_F(StalledHeadTest, ClientThatStopsSendingItsHeadIsCutOff) {
  RawClient stalled(port_);
  // One connection sends a head cut off mid-line and another sends nothing; media is still served
  // while both wait, and both are closed after the 300 ms head timeout.
  ASSERT_TRUE(stalled.send("GET " + media_path(hash_) + " HTTP/1.1\r\nHost: 12"));
  RawClient silent(port_);
  ASSERT_TRUE(silent.connected());
  expect_media_answered();
  EXPECT_TRUE(stalled.closed_by_server());
  EXPECT_TRUE(silent.closed_by_server());
}

TEST(HttpHeadTest, ReadsRequestLinesAndHeadersAsSent) {
  using platform::http_head::parse;
  // The path keeps its escapes and loses its query; header names are lowercased and values
  // trimmed; of the two range headers the first is kept, and an empty value is allowed.
  auto head = parse("GET /a%2Fb%61?x=%61 HTTP/1.1\r\nRange:  bytes=0-1 \r\nrange: bytes=5-\r\nX-Empty:\r\n\r\n");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->method, "GET");
  EXPECT_EQ(head->path, "/a%2Fb%61");
  EXPECT_EQ(head->headers.at("range"), "bytes=0-1");
  EXPECT_EQ(head->headers.at("x-empty"), "");
  EXPECT_FALSE(platform::http_head::declares_body(*head));
  EXPECT_FALSE(platform::http_head::wants_close(*head));

  // Refused: no version, HTTP/2, a doubled space, a method containing '(', a header line without a
  // colon, and a space in a header name.
  for (std::string_view refused : {"GET /\r\n\r\n", "GET / HTTP/2\r\n\r\n", "GET  / HTTP/1.1\r\n\r\n",
                                   "G(T / HTTP/1.1\r\n\r\n", "GET / HTTP/1.1\r\nNo colon\r\n\r\n",
                                   "GET / HTTP/1.1\r\nBad name: x\r\n\r\n"}) {
    EXPECT_FALSE(parse(refused)) << refused;
  }
  // HTTP/1.0 asks to close by default, and a Content-Length of 00 counts as no body.
  auto old = parse("HEAD / HTTP/1.0\r\nContent-Length: 00\r\n\r\n");
  ASSERT_TRUE(old);
  EXPECT_FALSE(platform::http_head::declares_body(*old));
  EXPECT_TRUE(platform::http_head::wants_close(*old));
}

}  // namespace
}  // namespace mivora
