#include "capture/web_fetch.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "native/capture/web_fetch_test_server.h"

namespace mivora::web_fetch {
namespace {

using testing::LoopbackServer;

Address address(const char* text, std::uint16_t port = 80) { return *Address::from_text(text, port); }

TEST(PublicAddress, RefusesEveryNonPublicRange) {
  const char* refused[] = {
      "0.0.0.0", "0.1.2.3", "10.0.0.1", "10.255.255.255", "100.64.0.1", "100.127.255.254", "127.0.0.1",
      "127.255.0.9", "169.254.169.254", "172.16.0.1", "172.31.255.255", "192.0.0.8", "192.0.2.1",
      "192.168.1.1", "198.18.0.1", "198.19.255.255", "198.51.100.7", "203.0.113.9", "224.0.0.1",
      "239.255.255.250", "240.0.0.1", "255.255.255.255",
      "::", "::1", "::ffff:127.0.0.1", "::ffff:10.0.0.1", "::ffff:8.8.8.8", "::127.0.0.1", "64:ff9b::a00:1",
      "64:ff9b::808:808", "fc00::1", "fd12:3456::1", "fe80::1", "fec0::1", "ff02::1", "100::1",
      "2002:a00:1::1", "2002:808:808::1", "3fff::1", "3fff:ffff::1", "2001::1", "2001:1ff::1",
      "2001:db8::1", "4000::1", "e000::1",
  };
  for (const char* text : refused) EXPECT_FALSE(is_public(address(text))) << text;
}

TEST(PublicAddress, AcceptsGlobalAddressesNextToTheRanges) {
  const char* accepted[] = {"1.1.1.1", "8.8.8.8", "9.255.255.255", "11.0.0.0", "100.63.255.255", "100.128.0.1",
                            "126.255.255.255", "128.0.0.1", "169.253.0.1", "172.15.255.255", "172.32.0.0",
                            "192.0.1.1", "192.88.99.1", "192.167.0.1", "198.17.0.1", "198.20.0.1",
                            "203.0.114.1", "223.255.255.255", "2400::1", "2606:4700::1111", "2001:200::1",
                            "2001:db9::1", "2003::1", "3ffe::1"};
  for (const char* text : accepted) EXPECT_TRUE(is_public(address(text))) << text;
}

// Names resolve from a fixed table; "site.example" and "other.example" reach
// the loopback test server, which the policy alone lets through.
class FetchTest : public ::testing::Test {
 protected:
  FetchTest()
      : server_([this](const std::string& path) { return route(path); }),
        resolving_(std::make_shared<std::atomic<int>>(0)) {}

  std::string route(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto found = routes_.find(path);
    return found == routes_.end() ? LoopbackServer::reply(404, "", "missing") : found->second;
  }

  void serve(const std::string& path, std::string response) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(response);
  }

  Result<std::vector<Address>, std::string> lookup(const std::string& host, std::uint16_t port) {
    const Address server = Address::v4(127, 0, 0, 1, server_.port());
    if (host == "site.example" || host == "other.example" || host == "printer.local.") {
      return ok(std::vector<Address>{server});
    }
    static const std::map<std::string, std::vector<const char*>> kTable = {
        {"private.example", {"10.0.0.7"}},
        {"mixed.example", {"93.184.216.34", "10.0.0.7"}},
        {"loopback.example", {"127.0.0.1"}},
        {"metadata.example", {"169.254.169.254"}},
        {"shared.example", {"100.64.1.1"}},
        {"multicast.example", {"224.0.0.251"}},
        {"mapped.example", {"::ffff:127.0.0.1"}},
        {"nat64.example", {"64:ff9b::a00:7"}},
        {"unique-local.example", {"fd00::7"}},
        {"documentation.example", {"2001:db8::1"}},
        {"sixtofour.example", {"2002:7f00:1::1"}},
        {"v6-loopback.example", {"::1"}},
        {"nothing.example", {}},
    };
    auto found = kTable.find(host);
    if (found == kTable.end()) return err(std::string("unknown host"));
    std::vector<Address> addresses;
    for (const char* text : found->second) addresses.push_back(address(text, port));
    return ok(std::move(addresses));
  }

