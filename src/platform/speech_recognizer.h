// The speech recognition library behind a small interface, so the engine's
// segment arithmetic can be driven by a scripted recogniser in tests.
//
// A Recognizer loads a model file; the loaded Model runs on one window of
// 16 kHz mono samples at a time and answers that window's segments, with
// times in the library's units of 10 ms from the window's start. Destroying
// the Model frees it.
//
// Nothing here throws: failures are values. A Model belongs to one thread at
// a time; its run may poll `abort` from the library's compute threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <mivora/result.h>

namespace mivora::platform::speech {

struct WindowSegment {
  // Units of 10 ms from the window's start, as the model reports them
  // (they may be negative or past the window's end).
  std::int64_t t0 = 0;
  std::int64_t t1 = 0;
  // The segment's bytes, not necessarily valid UTF-8; none when the library
  // could not give the text.
  std::optional<std::string> text;
};

enum class RunFailure {
  NoState,  // a decoding state could not be made for the window
  Compute,  // the model failed on the window, or `abort` stopped it
};

class Model {
 public:
  virtual ~Model() = default;
  // Runs the model on `samples` with a fresh decoding state, released before
  // returning. `abort` is polled during the computation.
  virtual Result<std::vector<WindowSegment>, RunFailure> run(std::span<const float> samples,
                                                             const std::atomic<bool>& abort) = 0;
};

class Recognizer {
 public:
  virtual ~Recognizer() = default;
  // Null when the file is not a model this recogniser can start.
  virtual std::unique_ptr<Model> load(const std::filesystem::path& model_file) = 0;
};

// The recogniser over whisper.cpp on the CPU.
std::unique_ptr<Recognizer> whisper_recognizer();

}  // namespace mivora::platform::speech
