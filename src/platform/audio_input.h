// Sound input: the capture devices, their formats, and input streams that
// hand blocks of samples to a sink on the audio system's own thread.
//
// AudioBackend is what the voice recorder records through; pulse_backend()
// is the real one, over the PulseAudio client library (which PipeWire also
// serves), and tests record through a backend of their own.
//
// Contract: nothing throws. Every wait on the sound server is bounded by
// kServerTimeoutMs, so a hung server turns into a failure text, never a
// wedged caller; still, a backend's questions wait on the server and belong
// on a worker thread, never on the main thread. A server that stops
// answering while a stream runs simply stops delivering: no callback tells
// of it, so the stream's user watches the deliveries itself. A sink's methods run on the audio thread: they must not
// block or allocate. Once an InputStream has been destroyed its sink is
// never called again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <mivora/result.h>

namespace mivora::platform::audio_input {

inline constexpr int kServerTimeoutMs = 3'000;
inline constexpr char kNoAnswerText[] = "The sound server did not answer.";

enum class Access {
  Allowed,
  // Nothing to record from: no server, or no capture source.
  Denied,
  // The server did not answer in time.
  NoAnswer,
};

enum class SampleType { I16, I32, U16, F32, F64, Unsupported };

struct InputConfig {
  std::uint32_t channels = 0;
  std::uint32_t rate = 0;
  SampleType type = SampleType::Unsupported;
};

struct Microphone {
  // Opaque to callers; accepted back unchanged as a device.
  std::string id;
  std::string name;
  bool is_default = false;
};

// Receives interleaved samples of the stream's configured type.
class SampleSink {
 public:
  virtual ~SampleSink() = default;
  virtual void deliver(std::span<const std::int16_t> samples) = 0;
  virtual void deliver(std::span<const std::int32_t> samples) = 0;
  virtual void deliver(std::span<const std::uint16_t> samples) = 0;
  virtual void deliver(std::span<const float> samples) = 0;
  virtual void deliver(std::span<const double> samples) = 0;
  // The stream broke (device gone, server failure); nothing more will come.
  virtual void stream_failed() = 0;
};

// A running input stream; destroying it stops delivery.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // nullopt on success, else the library's failure text.
  virtual std::optional<std::string> play() = 0;
  virtual std::optional<std::string> pause() = 0;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;

  // Whether recording is possible; never prompts.
  virtual Access microphone_access() = 0;
  // Capture devices in the library's order; empty when none can be listed,
  // kNoAnswerText when the server did not answer.
  virtual Result<std::vector<Microphone>, std::string> microphones() = 0;
  // The id of `device`, or of the default input for nullopt; nullopt when
  // no such device exists.
  virtual std::optional<std::string> find_device(const std::optional<std::string>& device) = 0;
  // The device's own format; failure is the library's text.
  virtual Result<InputConfig, std::string> input_config(const std::string& device) = 0;
  // A stream in `config`'s format that starts delivering to `sink` at once;
  // failure is the library's text. `sink` must outlive the stream.
  virtual Result<std::unique_ptr<InputStream>, std::string> build_stream(const std::string& device,
                                                                        const InputConfig& config,
                                                                        SampleSink& sink) = 0;
};

// The backend over the session's sound server.
std::shared_ptr<AudioBackend> pulse_backend();

}  // namespace mivora::platform::audio_input
