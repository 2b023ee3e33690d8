/*
 * Checks RecordReader, which parses the worker's byte stream: one ready record, then page records
 * in index order, each a header with index and length followed by text, then one end record with a
 * status. page and valid_stream build streams with the protocol's own writers. read_all feeds the
 * bytes in pieces and drains next after each piece. The tests cover every way of splitting the
 * stream, a table of refused streams, a fault that stays a fault, and a fuzz round. That round
 * checks that mutated streams only ever yield records a sound worker could write.
 */
#include "platform/pdf_worker_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/pdf_text.h"

namespace mivora::platform::pdf_worker {
namespace {

// With 1 to 6 mutations and pieces of 1 to 40 bytes in each of the 3000 rounds.
constexpr int kFuzzRounds = 3000;
constexpr int kMaxMutations = 6;
constexpr std::size_t kMaxFuzzChunk = 40;

std::string page(std::uint64_t index, const std::string& text) {
  // The length field is 32-bit, hence the cast; the text follows the header directly.
  return page_header(index, static_cast<std::uint32_t>(text.size())) + text;
}

std::string valid_stream() {
  // Five records: ready, pages 0 to 2 with page 1 empty, then a complete end.
  return ready_record() + page(0, "first page") + page(1, "") + page(2, "dritte Seite") +
         end_record(MIVORA_PDF_COMPLETE);
}

struct ReadRecords {
  std::vector<Record> records;
  std::string error;
};

// Feeds `bytes` in pieces of `piece` bytes, reading every record as soon as
// it is whole.
ReadRecords read_all(const std::string& bytes, std::size_t piece) {
  // The reader keeps partial bytes across feeds, so a record may arrive over several pieces.
  RecordReader reader;
  ReadRecords outcome;
  // Feeding stops at the first error, so error holds the first fault found.
  for (std::size_t at = 0; at < bytes.size() && outcome.error.empty(); at += piece) {
    reader.feed(std::string_view(bytes).substr(at, piece));
    for (;;) {
      // The result is an error, an empty optional when the next record is not yet whole, or a
      // record.
      auto record = reader.next();
      if (!record) {
        outcome.error = record.error();
        break;
      }
      if (!record.value()) break;
      outcome.records.push_back(*record.value());
    }
  }
  return outcome;
}

TEST(PdfWorkerProtocol, ReadsAWholeWalkHoweverTheBytesAreSplit) {
  const std::string stream = valid_stream();
  // A piece of 1 splits every header; the whole-stream size reads it in one feed.
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{13}, stream.size()}) {
    const ReadRecords outcome = read_all(stream, piece);
    SCOPED_TRACE("piece " + std::to_string(piece));
    ASSERT_EQ(outcome.error, "");
    ASSERT_EQ(outcome.records.size(), 5u);
    EXPECT_EQ(outcome.records[0].kind, Record::Kind::Ready);
    EXPECT_EQ(outcome.records[1].text, "first page");
    EXPECT_EQ(outcome.records[2].page_index, 1u);
    EXPECT_EQ(outcome.records[2].text, "");
    EXPECT_EQ(outcome.records[3].text, "dritte Seite");
    EXPECT_EQ(outcome.records[4].kind, Record::Kind::End);
    EXPECT_EQ(outcome.records[4].status, MIVORA_PDF_COMPLETE);
  }
}

