#include "store/search_excerpt.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sqlite3.h>

namespace mivora::search {

namespace {

using platform::sqlite::Connection;
using platform::sqlite::Error;

constexpr int kExcerptTokens = 18;
constexpr std::string_view kEllipsis = "…";
// A window scores this much for each phrase it holds, and one point for
// each repeat of a phrase it already holds.
constexpr int kNewPhraseScore = 1000;
constexpr int kRepeatedPhraseScore = 1;
// A window that starts a sentence beats one that merely centres the hits,
// and the text's own start beats any other sentence.
constexpr int kSentenceStartBonus = 100;
constexpr int kTextStartBonus = 120;

// One match of a query phrase in a column: the phrase and its first token.
struct Instance {
  int phrase = 0;
  int position = 0;
};

// Byte offsets of a token in its column's text.
struct TokenBounds {
  int start = 0;
  int end = 0;
};

// The working memory of excerpt(...), kept from row to row so that a row
// allocates little beyond its result. One per registration; the engine
// calls the function only from the thread that steps the statement.
struct Scratch {
  std::vector<int> phrase_sizes;
  std::vector<std::vector<Instance>> by_column;  // each in the engine's order
  std::vector<unsigned char> seen;               // per phrase
  std::vector<int> sentence_starts;
  // The bounds of the first tokens of one column's text, and whether they
  // are all of them.
  int tokens_column = -1;
  std::vector<TokenBounds> tokens;
  bool all_tokens = false;
  std::string excerpt;
};

struct TokenCollector {
  std::vector<TokenBounds>* tokens;
  std::size_t wanted;
};

// Records each token's bounds, and stops the tokeniser once the last token
// wanted is in (SQLITE_DONE ends a tokenisation without an error).
int collect_token(void* context, int flags, const char*, int, int start, int end) {
  if ((flags & FTS5_TOKEN_COLOCATED) != 0) return SQLITE_OK;
  auto* collector = static_cast<TokenCollector*>(context);
  collector->tokens->push_back(TokenBounds{start, end});
  return collector->tokens->size() == collector->wanted ? SQLITE_DONE : SQLITE_OK;
}

bool is_ascii_letter_or_digit(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
         (byte >= 'A' && byte <= 'Z');
}

constexpr unsigned char kFirstNonAscii = 0x80;

// The bounds of the first `wanted` tokens of `text` (fewer where it ends
// first) found without the engine's tokeniser, which costs most of an
// excerpt: in ASCII text the table's tokeniser takes letters and digits as
// token characters and every other byte as a separator. False, with
// `tokens` unusable, at the first byte beyond ASCII before the last token
// wanted ends, where only the tokeniser knows the character classes.
bool ascii_tokens(std::string_view text, std::size_t wanted, std::vector<TokenBounds>& tokens) {
  tokens.clear();
  std::size_t at = 0;
  while (at < text.size() && tokens.size() < wanted) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= kFirstNonAscii) return false;
    if (!is_ascii_letter_or_digit(byte)) {
      ++at;
      continue;
    }
    const std::size_t start = at;
    while (at < text.size() && is_ascii_letter_or_digit(static_cast<unsigned char>(text[at]))) ++at;
    if (at < text.size() && static_cast<unsigned char>(text[at]) >= kFirstNonAscii) return false;
    tokens.push_back(TokenBounds{static_cast<int>(start), static_cast<int>(at)});
  }
  return true;
}

