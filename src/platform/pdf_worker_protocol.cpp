/*
 * Encodes the records a PDF worker writes and decodes them on the parent's side. The worker builds
 * each record with ready_record, page_header (followed by the page's bytes) and end_record. The
 * parent hands raw pipe bytes to RecordReader::feed and then calls next until it answers no
 * record. next looks at the tag and passes pages and ends to next_page and next_end. These check
 * the header before waiting for a body and consume a record only once it is whole. The reader's
 * state (read offset, expected page index, ready and end flags, failure text) carries across
 * calls, and the first failure makes every later call return that same error.
 */
#include "platform/pdf_worker_protocol.h"

#include <type_traits>
#include <utility>

#include "platform/pdf_text.h"

namespace mivora::platform::pdf_worker {
namespace {

// A page header is 1 + 8 + 4 = 13 bytes. An end record is 1 + 4 = 5 bytes. A ready record is the
// tag alone.
constexpr std::size_t kTagBytes = 1;
constexpr std::size_t kPageHeaderBytes = kTagBytes + sizeof(std::uint64_t) + sizeof(std::uint32_t);
constexpr std::size_t kEndBytes = kTagBytes + sizeof(std::int32_t);

template <typename Integer>
void append_little_endian(std::string& bytes, Integer value) {
  // Shifting the unsigned form fills with zeros, so a negative status such as -1 is written as all
  // 0xFF bytes. The lowest byte goes first: page index 258 is written as 02 01 followed by six
  // zero bytes.
  auto bits = static_cast<std::make_unsigned_t<Integer>>(value);
  for (std::size_t index = 0; index < sizeof(Integer); ++index) {
    bytes.push_back(static_cast<char>(bits & 0xFF));
    bits >>= 8;
  }
}

template <typename Integer>
Integer read_little_endian(std::string_view bytes) {
  std::make_unsigned_t<Integer> bits = 0;
  // Walks from the last byte back to the first, so the first byte ends up lowest. `bytes` must
  // hold at least sizeof(Integer) bytes, and each caller checks the pending size first.
  for (std::size_t index = sizeof(Integer); index > 0; --index) {
    bits = static_cast<std::make_unsigned_t<Integer>>((bits << 8) |
                                                      static_cast<unsigned char>(bytes[index - 1]));
  }
  // Converting back to a signed type restores a negative status written by append_little_endian.
  return static_cast<Integer>(bits);
}

bool known_status(std::int32_t status) {
  return status == MIVORA_PDF_UNREADABLE || status == MIVORA_PDF_COMPLETE || status == MIVORA_PDF_INCOMPLETE;
}

}  // namespace

std::string ready_record() { return std::string(1, kReadyTag); }

std::string page_header(std::uint64_t page_index, std::uint32_t byte_count) {
  std::string bytes(1, kPageTag);
  append_little_endian(bytes, page_index);
  append_little_endian(bytes, byte_count);
  return bytes;
}

std::string end_record(std::int32_t status) {
  std::string bytes(1, kEndTag);
  append_little_endian(bytes, status);
  return bytes;
}

// Once broken, new bytes are dropped, so a worker that keeps writing after a format error cannot
// grow the buffer.
void RecordReader::feed(std::string_view bytes) {
  if (broken_) return;
  // Dropping what was read keeps the buffer at most one record long.
  if (consumed_ > 0) {
    buffer_.erase(0, consumed_);
    consumed_ = 0;
  }
  buffer_.append(bytes);
}

// Keeps the reason so that every later next() repeats it, and frees the buffered bytes at once.
Result<std::optional<Record>, std::string> RecordReader::fail(std::string reason) {
  broken_ = reason;
  buffer_.clear();
  consumed_ = 0;
  return err(std::move(reason));
}

Result<std::optional<Record>, std::string> RecordReader::next() {
  if (broken_) return err(*broken_);
  const std::string_view pending = std::string_view(buffer_).substr(consumed_);
  // Running out of bytes between records is not an error: the caller feeds more and asks again.
  if (pending.empty()) return ok(std::optional<Record>());
  // Checked before the tag, so any byte at all after the end record breaks the stream.
  if (ended_) return fail("bytes after the end record");
  switch (pending.front()) {
    case kReadyTag:
      if (started_) return fail("a second ready record");
      started_ = true;
      consumed_ += kTagBytes;
      // A default Record already has kind Ready, so nothing else needs setting.
      return ok(std::optional<Record>(Record{}));
    case kPageTag:
      return next_page();
    case kEndTag:
      return next_end();
    default:
      return fail("an unknown record tag");
  }
}

Result<std::optional<Record>, std::string> RecordReader::next_page() {
  // The order checks run as soon as the header is whole, before the body's bytes are waited for. A
  // header that claims, say, 4 GiB of text fails right away instead of being buffered.
  if (!started_) return fail("a page before the ready record");
  const std::string_view pending = std::string_view(buffer_).substr(consumed_);
  if (pending.size() < kPageHeaderBytes) return ok(std::optional<Record>());
  const auto page_index = read_little_endian<std::uint64_t>(pending.substr(kTagBytes));
  const auto byte_count =
      read_little_endian<std::uint32_t>(pending.substr(kTagBytes + sizeof(std::uint64_t)));
  if (page_index != next_page_) return fail("a page out of order");
  if (page_index >= pdf_text::kMaxPages) return fail("more pages than a walk passes");
  if (byte_count > kMaxPageBytes) return fail("a page longer than a record may be");
  // Cannot underflow, because the size was checked against the header length above. Until the
  // whole body has arrived, nothing is consumed and the same header is parsed again on the next
  // call.
  if (pending.size() - kPageHeaderBytes < byte_count) return ok(std::optional<Record>());
  Record record;
  record.kind = Record::Kind::Page;
  record.page_index = page_index;
  record.text.assign(pending.substr(kPageHeaderBytes, byte_count));
  consumed_ += kPageHeaderBytes + byte_count;
  ++next_page_;
  return ok(std::optional<Record>(std::move(record)));
}

Result<std::optional<Record>, std::string> RecordReader::next_end() {
  if (!started_) return fail("an end before the ready record");
  const std::string_view pending = std::string_view(buffer_).substr(consumed_);
  if (pending.size() < kEndBytes) return ok(std::optional<Record>());
  const auto status = read_little_endian<std::int32_t>(pending.substr(kTagBytes));
  if (!known_status(status)) return fail("an unknown status");
  // A walk that reports the PDF as unreadable after it already passed pages breaks the declared
  // order, so it counts as a broken stream.
  if (status == MIVORA_PDF_UNREADABLE && next_page_ != 0) return fail("an unreadable PDF that passed pages");
  Record record;
  record.kind = Record::Kind::End;
  record.status = status;
  consumed_ += kEndBytes;
  ended_ = true;
  return ok(std::optional<Record>(std::move(record)));
}

}  // namespace mivora::platform::pdf_worker
