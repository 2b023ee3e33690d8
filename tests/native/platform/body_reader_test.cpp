/*
 * Tests read_body_async, which reads a GInputStream on the GLib main loop and passes the bytes or
 * a BodyFailure to a callback. keep_in stores that callback's result in an optional. run_until
 * iterates the default main context until a condition holds, bounded by a fail-safe timer. Bodies
 * come from memory streams or from a pipe the test writes to in parts. This lets the tests check
 * size limits, declared lengths, null streams, closed streams, and that the loop keeps serving
 * other work in the middle of a read.
 */
#include "platform/body_reader.h"

#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace mivora::platform {
namespace {

// Only bounds how long a broken reader can hang a test.
constexpr guint kFailSafeSeconds = 30;

using ReadOutcome = std::optional<Result<BodyBytes, BodyFailure>>;

// The callback keeps a reference to outcome, so outcome must outlive the read.
BodyBytesReady keep_in(ReadOutcome& outcome) {
  return [&outcome](Result<BodyBytes, BodyFailure> read) { outcome.emplace(std::move(read)); };
}

// Runs the main loop until `done` holds, or the fail-safe expires.
template <typename Done>
bool run_until(Done done) {
  bool expired = false;
  // The timer only sets expired, so the loop stops and done() alone decides the result.
  guint fail_safe = g_timeout_add_seconds(
      kFailSafeSeconds, [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  // A fired timer has already removed itself, so it is removed here only when it did not fire.
  if (!expired) g_source_remove(fail_safe);
  return done();
}

GInputStream* memory_stream(const std::string& bytes) {
  // The stream owns a copy of the bytes and frees it with g_free, so the caller's string may go
  // away.
  return g_memory_input_stream_new_from_data(g_memdup2(bytes.data(), bytes.size()), bytes.size(), g_free);
}

// A body that arrives through a pipe, as much of it as the test writes.
struct PipeBody {
  PipeBody() {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    // TRUE makes the stream close the read end when it is freed; the destructor closes the write
    // end first, then drops the stream.
    stream = g_unix_input_stream_new(ends[0], TRUE);
    write_end = ends[1];
  }
  ~PipeBody() {
    close_writing();
    g_object_unref(stream);
  }
  void write_bytes(const std::string& bytes) const {
    ASSERT_EQ(write(write_end, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void close_writing() {
    // Setting -1 lets close_writing run early and again in the destructor without closing the
    // descriptor twice.
    if (write_end >= 0) close(write_end);
    write_end = -1;
  }

  GInputStream* stream = nullptr;
  int write_end = -1;
};

TEST(BodyReader, ReadsWholeBodiesUpToTheLimitAndRefusesLongerOnes) {
  struct Case {
    std::string name;
    std::size_t length;
    std::size_t limit;
    bool accepted;
  };
  // Bodies sit exactly at, one byte over and well under the limit, plus an empty body with a zero
  // limit.
  const Case cases[] = {
      {"empty", 0, 0, true},
      {"exactly the limit", 300'000, 300'000, true},
      {"one byte over the limit", 300'001, 300'000, false},
      {"shorter than one read", 10, 1'000'000, true},
  };
  for (const Case& each : cases) {
    std::string body(each.length, '\0');
    // Multiples of 7 vary the bytes and include zeros, so a lost or reordered chunk changes the
    // content.
    for (std::size_t index = 0; index < body.size(); ++index) body[index] = static_cast<char>(index * 7);
    GInputStream* stream = memory_stream(body);
    ReadOutcome outcome;
    read_body_async(stream, each.limit, std::nullopt, keep_in(outcome));
    // The test drops its reference right after starting, so the read only finishes if the reader
    // holds its own reference.
    g_object_unref(stream);
    ASSERT_TRUE(run_until([&] { return outcome.has_value(); })) << each.name;
    ASSERT_EQ(outcome->ok(), each.accepted) << each.name;
    if (each.accepted) {
      EXPECT_EQ(std::string(outcome->value().begin(), outcome->value().end()), body) << each.name;
    } else {
      EXPECT_EQ(outcome->error(), BodyFailure::TooLarge) << each.name;
    }
  }
}

TEST(BodyReader, ANullStreamIsAnEmptyBody) {
  ReadOutcome outcome;
  // A null stream answers at once: the outcome is set before any loop iteration.
  read_body_async(nullptr, 10, std::nullopt, keep_in(outcome));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->ok());
  EXPECT_TRUE(outcome->value().empty());
}

// The stream is closed, so any attempt to read it would fail as unreadable.
TEST(BodyReader, ADeclaredLengthOverTheLimitIsRefusedWithoutReading) {
  GInputStream* stream = memory_stream("0123456789");
  ASSERT_TRUE(g_input_stream_close(stream, nullptr, nullptr));
  ReadOutcome outcome;
  // A declared length of 10 over a limit of 9 is refused at once without touching the stream; with
  // a limit of 10 the read starts and fails on the closed stream.
  read_body_async(stream, 9, 10, keep_in(outcome));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->error(), BodyFailure::TooLarge);

  ReadOutcome unreadable;
  read_body_async(stream, 10, 10, keep_in(unreadable));
  ASSERT_TRUE(run_until([&] { return unreadable.has_value(); }));
  EXPECT_EQ(unreadable->error(), BodyFailure::Unreadable);
  g_object_unref(stream);
}

TEST(BodyReader, TheMainLoopRunsOtherWorkWhileTheBodyIsStillArriving) {
  PipeBody body;
  ReadOutcome outcome;
  read_body_async(body.stream, 1'000'000, std::nullopt, keep_in(outcome));
  // Only part of the body is written and the pipe stays open, so the read cannot finish yet.
  body.write_bytes("first half ");

  bool other_work_ran = false;
  g_idle_add([](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &other_work_ran);
  ASSERT_TRUE(run_until([&] { return other_work_ran; }));
  // Other work ran while the body was incomplete, so the reader did not block the loop waiting for
  // more bytes.
  EXPECT_FALSE(outcome.has_value()) << "the body ended before the page finished sending it";

  body.write_bytes("second half");
  body.close_writing();
  ASSERT_TRUE(run_until([&] { return outcome.has_value(); }));
  ASSERT_TRUE(outcome->ok());
  EXPECT_EQ(std::string(outcome->value().begin(), outcome->value().end()), "first half second half");
}

// The page is still sending (the pipe stays open), so a reader that waited
// for the end of the body would never answer.
TEST(BodyReader, ALongBodyIsRefusedBeforeThePageHasSentAllOfIt) {
  PipeBody body;
  ReadOutcome outcome;
  read_body_async(body.stream, 4096, std::nullopt, keep_in(outcome));
  // 8192 bytes passes the 4096 limit while the pipe is still open, so the refusal has to come from
  // counting bytes as they arrive.
  body.write_bytes(std::string(8192, 'x'));
  ASSERT_TRUE(run_until([&] { return outcome.has_value(); }));
  EXPECT_EQ(outcome->error(), BodyFailure::TooLarge);
}

}  // namespace
}  // namespace mivora::platform