TEST(PdfWorkerProtocol, RefusesEveryStreamASoundWorkerNeverWrites) {
  const std::string ready = ready_record();
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"unknown tag", ready + "X"},
      {"page before ready", page(0, "a")},
      {"end before ready", end_record(MIVORA_PDF_COMPLETE)},
      {"second ready", ready + ready},
      {"first page not 0", ready + page(1, "a")},
      {"page repeated", ready + page(0, "a") + page(0, "b")},
      {"page skipped", ready + page(0, "a") + page(2, "c")},
      {"page past the last a walk passes",
       [&] {
         std::string bytes = ready;
         // Indices 0 through kMaxPages inclusive, one page past the cap.
         for (std::size_t index = 0; index <= pdf_text::kMaxPages; ++index) bytes += page(index, "");
         return bytes;
       }()},
      {"page longer than a record", ready + page_header(0, kMaxPageBytes + 1)},
      {"page of 4 GiB", ready + page_header(0, 0xFFFFFFFF)},
      {"unknown status", ready + end_record(3)},
      {"negative status", ready + end_record(-1)},
      {"unreadable after pages", ready + page(0, "a") + end_record(MIVORA_PDF_UNREADABLE)},
      {"bytes after the end", ready + end_record(MIVORA_PDF_COMPLETE) + ready},
  };
  for (const auto& refused : cases) {
    const ReadRecords outcome = read_all(refused.bytes, refused.bytes.size());
    EXPECT_NE(outcome.error, "") << refused.name;
  }
  // An unreadable PDF passes no page.
  EXPECT_EQ(read_all(ready + end_record(MIVORA_PDF_UNREADABLE), 1).error, "");
}

TEST(PdfWorkerProtocol, ABrokenStreamStaysBroken) {
  RecordReader reader;
  reader.feed(ready_record() + "?");
  // The ready record reads; the unknown '?' tag fails on the next call.
  ASSERT_TRUE(reader.next());
  EXPECT_FALSE(reader.next());
  reader.feed(page(0, "a sound page after the fault"));
  // After a fault, even well-formed bytes keep failing.
  EXPECT_FALSE(reader.next());
}

// Whatever a corrupted worker writes, what the reader hands over is what a
// sound worker could have written.
TEST(PdfWorkerProtocol, MangledStreamsYieldOnlyWellFormedRecords) {
  std::random_device seed_source;
  // The seed goes into the trace so that a failing round can be rerun with it.
  const unsigned seed = seed_source();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const std::string sound = valid_stream();
  for (int round = 0; round < kFuzzRounds; ++round) {
    std::string bytes = sound;
    const int mutations = std::uniform_int_distribution<int>(1, kMaxMutations)(random);
    // Stops once truncation or erasing empties the bytes, since the position range needs at least
    // one byte.
    for (int mutation = 0; mutation < mutations && !bytes.empty(); ++mutation) {
      const std::size_t at = std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random);
      const char value = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
      switch (std::uniform_int_distribution<int>(0, 3)(random)) {
        case 0:
          bytes[at] = value;
          break;
        case 1:
          bytes.insert(at, 1, value);
          break;
        case 2:
          bytes.erase(at, 1);
          break;
        default:
          bytes.resize(at);
      }
    }
    const std::size_t piece = std::uniform_int_distribution<std::size_t>(1, kMaxFuzzChunk)(random);
    const ReadRecords outcome = read_all(bytes, piece);
    std::uint64_t next_page = 0;
    bool ended = false;
    // Record 0 and only record 0 is ready, pages count up from 0 with bounded text, nothing
    // follows the end, and an unreadable end comes only with no pages.
    for (std::size_t index = 0; index < outcome.records.size(); ++index) {
      const Record& record = outcome.records[index];
      ASSERT_FALSE(ended) << "round " << round << ": a record after the end";
      ASSERT_EQ(record.kind == Record::Kind::Ready, index == 0) << "round " << round;
      if (record.kind == Record::Kind::Page) {
        ASSERT_EQ(record.page_index, next_page++) << "round " << round;
        ASSERT_LE(record.text.size(), kMaxPageBytes) << "round " << round;
      }
      if (record.kind == Record::Kind::End) {
        ended = true;
        ASSERT_TRUE(record.status >= MIVORA_PDF_UNREADABLE && record.status <= MIVORA_PDF_INCOMPLETE);
        ASSERT_TRUE(record.status != MIVORA_PDF_UNREADABLE || next_page == 0) << "round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace mivora::platform::pdf_worker
