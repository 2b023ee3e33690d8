/*
 * Runs the HTTP client against an in-process HTTPS test server whose routes can misbehave: bodies
 * at and past the size cap, with or without a declared length, cut short or stalled, plus
 * redirects, trust, plain loopback HTTP and proxy choice. request_to builds a request that trusts
 * only the server's own authority and ignores proxies, so each test changes one setting from
 * there. Failures come back as an error kind, while any HTTP status, error statuses included, is
 * an answer.
 */
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "native/platform/https_test_server.h"

namespace mivora::platform::http {
namespace {

using mivora::testing::HttpsTestServer;
using mivora::testing::Route;

// A small cap keeps the cases cheap: 64 bytes pass, 65 fail with TooLarge.
constexpr std::size_t kCap = 64;

Request request_to(const HttpsTestServer& server, const std::string& path, std::size_t cap = kCap) {
  Request request;
  request.url = server.url(path);
  request.max_body_bytes = cap;
  request.proxy = ProxyMode::None;
  request.test_trust_pem = server.trust_pem();
  return request;
}

std::string text_of(const Response& response) {
  return std::string(response.body.begin(), response.body.end());
}

TEST(HttpClient, BodyLengthsAroundTheCap) {
  HttpsTestServer server;
  struct Case {
    const char* path;
    std::size_t length;
    bool accepted;
  };
  const Case cases[] = {
      {"/empty", 0, true}, {"/short", 5, true}, {"/exact", kCap, true}, {"/one-more", kCap + 1, false}};
  for (const Case& item : cases) {
    server.route(item.path, Route{200, std::string(item.length, 'x')});
    auto answer = get(request_to(server, item.path));
    ASSERT_EQ(bool(answer), item.accepted) << item.path;
    if (item.accepted) {
      EXPECT_EQ(answer.value().status, 200);
      EXPECT_EQ(answer.value().body.size(), item.length) << item.path;
    } else {
      EXPECT_EQ(answer.error().kind, ErrorKind::TooLarge) << item.path;
    }
  }
}

// Without a declared length the cap can only be enforced as the bytes arrive.
TEST(HttpClient, UndeclaredBodyOverTheCapStopsAtTheFirstExtraByte) {
  HttpsTestServer server;
  for (std::size_t length : {kCap, kCap + 1}) {
    Route route{200, std::string(length, 'y')};
    route.behaviour = Route::Behaviour::Undeclared;
    server.route("/growing", route);
    auto answer = get(request_to(server, "/growing"));
    if (length == kCap) {
      ASSERT_TRUE(answer) << answer.error().text;
      EXPECT_EQ(answer.value().body.size(), kCap);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().kind, ErrorKind::TooLarge);
    }
  }
}

TEST(HttpClient, ErrorStatusesAreAnswersForTheCaller) {
  HttpsTestServer server;
  server.route("/broken", Route{500, "trouble"});
  // "/missing" has no route, so the server's default 404 comes back; both statuses are successful
  // answers, and the 500's body is returned too.
  for (auto [path, status] : {std::pair{"/missing", 404L}, std::pair{"/broken", 500L}}) {
    auto answer = get(request_to(server, path));
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_EQ(answer.value().status, status);
  }
  EXPECT_EQ(text_of(get(request_to(server, "/broken")).value()), "trouble");
}

TEST(HttpClient, BodyShorterThanDeclaredFails) {
  HttpsTestServer server;
  Route route{200, std::string(40, 'z')};
  route.behaviour = Route::Behaviour::CutShort;
  // Content-Length says 40 but only 10 bytes come before the connection closes, which is a
  // Transfer failure rather than a short body.
  route.sent_bytes = 10;
  server.route("/cut", route);
  auto answer = get(request_to(server, "/cut"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, ErrorKind::Transfer);
}

TEST(HttpClient, CancelEndsARequestStalledBeforeHeadersOrMidBody) {
  for (Route::Behaviour behaviour : {Route::Behaviour::StallBeforeHeaders, Route::Behaviour::StallMidBody}) {
    // A new server for each behaviour: it serves one connection at a time, and a stalled answer
    // holds it until the server stops.
    HttpsTestServer server;
    Route route{200, std::string(50, 'w')};
    route.behaviour = behaviour;
    route.sent_bytes = 20;
    server.route("/stall", route);
    std::atomic<bool> cancel{false};
    Request request = request_to(server, "/stall");
    request.cancel = &cancel;
    std::optional<ErrorKind> failure;
    std::thread requester([&] {
      auto answer = get(request);
      if (!answer) failure = answer.error().kind;
    });
    // Cancelling only after the server has counted the request means the client is already
    // waiting, either for headers or for the rest of the body.
    server.wait_for_requests(1);
    cancel.store(true, std::memory_order_release);
    requester.join();
    EXPECT_EQ(failure, ErrorKind::Cancelled);
  }
}

TEST(HttpClient, FollowsHttpsRedirectsAndRefusesPlainOnes) {
  HttpsTestServer server;
  server.route("/target", Route{200, "arrived"});
  server.route("/to-https", Route{302, "", {"Location: " + server.url("/target")}});
  // Replacing "https" with "http" keeps host and port, so the redirect points at the same server
  // over plain HTTP.
  std::string plain = server.url("/target").replace(0, 5, "http");
  server.route("/to-http", Route{302, "", {"Location: " + plain}});

  auto followed = get(request_to(server, "/to-https"));
  ASSERT_TRUE(followed) << followed.error().text;
  EXPECT_EQ(text_of(followed.value()), "arrived");

  int before = server.requests();
  auto refused = get(request_to(server, "/to-http"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::InsecureRedirect);
  // Only the first request reached the server, so the plain redirect was refused before any
  // connection.
  EXPECT_EQ(server.requests(), before + 1);
}

TEST(HttpClient, RefusesPlainAddressesAndUntrustedCertificates) {
  HttpsTestServer server;
  server.route("/page", Route{200, "secret"});
  Request plain = request_to(server, "/page");
  // Without allow_loopback_http a plain address is refused as InvalidAddress.
  plain.url = "http://127.0.0.1:1/page";
  EXPECT_EQ(get(plain).error().kind, ErrorKind::InvalidAddress);

  // The system's store does not know the test authority.
  Request untrusted = request_to(server, "/page");
  untrusted.test_trust_pem.clear();
  auto refused = get(untrusted);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::Tls);
}

TEST(HttpClient, PlainHttpReachesOnlyTheLoopbackAddressesWhenAllowed) {
  struct Case {
    const char* url;
    bool allowed;
  };
  // Port 1 refuses connections: an allowed address fails to connect, a
  // refused one never gets that far.
  const Case cases[] = {
      {"http://127.0.0.1:1/", true},
      {"HTTP://127.0.0.1:1/v1/library", true},
      {"http://[::1]:1/", true},
      {"http://127.0.0.1.example.com:1/", false},
      {"http://127.0.0.2:1/", false},
      {"http://localhost:1/", false},
      {"http://sync.example.com/", false},
  };
  for (const Case& c : cases) {
    Request request;
    request.url = c.url;
    request.max_body_bytes = kCap;
    request.proxy = ProxyMode::None;
    request.allow_loopback_http = true;
    auto outcome = send(request);
    ASSERT_FALSE(outcome) << c.url;
    // An allowed address must fail with some other kind; with the flag cleared below, every
    // address, loopback included, is InvalidAddress.
    EXPECT_EQ(outcome.error().kind == ErrorKind::InvalidAddress, !c.allowed) << c.url << ": " << outcome.error().text;
    request.allow_loopback_http = false;
    EXPECT_EQ(send(request).error().kind, ErrorKind::InvalidAddress) << c.url;
  }
}

TEST(HttpClient, RedirectsCanBeLeftToTheCaller) {
  HttpsTestServer server;
  server.route("/target", Route{200, "arrived"});
  server.route("/moved", Route{302, "", {"Location: " + server.url("/target")}});
  Request request = request_to(server, "/moved");
  // With redirects left to the caller, the 302 itself is the answer and /target is never
  // requested.
  request.follow_redirects = false;
  auto answer = send(request);
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer.value().status, 302);
  EXPECT_EQ(server.requests(), 1);
}

// The sync client reaches its server directly even where a proxy is set; the
// updater follows the proxy. A proxy address that refuses connections tells
// the two apart.
TEST(HttpClient, ProxyModeDecidesWhetherTheProxyVariablesApply) {
  HttpsTestServer server;
  server.route("/page", Route{200, "direct"});
  ::setenv("https_proxy", "http://127.0.0.1:1", 1);
  ::setenv("no_proxy", "", 1);
  // The proxy points at port 1, and no_proxy is empty so nothing exempts the loopback server;
  // ProxyMode::None reaches the server directly, while System goes through the proxy and fails
  // with Connection.
  Request direct = request_to(server, "/page");
  auto reached = get(direct);
  Request proxied = direct;
  proxied.proxy = ProxyMode::System;
  auto through_proxy = get(proxied);
  ::unsetenv("https_proxy");
  ::unsetenv("no_proxy");
  // The variables are cleared before any ASSERT, so an early return cannot leave them set for
  // later tests.
  ASSERT_TRUE(reached) << reached.error().text;
  EXPECT_EQ(text_of(reached.value()), "direct");
  ASSERT_FALSE(through_proxy);
  EXPECT_EQ(through_proxy.error().kind, ErrorKind::Connection);
}

}  // namespace
}  // namespace mivora::platform::http
