// The records a PDF text worker sends its parent over a pipe, and the
// parent's reader for them. The worker parses PDFs that came from anywhere,
// and a parser a hostile file has taken over may write anything, so the
// reader believes nothing it has not checked: every length is bounded before
// bytes are buffered, and records must come in the one order a sound worker
// writes them.
//
// Records (integers little-endian):
//   'R'                                        ready: the worker runs, before it opens the PDF
//   'P' u64 page index, u32 byte count, bytes  one page's text as UTF-8
//   'E' i32 status                             the walk ended with this status
// Order: one 'R'; pages with indexes rising by one from 0, fewer than
// pdf_text::kMaxPages; one 'E' last, with status 0 only when no page came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <mivora/result.h>

namespace mivora::platform::pdf_worker {

// The most text one page record carries. A page that is longer is sent cut
// to this length: the reader of the pages stops at a smaller total anyway,
// and the cut keeps its count above that total.
inline constexpr std::size_t kMaxPageBytes = 16 * 1024 * 1024 + 1;

inline constexpr char kReadyTag = 'R';
inline constexpr char kPageTag = 'P';
inline constexpr char kEndTag = 'E';

std::string ready_record();
// The record's header; the page's bytes follow it.
std::string page_header(std::uint64_t page_index, std::uint32_t byte_count);
std::string end_record(std::int32_t status);

struct Record {
  enum class Kind { Ready, Page, End };
  Kind kind = Kind::Ready;
  std::uint64_t page_index = 0;
  std::string text;
  std::int32_t status = 0;
};

class RecordReader {
 public:
  void feed(std::string_view bytes);
  // The next whole record: none while its bytes have not all arrived, an
  // error text once the stream broke the format. After an error the reader
  // answers only errors.
  Result<std::optional<Record>, std::string> next();

  bool started() const { return started_; }
  bool ended() const { return ended_; }

 private:
  Result<std::optional<Record>, std::string> fail(std::string reason);
  Result<std::optional<Record>, std::string> next_page();
  Result<std::optional<Record>, std::string> next_end();

  std::string buffer_;
  std::size_t consumed_ = 0;
  std::uint64_t next_page_ = 0;
  bool started_ = false;
  bool ended_ = false;
  std::optional<std::string> broken_;
};

}  // namespace mivora::platform::pdf_worker
