/*
 * Tests article capture: extracting title, metadata and body text from HTML, cutting fields to
 * size, cleaning and decoding text, and fetching snapshots and link previews. extract and
 * bounded_article are called directly on fixture pages or built strings. CaptureFetchTest serves
 * responses from a mutex-guarded route map through a LoopbackServer. Its Fetcher resolves every
 * host name to that server, so URLs with names such as notes.example.com reach it. preview also
 * stores a fetched image in a MediaStore under the fixture's temporary folder.
 */
#include "capture/article.h"

#include <png.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <mivora/json.h>

#include "fixtures/temp_folder.h"
#include "capture/article_html.h"
#include "media/media.h"
#include "native/capture/web_fetch_test_server.h"

namespace mivora::article {
namespace {

using web_fetch::testing::LoopbackServer;

std::string page(const char* name) {
  // Pages are read as raw bytes from the folder named by MIVORA_ARTICLE_PAGES.
  std::ifstream file(std::string(MIVORA_ARTICLE_PAGES) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Only for literals known to parse, since the parse result is dereferenced without a check.
url::Url address(const char* text) { return *url::parse(text); }

TEST(ArticleExtract, ReadsMetadataAndTheArticlesOwnBlocks) {
  auto article = extract(address("https://news.example.com/tide"), page("news.html"));
  ASSERT_TRUE(article) << article.error();
  EXPECT_EQ(article.value().title, "Tide pools of the north coast");
  EXPECT_EQ(article.value().author, "Ana Ferreira");
  EXPECT_EQ(article.value().publisher, "Example News");
  EXPECT_EQ(article.value().published, "2024-05-01T08:30:00Z");
  EXPECT_EQ(article.value().url, "https://news.example.com/tide");
  // The body text starts with the title, and its blocks are joined by one blank line.
  EXPECT_EQ(article.value().text,
            "Tide pools of the north coast\n\n"
            "Low tide uncovers a second coast, one that most visitors walk straight past.\n\n"
            "Anemones close when the water leaves them, and open again with the tide.\n\n"
            "Barnacles feed with their legs.\n\n"
            "\u201cGo at dawn,\u201d the warden said.");
}

TEST(ArticleExtract, ShortContainersFallThroughKeepingEarlierBlocksOnce) {
  // The page has no title, so the host is used in lowercase: "Blog.Example.org" becomes
  // "blog.example.org".
  auto article = extract(address("https://Blog.Example.org/post"), page("short_containers.html"));
  ASSERT_TRUE(article) << article.error();
  EXPECT_EQ(article.value().title, "blog.example.org");
  EXPECT_EQ(article.value().text,
            "Short one.\n\nShort two.\n\nMain has only short lines too.\n\n"
            "The body holds the long paragraph that finally shows where the article is.");
}

TEST(ArticleExtract, StopsCollectingAtTheBlockThatCrossesTheLimit) {
  // Each block counts its characters plus 2: 5,000 blocks of 98 reach
  // exactly 500,000; the next one crosses it and is dropped with the rest.
  std::string html = "<body>";
  // 5,100 blocks, so a hundred lie beyond the limit. Each number has six digits and is padded with
  // 92 'x' to 98 characters.
  for (int i = 0; i < 5'100; ++i) {
    std::string number = std::to_string(100'000 + i);
    html += "<p>" + number + std::string(98 - number.size(), 'x') + "</p>";
  }
  auto article = extract(address("https://a.example/"), html);
  ASSERT_TRUE(article);
  const std::string& text = article.value().text;
  // The last block has no trailing separator: 5,000 × 98 + 4,999 × 2 = 499,998 characters.
  EXPECT_EQ(text.size(), 5'000u * 98 + 4'999u * 2);
  // The last block kept is block 4,999, numbered 104,999.
  EXPECT_TRUE(text.ends_with(std::to_string(100'000 + 4'999) + std::string(92, 'x')));
}

TEST(ArticleExtract, DeepNestingNeitherOverflowsNorRunsAway) {
  // 300,000 nested divs; extraction must still succeed and return just the paragraph.
  const int depth = 300'000;
  std::string html;
  for (int i = 0; i < depth; ++i) html += "<div>";
  html += "<p>The paragraph at the bottom of a very deep pile of elements survives.</p>";
  for (int i = 0; i < depth; ++i) html += "</div>";
  auto article = extract(address("https://deep.example/"), html);
  ASSERT_TRUE(article) << article.error();
  EXPECT_EQ(article.value().text, "The paragraph at the bottom of a very deep pile of elements survives.");
}

TEST(ArticleHtml, NestingCapLeavesOrdinaryPagesAlone) {
  std::string siblings = "<ul>";
  // Two thousand unclosed li and p siblings come back unchanged, so the test expects them not to
  // count as deep nesting.
  for (int i = 0; i < 2'000; ++i) siblings += "<li><p>item " + std::to_string(i);
  EXPECT_EQ(article_html::capped_nesting(siblings), siblings);
  // A '>' in a quoted attribute, void and self-closing tags, and a '<' inside a script must not be
  // mistaken for nesting.
  const std::string quoted = "<div title='a > b'><img src=x><br/><script>if (a < b) {}</script></div>";
  EXPECT_EQ(article_html::capped_nesting(quoted), quoted);
  const std::string table = "<table><tr><td>a<td>b<tr><td>c</table><dl><dt>t<dd>d<dt>u<dd>e</dl><p><b>x<div>y";
  EXPECT_EQ(article_html::capped_nesting(table, 4), table);
  // With a cap of 2, only the third opening div is dropped; all three closing tags stay.
  EXPECT_EQ(article_html::capped_nesting("<div><div><div>x</div></div></div>", 2), "<div><div>x</div></div></div>");
}

TEST(ArticleLimits, TitlesTimesAndTextAreCut) {
  const url::Url url = address("https://a.example/");
  const std::string text(60, 'w');
  // Title and author are cut to 160 characters and the published time to 64. A publisher given as
  // nullopt stays nullopt.
  auto article = bounded_article(url, std::string(200, 't'), std::string(170, 'a'), std::nullopt,
                                 std::string(80, '9'), text);
  ASSERT_TRUE(article);
  EXPECT_EQ(article.value().title, std::string(160, 't'));
  EXPECT_EQ(article.value().author, std::string(160, 'a'));
  EXPECT_EQ(article.value().publisher, std::nullopt);
  EXPECT_EQ(article.value().published, std::string(64, '9'));
  // Characters, not bytes: a title of 200 two-byte letters keeps 160 letters.
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\xC3\xA9";
  // 200 two-byte letters cut to 160 letters give 320 bytes.
  EXPECT_EQ(bounded_article(url, wide, {}, {}, {}, text).value().title.size(), 320u);
}

TEST(ArticleLimits, ShortestTextAndLineEnds) {
  const url::Url url = address("https://a.example/");
  // Whitespace is trimmed before counting: 44 characters are refused with the user's message, and
  // 45 are accepted.
  EXPECT_EQ(bounded_article(url, "t", {}, {}, {}, "  \n" + std::string(44, 'x') + " \t").error(),
            "No readable article text was found. You can paste a copy into this source.");
  EXPECT_TRUE(bounded_article(url, "t", {}, {}, {}, "  \n" + std::string(45, 'x') + " \t"));
  // CRLF and a lone CR both become LF, and an empty title falls back to the URL's host.
  auto article = bounded_article(url, "", {}, {}, {}, "line one\r\nline two\rline three\n" + std::string(40, 'x'));
  EXPECT_EQ(article.value().text, "line one\nline two\nline three\n" + std::string(40, 'x'));
  EXPECT_EQ(article.value().title, "a.example");
}

TEST(ArticleText, CleanAndDecode) {
  // No-break, em and ideographic spaces count as whitespace: each run becomes one space and the
  // ends are trimmed.
  EXPECT_EQ(clean("\u00a0 a \t\n b\u2003\u3000c  "), "a b c");
  EXPECT_EQ(clean(" \n\t "), "");
  // A lone Latin-1 byte, a truncated sequence and a three-byte sequence the decoder rejects become
  // replacement characters, one for the first two cases and three for the last.
  EXPECT_EQ(decode_utf8("caf\xe9 ok"), "caf\xEF\xBF\xBD ok");
  EXPECT_EQ(decode_utf8("\xE2\x82"), "\xEF\xBF\xBD");
  EXPECT_EQ(decode_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  // first_characters counts characters, so two characters here take three bytes.
  EXPECT_EQ(first_characters("h\xC3\xA9llo", 2), "h\xC3\xA9");
}

// Builds a small RGB PNG, every byte 200, with libpng's simplified API. The first call with a null
// buffer only reports the needed size, and the second writes into a buffer of that size.
std::string png_bytes(int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 3), 200);
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// Pages served from loopback under names the test resolver knows.
class CaptureFetchTest : public ::testing::Test {
 protected:
  CaptureFetchTest()
      : server_([this](const std::string& path) {
          // Takes the same mutex as serve, so routes can be changed between requests while the
          // server reads them. Unknown paths get a 404 with an empty body.
          std::lock_guard lock(mutex_);
          auto found = routes_.find(path);
          return found == routes_.end() ? LoopbackServer::reply(404, "", "") : found->second;
        }),
        media_(folder_ / "media") {
    std::filesystem::create_directories(folder_ / "media");
    // The resolver returns this loopback address for every host and port. The second function is
    // true only for that same address.
    const web_fetch::Address server = web_fetch::Address::v4(127, 0, 0, 1, server_.port());
    fetcher_ = std::make_unique<web_fetch::Fetcher>(
        [server](const std::string&, std::uint16_t) { return ok(std::vector<web_fetch::Address>{server}); },
        [server](const web_fetch::Address& a) { return a == server; }, std::make_shared<std::atomic<int>>(0));
  }

  void serve(const std::string& path, std::string response) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(response);
  }

  static std::string html_page(const std::string& head) {
    return "<html><head>" + head + "</head><body><p>body</p></body></html>";
  }

  // Declaration order matters: mutex_ and routes_ come before server_ because its handler uses
  // them, and folder_ comes before media_ because media_ is built from it.
  std::mutex mutex_;
  std::map<std::string, std::string> routes_;
  LoopbackServer server_;
  test::TempFolder folder_;
  MediaStore media_;
  std::unique_ptr<web_fetch::Fetcher> fetcher_;
};

TEST_F(CaptureFetchTest, SnapshotByMediaType) {
  serve("/plain", LoopbackServer::reply(200, "Content-Type: text/plain\r\n",
                                        "First line of notes\r\nsecond line\rthird line of the notes"));
  serve("/latin", LoopbackServer::reply(200, "Content-Type: text/html; charset=ISO-8859-1\r\n",
                                        "<p>Caf\xe9 notes that are long enough to be an article body.</p>"));
  serve("/json", LoopbackServer::reply(200, "Content-Type: application/json\r\n", "{}"));
  serve("/moved", LoopbackServer::reply(301, "Location: /plain\r\n", ""));

  // The 301 is followed, so the snapshot's url is the final /plain address. The title falls back
  // to the host, and CRLF and CR line ends become LF.
  auto plain = snapshot(*fetcher_, "http://notes.example.com/moved");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain.value().title, "notes.example.com");
  EXPECT_EQ(plain.value().url, "http://notes.example.com/plain");
  EXPECT_EQ(plain.value().text, "First line of notes\nsecond line\nthird line of the notes");

  auto latin = snapshot(*fetcher_, "http://notes.example.com/latin");
  ASSERT_TRUE(latin) << latin.error();
  // Despite the ISO-8859-1 charset header, the byte 0xE9 comes back as a replacement character, as
  // the expectation shows.
  EXPECT_EQ(latin.value().text, "Caf\xEF\xBF\xBD notes that are long enough to be an article body.");

  EXPECT_EQ(snapshot(*fetcher_, "http://notes.example.com/json").error(),
            "The website did not return an article or plain text.");
  EXPECT_EQ(snapshot(*fetcher_, "not a url").error(), "This article URL is invalid.");
}

TEST_F(CaptureFetchTest, PreviewStoresAUsableImageOnly) {
  const std::string png = png_bytes(4, 3);
  serve("/img/card.png", LoopbackServer::reply(200, "Content-Type: image/png\r\n", png));
  serve("/img/as-jpeg.png", LoopbackServer::reply(200, "Content-Type: image/jpeg\r\n", png));
  serve("/img/card.webp", LoopbackServer::reply(200, "Content-Type: image/webp\r\n", png));
  serve("/img/huge.png", LoopbackServer::reply(200, "Content-Type: image/png\r\n", png + std::string(1'572'864, '\0')));
  serve("/img/broken.png", LoopbackServer::reply(200, "Content-Type: image/png\r\n", png.substr(0, png.size() / 2)));
  struct Case {
    const char* og_image;
    bool stored;
  };
  // Only the relative URL, resolved against /dir/page to /img/card.png, is stored. A mismatched
  // declared type, WebP, an oversized or truncated body, a data URL, a URL with a user name, and a
  // private address all leave the image out.
  const Case cases[] = {
      {"../img/card.png", true},          {"/img/as-jpeg.png", false},
      {"/img/card.webp", false},          {"/img/huge.png", false},
      {"/img/broken.png", false},         {"data:image/png;base64,AAAA", false},
      {"http://user@site.example/img/card.png", false}, {"http://10.0.0.1/img/card.png", false},
  };
  for (const Case& c : cases) {
    // The page route is replaced for each case; the preview itself must still succeed when its
    // image is refused.
    serve("/dir/page", LoopbackServer::reply(200, "Content-Type: text/html\r\n",
                                             html_page(std::string("<meta property='og:image' content='") +
                                                       c.og_image + "'>")));
    auto card = preview(*fetcher_, "http://site.example/dir/page", media_);
    ASSERT_TRUE(card) << c.og_image << ": " << card.error();
    EXPECT_EQ(card.value().image_hash.has_value(), c.stored) << c.og_image;
    EXPECT_EQ(card.value().image_url.has_value(), c.stored) << c.og_image;
    if (c.stored) {
      EXPECT_EQ(card.value().image_url, "http://site.example/img/card.png");
      EXPECT_TRUE(media_.has_file(*card.value().image_hash));
    }
  }
}

TEST_F(CaptureFetchTest, PreviewTextFallbacks) {
  serve("/full", LoopbackServer::reply(
                     200, "Content-Type: text/html\r\n",
                     html_page("<title>Page title</title><meta property='og:title' content=' Card  title '>"
                               "<meta property='og:site_name' content='Site'>"
                               "<meta name='description' content='Plain description'>")));
  serve("/bare", LoopbackServer::reply(200, "Content-Type: text/html\r\n",
                                       html_page("<meta property='og:title' content=' '><title> </title>")));
  serve("/text", LoopbackServer::reply(200, "Content-Type: text/plain\r\n", "just text"));
  auto full = preview(*fetcher_, "http://site.example/full", media_);
  ASSERT_TRUE(full);
  // The og:title is trimmed and its inner spaces collapsed, and it wins over the page's title.
  // With no image, both image fields are JSON null.
  EXPECT_EQ(to_json(full.value()), json::parse(R"({"title":"Card title","site":"Site",)"
                                               R"("description":"Plain description","imageUrl":null,"imageHash":null})")
                                       .value());
  // A blank og:title and a blank title fall back to the host. Plain text has no preview, and a URL
  // that cannot be parsed is refused with its own message.
  EXPECT_EQ(preview(*fetcher_, "http://site.example/bare", media_).value().title, "site.example");
  EXPECT_EQ(preview(*fetcher_, "http://site.example/text", media_).error(), "This link has no web page preview.");
  EXPECT_EQ(preview(*fetcher_, "::", media_).error(), "This link is invalid.");
}

}  // namespace
}  // namespace mivora::article
