// An audio backend for the recorder's tests: one device whose format a test
// chooses, and a stream whose blocks the test delivers itself, standing in
// for the audio system's thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_input.h"

namespace mivora::voice_test {

namespace audio = platform::audio_input;

inline constexpr char kDeviceId[] = "fake-input";
// Only a stuck capture thread runs out of it.
inline constexpr auto kEventDeadline = std::chrono::seconds(30);
// A fake stream delivers only when a test says so; its silence between
// steps is no stalled source.
inline constexpr std::chrono::milliseconds kNeverStalls = std::chrono::hours(24);

// Polls `done` until it holds or the deadline passes; whether it held.
template <typename Done>
bool eventually(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + kEventDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class FakeBackend;

class FakeStream final : public audio::InputStream {
 public:
  FakeStream(FakeBackend& backend, audio::SampleSink& sink);
  ~FakeStream() override;
  std::optional<std::string> play() override;
  std::optional<std::string> pause() override;

 private:
  FakeBackend& backend_;
};

class FakeBackend final : public audio::AudioBackend {
 public:
  audio::Access access = audio::Access::Allowed;
  audio::InputConfig config{2, 48'000, audio::SampleType::I16};
  std::optional<std::string> config_failure;
  std::optional<std::string> build_failure;
  std::optional<std::string> play_failure;
  std::optional<std::string> pause_failure;

  void reset() {
    access = audio::Access::Allowed;
    config = {2, 48'000, audio::SampleType::I16};
    config_failure.reset();
    build_failure.reset();
    play_failure.reset();
    pause_failure.reset();
  }

  audio::Access microphone_access() override { return access; }
  Result<std::vector<audio::Microphone>, std::string> microphones() override {
    return ok(std::vector<audio::Microphone>{{kDeviceId, "Fake input", true}});
  }
  std::optional<std::string> find_device(const std::optional<std::string>& device) override {
    if (device && *device != kDeviceId) return std::nullopt;
    return std::string(kDeviceId);
  }
  Result<audio::InputConfig, std::string> input_config(const std::string&) override {
    if (config_failure) return err(*config_failure);
    return ok(config);
  }
  Result<std::unique_ptr<audio::InputStream>, std::string> build_stream(const std::string&, const audio::InputConfig&,
                                                                       audio::SampleSink& sink) override {
    if (build_failure) return err(*build_failure);
    return ok(std::unique_ptr<audio::InputStream>(std::make_unique<FakeStream>(*this, sink)));
  }

  // Delivers one block as the audio thread would; false when no stream runs.
  template <typename Sample>
  bool deliver(const std::vector<Sample>& block) {
    std::lock_guard lock(mutex_);
    if (sink_ == nullptr) return false;
    sink_->deliver(std::span<const Sample>(block));
    return true;
  }
  bool fail_stream() {
    std::lock_guard lock(mutex_);
    if (sink_ == nullptr) return false;
    sink_->stream_failed();
    return true;
  }
  bool streaming() {
    std::lock_guard lock(mutex_);
    return sink_ != nullptr;
  }

 private:
  friend class FakeStream;
  std::mutex mutex_;
  audio::SampleSink* sink_ = nullptr;
};

inline FakeStream::FakeStream(FakeBackend& backend, audio::SampleSink& sink) : backend_(backend) {
  std::lock_guard lock(backend_.mutex_);
  backend_.sink_ = &sink;
}

inline FakeStream::~FakeStream() {
  std::lock_guard lock(backend_.mutex_);
  backend_.sink_ = nullptr;
}

inline std::optional<std::string> FakeStream::play() { return backend_.play_failure; }
inline std::optional<std::string> FakeStream::pause() { return backend_.pause_failure; }

inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace mivora::voice_test
