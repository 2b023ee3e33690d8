#include "test_build/web_fetch_stand_in.h"

#include <string>

#include <gtest/gtest.h>

#include "native/capture/web_fetch_test_server.h"

namespace mivora::web_fetch {
namespace {

using testing::LoopbackServer;

Result<std::string, std::string> fetch(const Fetcher& fetcher, const std::string& text) {
  std::optional<url::Url> url = url::parse(text);
  if (!url) return err(std::string("unparsed"));
  auto response = fetcher.bounded_response(*url, "text/html", Clock::now() + std::chrono::seconds(12));
  if (!response) return err(response.error());
  return std::move(response).value().read_bounded(1024);
}

TEST(StandInFetcher, RefusesHostListsItCannotRead) {
  for (const char* hosts : {"", "pages.test", "pages.test=", "pages.test=0", "pages.test=65536", "pages.test=80x",
                            "localhost=8080", "pages.test=8080,", "=8080"}) {
    EXPECT_FALSE(stand_in_fetcher(hosts)) << hosts;
  }
  EXPECT_TRUE(stand_in_fetcher("pages.test=8080,images.test=8081"));
}

TEST(StandInFetcher, ServesKnownHostsFromTheLoopbackAndNothingElse) {
  LoopbackServer server([](const std::string& path) {
    return path == "/page" ? LoopbackServer::reply(200, "Content-Type: text/html\r\n", "served")
                           : LoopbackServer::reply(302, "Location: http://127.0.0.1/page\r\n", "");
  });
  std::optional<Fetcher> fetcher = stand_in_fetcher("pages.test=" + std::to_string(server.port()));
  ASSERT_TRUE(fetcher);

  auto served = fetch(*fetcher, "http://pages.test/page");
  ASSERT_TRUE(served) << served.error();
  EXPECT_EQ(served.value(), "served");

  const std::pair<const char*, const char*> refused[] = {
      {"http://other.test/page", "The article hostname could not be resolved."},
      {"http://pages.test/elsewhere", "Use the article's public hostname."},
      {"http://localhost/page", "Use the article's public hostname."},
      {"http://pages.test:8443/page", "Use a public HTTP(S) article URL."},
  };
  for (const auto& [address, sentence] : refused) {
    auto answer = fetch(*fetcher, address);
    ASSERT_FALSE(answer) << address;
    EXPECT_EQ(answer.error(), sentence) << address;
  }
}

}  // namespace
}  // namespace mivora::web_fetch
