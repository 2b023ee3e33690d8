#include "capture/url_parse.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <mivora/json.h>

namespace mivora::url {
namespace {

// The committed reference table: what Node's URL makes of each input.
json::Value reference_cases() {
  std::ifstream file(MIVORA_URL_CASES);
  std::stringstream text;
  text << file.rdbuf();
  auto parsed = json::parse(text.str());
  if (!parsed) return json::Value::array();
  return parsed.value()["cases"];
}

TEST(UrlParse, AgreesWithTheReferenceTable) {
  const json::Value cases = reference_cases();
  ASSERT_GT(cases.size(), 150u);
  for (const json::Value& entry : cases) {
    const std::string input = entry["input"].get<std::string>();
    std::optional<Url> base;
    if (entry.contains("base")) {
      base = parse(entry["base"].get<std::string>());
      ASSERT_TRUE(base) << entry["base"];
    }
    const std::optional<Url> url = parse(input, base ? &*base : nullptr);
    if (entry["href"].is_null()) {
      EXPECT_FALSE(url) << "accepted " << entry << " as " << url->serialize();
      continue;
    }
    ASSERT_TRUE(url) << "refused " << entry;
    EXPECT_EQ(url->serialize(), entry["href"].get<std::string>()) << entry;
    EXPECT_EQ(url->host_text(), entry["hostname"].get<std::string>()) << entry;
  }
}

// The fetcher refuses address hosts by their kind, so a numeric name must
// come out as an address, never as a domain.
TEST(UrlParse, TellsAddressHostsFromNames) {
  struct Case {
    const char* input;
    HostKind kind;
  };
  for (const Case& c : {Case{"http://2130706433/", HostKind::Ipv4}, Case{"http://0x7f.1/", HostKind::Ipv4},
                        Case{"http://10.0.0.1./", HostKind::Ipv4}, Case{"http://[::1]/", HostKind::Ipv6},
                        Case{"http://%31%30.0.0.1/", HostKind::Ipv4}, Case{"http://a.example/", HostKind::Domain},
                        Case{"http://1.2.3.example/", HostKind::Domain}, Case{"sc://1.2.3.4/", HostKind::Opaque}}) {
    const std::optional<Url> url = parse(c.input);
    ASSERT_TRUE(url && url->host) << c.input;
    EXPECT_EQ(url->host->kind, c.kind) << c.input;
  }
}

TEST(UrlParse, SeparatesCredentialsAndDropsDefaultPorts) {
  const std::optional<Url> url = parse("https://u%20ser:p%40ss@Example.COM:443/a?b#c");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->username, "u%20ser");
  EXPECT_EQ(url->password, "p%40ss");
  EXPECT_EQ(url->host_text(), "example.com");
  EXPECT_FALSE(url->port);
  EXPECT_EQ(parse("https://example.com:8443/")->port, 8443);
}

}  // namespace
}  // namespace mivora::url
