/*
 * Checks the AssetTable built from the embedded front-end assets. Pages must read back as HTML and
 * carry no per-page script hashes. Every .js and .mjs entry must have a hash of its decoded bytes,
 * listed in entry order. content_type_for must map each extension to its MIME type, falling back
 * to application/octet-stream.
 */
#include "platform/asset_table.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

namespace mivora::platform {
namespace {

// Builds a Content-Security-Policy hash source: the SHA-256 digest of the bytes in base64, written
// as 'sha256-…' inside single quotes.
std::string script_source(const std::vector<unsigned char>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &digest_size, EVP_sha256(), nullptr);
  // Base64 takes 4 characters per 3 bytes, rounded up: 32 digest bytes give 44 characters, and
  // with "sha256-" and two quotes the token is 53 long, as checked below.
  std::string base64(4 * ((digest_size + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, static_cast<int>(digest_size));
  return "'sha256-" + base64 + "'";
}

TEST(AssetTable, PagesDecompressToTheFrontEndsHtml) {
  AssetTable assets(embedded_assets());
  const std::pair<std::string_view, std::string_view> pages[] = {
      {"/index.html", "<title>Dovanel</title>"},
      {"/capture.html", "<title>Mivora Quick Capture</title>"},
  };
  for (const auto& [page, title] : pages) {
    std::optional<std::vector<unsigned char>> bytes = assets.read(page);
    ASSERT_TRUE(bytes) << page;
    std::string html(bytes->begin(), bytes->end());
    EXPECT_NE(html.find(title), std::string::npos) << page;
    EXPECT_TRUE(assets.page_script_hashes(page).empty()) << page;
  }
  EXPECT_FALSE(assets.read("/missing.html"));
  // Lookups need the leading slash; a bare name is not found.
  EXPECT_FALSE(assets.read("index.html"));
}

TEST(AssetTable, EveryScriptHasTheHashOfItsBytes) {
  const EmbeddedAssets& embedded = embedded_assets();
  AssetTable assets(embedded);
  std::vector<std::string> expected;
  for (const EmbeddedAsset& entry : embedded.entries) {
    if (!entry.path.ends_with(".js") && !entry.path.ends_with(".mjs")) continue;
    std::optional<std::vector<unsigned char>> bytes = assets.read(entry.path);
    ASSERT_TRUE(bytes) << entry.path;
    expected.push_back(script_source(*bytes));
  }
  ASSERT_FALSE(expected.empty());
  // The order matters: hashes are listed in the same order as the embedded entries.
  EXPECT_EQ(assets.script_hashes(), expected);
  for (const std::string& hash : assets.script_hashes()) EXPECT_EQ(hash.size(), 53u);
}

TEST(AssetTable, ContentTypeFollowsTheExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/studio-1.js", "text/javascript; charset=utf-8"},
      {"/assets/pdf.worker.min-2.mjs", "text/javascript; charset=utf-8"},
      {"/assets/studio-1.css", "text/css; charset=utf-8"},
      {"/assets/mark.svg", "image/svg+xml"},
      {"/assets/font.woff2", "font/woff2"},
      {"/paris.jpg", "image/jpeg"},
      {"/CREDITS.md", "text/markdown; charset=utf-8"},
      {"/unknown.bin", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

}  // namespace
}  // namespace mivora::platform
