/*
 * Checks which addresses opens_in_browser hands on: only http or https, in any letter case, with a
 * non-empty host and no space or newline; file, javascript, data, ftp, mivora and the empty string
 * are all refused.
 */
#include "platform/external_links.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace mivora::platform {
namespace {

TEST(ExternalLinks, OnlyWebAddressesWithAHostGoToTheBrowser) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://example.org/paper.pdf", true},
      {"HTTP://example.org", true},
      {"https://example.org/a?q=1#frag", true},
      {"https://", false},
      {"https:///etc/passwd", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"mivora://localhost/index.html", false},
      {"data:text/html,hi", false},
      {"ftp://example.org", false},
      {"https://example.org/a b", false},
      {"https://example.org/\n", false},
      {"", false},
  };
  for (const auto& [uri, expected] : cases) EXPECT_EQ(opens_in_browser(uri), expected) << uri;
}

}  // namespace
}  // namespace mivora::platform