bool is_blank(char byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r'; }

// The score of the window of kExcerptTokens tokens from `start`, and where a
// window centred on the instances it holds would start.
struct Window {
  int score = 0;
  int centred_start = 0;
};

// The column and first token of the best window.
struct Choice {
  int score = 0;
  int column = 0;
  int start = 0;
  int column_size = 0;
};

// The excerpt of the row the engine's cursor is on.
class RowExcerpt {
 public:
  RowExcerpt(const Fts5ExtensionApi* api, Fts5Context* fts, Scratch& scratch)
      : api_(api), fts_(fts), scratch_(scratch) {
    scratch_.tokens_column = -1;
  }

  // None when the chosen column holds no text; SQLite's code on failure.
  Result<std::optional<std::string_view>, int> make() {
    if (auto read = read_instances(); !read) return err(read.error());
    Choice best;
    for (std::size_t column = 0; column < scratch_.by_column.size(); ++column) {
      if (scratch_.by_column[column].empty()) continue;
      if (auto weighed = weigh_column(static_cast<int>(column), best); !weighed) {
        return err(weighed.error());
      }
    }
    return excerpt_of(best);
  }

 private:
  Result<void, int> read_instances() {
    const int phrases = api_->xPhraseCount(fts_);
    scratch_.phrase_sizes.clear();
    for (int phrase = 0; phrase < phrases; ++phrase) {
      scratch_.phrase_sizes.push_back(api_->xPhraseSize(fts_, phrase));
    }
    scratch_.seen.resize(static_cast<std::size_t>(phrases));
    scratch_.by_column.resize(static_cast<std::size_t>(api_->xColumnCount(fts_)));
    for (std::vector<Instance>& instances : scratch_.by_column) instances.clear();
    int count = 0;
    if (const int code = api_->xInstCount(fts_, &count); code != SQLITE_OK) return err(code);
    for (int index = 0; index < count; ++index) {
      int phrase = 0;
      int column = 0;
      int position = 0;
      if (const int code = api_->xInst(fts_, index, &phrase, &column, &position);
          code != SQLITE_OK) {
        return err(code);
      }
      scratch_.by_column[static_cast<std::size_t>(column)].push_back(Instance{phrase, position});
    }
    return ok();
  }

  Result<std::string_view, int> column_text(int column) {
    const char* text = nullptr;
    int length = 0;
    if (const int code = api_->xColumnText(fts_, column, &text, &length); code != SQLITE_OK) {
      return err(code);
    }
    if (text == nullptr) return ok(std::string_view());
    return ok(std::string_view(text, static_cast<std::size_t>(length)));
  }

  // Makes the scratch hold the bounds of the column's tokens at positions
  // 0 to `last_position`, or all of them where the text ends first.
  Result<void, int> tokenise(int column, std::string_view text, int last_position) {
    const auto wanted = static_cast<std::size_t>(last_position) + 1;
    if (scratch_.tokens_column == column &&
        (scratch_.all_tokens || scratch_.tokens.size() >= wanted)) {
      return ok();
    }
    scratch_.tokens_column = column;
    if (ascii_tokens(text, wanted, scratch_.tokens)) {
      scratch_.all_tokens = scratch_.tokens.size() < wanted;
      return ok();
    }
    scratch_.tokens_column = -1;
    scratch_.tokens.clear();
    TokenCollector collector{&scratch_.tokens, wanted};
    const int code = api_->xTokenize(fts_, text.data(), static_cast<int>(text.size()), &collector,
                                     collect_token);
    if (code != SQLITE_OK && code != SQLITE_DONE) return err(code);
    scratch_.tokens_column = column;
    scratch_.all_tokens = scratch_.tokens.size() < wanted;
    return ok();
  }

  // Positions of the tokens held that begin a sentence: the first one, and
  // each one that follows a full stop or colon and at least one blank.
  void find_sentence_starts(std::string_view text) {
    std::vector<int>& starts = scratch_.sentence_starts;
    starts.clear();
    for (std::size_t position = 0; position < scratch_.tokens.size(); ++position) {
      if (position == 0) {
        starts.push_back(0);
        continue;
      }
      const int token_start = scratch_.tokens[position].start;
      int before = token_start - 1;
      while (before >= 0 && is_blank(text[static_cast<std::size_t>(before)])) --before;
      if (before == token_start - 1 || before < 0) continue;
      const char mark = text[static_cast<std::size_t>(before)];
      if (mark == '.' || mark == ':') starts.push_back(static_cast<int>(position));
    }
  }

  Window window_at(const std::vector<Instance>& instances, int column_size, int start) {
    std::fill(scratch_.seen.begin(), scratch_.seen.end(), 0);
    const std::int64_t end = static_cast<std::int64_t>(start) + kExcerptTokens;
    Window window;
    std::int64_t first = -1;
    std::int64_t last = 0;
    for (const Instance& instance : instances) {
      if (instance.position < start || instance.position >= end) continue;
      const auto phrase = static_cast<std::size_t>(instance.phrase);
      window.score += scratch_.seen[phrase] != 0 ? kRepeatedPhraseScore : kNewPhraseScore;
      scratch_.seen[phrase] = 1;
      if (first < 0) first = instance.position;
      last = static_cast<std::int64_t>(instance.position) + scratch_.phrase_sizes[phrase];
    }
    std::int64_t centred = first - (kExcerptTokens - (last - first)) / 2;
    if (centred + kExcerptTokens > column_size) centred = column_size - kExcerptTokens;
    window.centred_start = static_cast<int>(std::max<std::int64_t>(centred, 0));
    return window;
  }

  // Weighs, for each instance of the column, the window centred on it and
  // the window of the sentence it is in; `best` keeps the first highest.
  Result<void, int> weigh_column(int column, Choice& best) {
    const std::vector<Instance>& instances = scratch_.by_column[static_cast<std::size_t>(column)];
    int column_size = 0;
    if (const int code = api_->xColumnSize(fts_, column, &column_size); code != SQLITE_OK) {
      return err(code);
    }
    // Sentences count only where the column is longer than a window. The
    // tokens read for them reach as far as any window of this column can,
    // so the excerpt needs no second reading.
    scratch_.sentence_starts.clear();
    if (column_size > kExcerptTokens) {
      auto text = column_text(column);
      if (!text) return err(text.error());
      int last_position = 0;
      for (const Instance& instance : instances) {
        last_position = std::max(last_position, instance.position);
      }
      if (auto read = tokenise(column, text.value(), last_position + kExcerptTokens); !read) {
        return err(read.error());
      }
      find_sentence_starts(text.value());
    }
    const std::vector<int>& starts = scratch_.sentence_starts;
    for (const Instance& instance : instances) {
      if (instance.position > column_size) return err(SQLITE_CORRUPT_VTAB);
      const Window centred = window_at(instances, column_size, instance.position);
      if (centred.score > best.score) {
        best = Choice{centred.score, column, centred.centred_start, column_size};
      }
      if (starts.empty()) continue;
      std::size_t sentence = 0;
      while (sentence + 1 < starts.size() && starts[sentence + 1] <= instance.position) ++sentence;
      const int sentence_start = starts[sentence];
      if (sentence_start >= instance.position) continue;
      const int score = window_at(instances, column_size, sentence_start).score +
                        (sentence_start == 0 ? kTextStartBonus : kSentenceStartBonus);
      if (score > best.score) best = Choice{score, column, sentence_start, column_size};
    }
    return ok();
  }

  // The stretch of the chosen column's text from the window's first token
  // (from the text's start for a window at the start) to its last token (to
  // the text's end where the window reaches the last token), "…" marking
  // what is left out before and after.
  Result<std::optional<std::string_view>, int> excerpt_of(Choice choice) {
    auto text = column_text(choice.column);
    if (!text) return err(text.error());
    if (choice.column_size == 0) {
      if (const int code = api_->xColumnSize(fts_, choice.column, &choice.column_size);
          code != SQLITE_OK) {
        return err(code);
      }
    }
    if (text.value().data() == nullptr) return ok(std::optional<std::string_view>());
    const std::string_view whole = text.value();
    const int last_in_window = choice.start + kExcerptTokens - 1;
    const bool reaches_end = last_in_window >= choice.column_size - 1;
    std::string& excerpt = scratch_.excerpt;
    excerpt.clear();
    if (choice.start == 0 && reaches_end) {
      excerpt = whole;
      return ok(std::optional<std::string_view>(excerpt));
    }
    if (auto read = tokenise(choice.column, whole, reaches_end ? choice.start : last_in_window);
        !read) {
      return err(read.error());
    }
    const std::vector<TokenBounds>& tokens = scratch_.tokens;
    const auto start = static_cast<std::size_t>(choice.start);
    std::size_t begin = 0;
    if (start > 0 && start < tokens.size()) begin = static_cast<std::size_t>(tokens[start].start);
    if (start > 0) excerpt += kEllipsis;
    if (reaches_end) {
      excerpt += whole.substr(begin);
      return ok(std::optional<std::string_view>(excerpt));
    }
    const auto last = static_cast<std::size_t>(last_in_window);
    std::size_t end = begin;
    if (last < tokens.size()) end = std::max(begin, static_cast<std::size_t>(tokens[last].end));
    excerpt += whole.substr(begin, end - begin);
    excerpt += kEllipsis;
    return ok(std::optional<std::string_view>(excerpt));
  }

  const Fts5ExtensionApi* api_;
  Fts5Context* fts_;
  Scratch& scratch_;
};

void excerpt(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int,
             sqlite3_value**) {
  auto* scratch = static_cast<Scratch*>(api->xUserData(fts));
  auto made = RowExcerpt(api, fts, *scratch).make();
  if (!made) return sqlite3_result_error_code(result, made.error());
  if (!made.value()) return sqlite3_result_null(result);
  const std::string_view text = *made.value();
  sqlite3_result_text64(result, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void free_scratch(void* scratch) { delete static_cast<Scratch*>(scratch); }

// The engine's API, which it hands out only through a bound pointer.
Result<fts5_api*, Error> fts5_of(const Connection& connection) {
  sqlite3_stmt* statement = nullptr;
  int code = sqlite3_prepare_v2(connection.handle(), "SELECT fts5(?1)", -1, &statement, nullptr);
  if (code != SQLITE_OK) return err(platform::sqlite::error_of(connection.handle(), code));
  fts5_api* api = nullptr;
  sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  code = sqlite3_step(statement);
  sqlite3_finalize(statement);
  if (code != SQLITE_ROW) return err(platform::sqlite::error_of(connection.handle(), code));
  if (api == nullptr) return err(Error{SQLITE_ERROR, SQLITE_ERROR, "no full-text engine"});
  return ok(api);
}

}  // namespace

Result<void, Error> register_excerpt(const Connection& connection) {
  auto api = fts5_of(connection);
  if (!api) return err(api.error());
  auto* scratch = new Scratch();
  const int code =
      api.value()->xCreateFunction(api.value(), kExcerptFunction, scratch, excerpt, free_scratch);
  if (code != SQLITE_OK) delete scratch;
  if (code != SQLITE_OK) return err(platform::sqlite::error_of(connection.handle(), code));
  return ok();
}

}  // namespace mivora::search