  Fetcher fetcher() {
    const Address server = Address::v4(127, 0, 0, 1, server_.port());
    return Fetcher([this](const std::string& host, std::uint16_t port) { return lookup(host, port); },
                   [server](const Address& a) { return a == server || is_public(a); }, resolving_);
  }

  Result<Response, std::string> fetch(url::Url& url, const char* accept = "text/html") {
    return fetcher().bounded_response(url, accept, Clock::now() + std::chrono::seconds(60));
  }

  std::string failure(const std::string& text) {
    std::optional<url::Url> url = url::parse(text);
    if (!url) return "unparsed";
    auto response = fetch(*url);
    return response ? "fetched" : response.error();
  }

  std::mutex mutex_;
  std::map<std::string, std::string> routes_;
  LoopbackServer server_;
  std::shared_ptr<std::atomic<int>> resolving_;
};

TEST_F(FetchTest, RefusesAddressTricksBeforeConnecting) {
  struct Case {
    const char* url;
    const char* sentence;
  };
  const char* url_form = "Use a public HTTP(S) article URL.";
  const char* host_form = "Use the article's public hostname.";
  const char* not_public = "The URL does not resolve to a public article host.";
  const Case cases[] = {
      {"ftp://site.example/", url_form},
      {"file:///etc/passwd", url_form},
      {"gopher://site.example/", url_form},
      {"http://user@site.example/", url_form},
      {"http://:secret@site.example/", url_form},
      {"https://site.example:8443/", url_form},
      {"http://site.example:443/", url_form},
      {"http://127.0.0.1/", host_form},
      {"http://2130706433/", host_form},
      {"http://0x7f000001/", host_form},
      {"http://017700000001/", host_form},
      {"http://0x7f.1/", host_form},
      {"http://127.1/", host_form},
      {"http://10.0.0.1./", host_form},
      {"http://%31%30.0.0.1/", host_form},
      {"http://[::1]/", host_form},
      {"http://[::ffff:127.0.0.1]/", host_form},
      {"http://[fe80::1]/", host_form},
      {"http://169.254.169.254/latest/meta-data/", host_form},
      {"http://localhost/", host_form},
      {"http://intranet/", host_form},
      {"http://printer.local/", host_form},
      {"http://dev.app.localhost/", host_form},
      {"http://private.example/", not_public},
      {"http://mixed.example/", not_public},
      {"http://loopback.example/", not_public},
      {"http://metadata.example/", not_public},
      {"http://shared.example/", not_public},
      {"http://multicast.example/", not_public},
      {"http://mapped.example/", not_public},
      {"http://nat64.example/", not_public},
      {"http://unique-local.example/", not_public},
      {"http://documentation.example/", not_public},
      {"http://sixtofour.example/", not_public},
      {"http://v6-loopback.example/", not_public},
      {"http://nothing.example/", not_public},
      {"http://unknown.example/", "The article hostname could not be resolved."},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.url), c.sentence) << c.url;
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(FetchTest, UrlLengthLimitCountsTheSerialisedForm) {
  const std::string head = "http://site.example/";
  serve("/" + std::string(4096 - head.size(), 'a'), LoopbackServer::reply(200, "", "ok"));
  EXPECT_EQ(failure(head + std::string(4096 - head.size(), 'a')), "fetched");
  EXPECT_EQ(failure(head + std::string(4097 - head.size(), 'a')), "Use a public HTTP(S) article URL.");
}

TEST_F(FetchTest, FollowsThreeRedirectsAndRefusesTheFourth) {
  serve("/one", LoopbackServer::reply(301, "Location: /two\r\n", ""));
  serve("/two", LoopbackServer::reply(302, "Location: http://other.example/three\r\n", ""));
  serve("/three", LoopbackServer::reply(307, "Location: four?x=1\r\n", ""));
  serve("/four?x=1", LoopbackServer::reply(200, "Content-Type: text/html\r\n", "done"));
  serve("/loop", LoopbackServer::reply(308, "Location: /loop\r\n", ""));

  std::optional<url::Url> url = url::parse("http://site.example:80/one");
  auto response = fetch(*url);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(url->serialize(), "http://other.example/four?x=1");
  EXPECT_EQ(std::move(response).value().read_bounded(100).value(), "done");

  EXPECT_EQ(failure("http://site.example/loop"), "The page redirects too many times.");
  std::optional<url::Url> three = url::parse("http://site.example/two");
  serve("/two", LoopbackServer::reply(302, "Location: /one\r\n", ""));
  EXPECT_EQ(fetch(*three).error(), "The page redirects too many times.");
}

TEST_F(FetchTest, RevetsEveryRedirectTarget) {
  struct Case {
    const char* location;
    const char* sentence;
  };
  const Case cases[] = {
      {"http://10.1.2.3/", "Use the article's public hostname."},
      {"http://2130706433/", "Use the article's public hostname."},
      {"http://[::1]/", "Use the article's public hostname."},
      {"http://private.example/", "The URL does not resolve to a public article host."},
      {"http://mapped.example/x", "The URL does not resolve to a public article host."},
      {"http://localhost/", "Use the article's public hostname."},
      {"http://site.example:8080/", "Use a public HTTP(S) article URL."},
      {"http://user:pw@site.example/", "Use a public HTTP(S) article URL."},
      {"file:///etc/passwd", "Use a public HTTP(S) article URL."},
      {"http://[", "The website returned an invalid redirect."},
  };
  for (const Case& c : cases) {
    serve("/jump", LoopbackServer::reply(302, std::string("Location: ") + c.location + "\r\n", ""));
    EXPECT_EQ(failure("http://site.example/jump"), c.sentence) << c.location;
  }
}

TEST_F(FetchTest, StatusOutcomes) {
  serve("/empty", LoopbackServer::reply(204, "", ""));
  serve("/not-modified", LoopbackServer::reply(304, "", ""));
  serve("/choices", LoopbackServer::reply(300, "", ""));
  serve("/bad-location", LoopbackServer::reply(302, "Location: /caf\xc3\xa9\r\n", ""));
  serve("/server-error", LoopbackServer::reply(503, "", "busy"));
  EXPECT_EQ(failure("http://site.example/empty"), "fetched");
  EXPECT_EQ(failure("http://site.example/not-modified"), "The website returned an incomplete redirect.");
  EXPECT_EQ(failure("http://site.example/choices"), "The website returned an incomplete redirect.");
  EXPECT_EQ(failure("http://site.example/bad-location"), "The website returned an incomplete redirect.");
  EXPECT_EQ(failure("http://site.example/missing"), "The website returned HTTP 404.");
  EXPECT_EQ(failure("http://site.example/server-error"), "The website returned HTTP 503.");
}

TEST_F(FetchTest, TrailingDotDefeatsTheLocalSuffixAndIsJudgedByAddress) {
  serve("/", LoopbackServer::reply(200, "", "hello"));
  EXPECT_EQ(failure("http://printer.local./"), "fetched");
}

TEST_F(FetchTest, SendsTheCallersAcceptAndItsOwnAgent) {
  serve("/page", LoopbackServer::reply(200, "", "x"));
  std::optional<url::Url> url = url::parse("http://site.example/page");
  ASSERT_TRUE(fetch(*url, "text/html, text/plain"));
  ASSERT_EQ(server_.requests().size(), 1u);
  const std::string head = server_.requests()[0];
  EXPECT_NE(head.find("GET /page HTTP/1.1\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("Host: site.example\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("Accept: text/html, text/plain\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("User-Agent: Mivora/0.1 (personal research reader)\r\n"), std::string::npos) << head;
}

TEST_F(FetchTest, BodyLimits) {
  const std::uint64_t limit = 1000;
  serve("/exact", LoopbackServer::reply(200, "", std::string(limit, 'a')));
  serve("/declared-over", LoopbackServer::reply(200, "", std::string(limit + 1, 'a')));
  serve("/undeclared-over",
        "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(limit + 1, 'b'));
  serve("/undeclared-exact", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(limit, 'c'));
  serve("/truncated", "HTTP/1.1 200 OK\r\nContent-Length: 500\r\nConnection: close\r\n\r\nshort");
  auto read = [&](const char* text) -> Result<std::string, std::string> {
    std::optional<url::Url> url = url::parse(text);
    auto response = fetch(*url);
    if (!response) return err(response.error());
    return std::move(response).value().read_bounded(limit);
  };
  EXPECT_EQ(read("http://site.example/exact").value().size(), limit);
  EXPECT_EQ(read("http://site.example/declared-over").error(), "The page exceeds the download limit.");
  EXPECT_EQ(read("http://site.example/undeclared-over").error(), "The page exceeds the download limit.");
  EXPECT_EQ(read("http://site.example/undeclared-exact").value(), std::string(limit, 'c'));
  EXPECT_EQ(read("http://site.example/truncated").error(), "The download was interrupted.");
}

TEST_F(FetchTest, MediaTypeOfTheFirstContentType) {
  struct Case {
    const char* headers;
    const char* type;
  };
  const Case cases[] = {
      {"Content-Type: Text/HTML; charset=ISO-8859-1\r\n", "text/html"},
      {"Content-Type: text/html ; charset=utf-8\r\n", "text/html"},
      {"Content-Type: image/PNG\r\nContent-Type: text/html\r\n", "image/png"},
      {"Content-Type:\ttext/plain\t\r\n", "text/plain"},
      {"Content-Type: text/html\x01\r\n", ""},
      {"Content-Type: text/caf\xc3\xa9\r\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    serve("/typed", LoopbackServer::reply(200, c.headers, "x"));
    std::optional<url::Url> url = url::parse("http://site.example/typed");
    auto response = fetch(*url);
    ASSERT_TRUE(response) << c.headers;
    EXPECT_EQ(response.value().content_type(), c.type) << c.headers;
  }
}

TEST_F(FetchTest, PastDeadlineFailsBeforeAnyLookup) {
  std::optional<url::Url> url = url::parse("http://site.example/");
  auto response = fetcher().bounded_response(*url, "text/html", Clock::now() - std::chrono::seconds(1));
  EXPECT_EQ(response.error(), "The page request timed out.");
  EXPECT_TRUE(server_.requests().empty());
}

// Lookups that never answer keep their slots until the resolver returns,
// even after their fetches gave up; a fifth is refused at once.
TEST(FetchLookups, FourSlotsAcrossFetchesThatGaveUp) {
  auto resolving = std::make_shared<std::atomic<int>>(0);
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  Fetcher fetcher(
      [&](const std::string&, std::uint16_t) -> Result<std::vector<Address>, std::string> {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return released; });
        return err(std::string("released"));
      },
      is_public, resolving);
  for (int i = 0; i < kMaxLookups; ++i) {
    std::optional<url::Url> url = url::parse("http://slow.example/");
    auto response = fetcher.bounded_response(*url, "text/html", Clock::now() + std::chrono::milliseconds(20));
    EXPECT_EQ(response.error(), "The hostname lookup timed out.");
  }
  EXPECT_EQ(resolving->load(), kMaxLookups);
  std::optional<url::Url> url = url::parse("http://slow.example/");
  EXPECT_EQ(fetcher.bounded_response(*url, "text/html", Clock::now() + std::chrono::seconds(60)).error(),
            "The hostname resolver is busy.");
  EXPECT_EQ(resolving->load(), kMaxLookups);
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  const auto give_up = Clock::now() + std::chrono::seconds(30);
  while (resolving->load() != 0 && Clock::now() < give_up) std::this_thread::yield();
  EXPECT_EQ(resolving->load(), 0);
}

}  // namespace
}  // namespace mivora::web_fetch
