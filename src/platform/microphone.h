// Whether the program may record sound, asked of the sound server
// (PulseAudio, or PipeWire through its PulseAudio interface).
//
// Linux has no per-application microphone permission and so no prompt: the
// microphone counts as authorized exactly when the sound server is reachable
// and offers at least one capture source (a monitor of an output counts, as
// it records like any other source). Otherwise nothing can be recorded and
// nothing in the program can change that, so the status is "restricted".
//
// Contract: plain C functions; they never throw, keep no state, may run on
// any thread, and give up on an unresponsive server after
// kMicrophoneQueryTimeoutMs (then reporting "restricted"). They wait on the
// server, so they belong on a worker thread, never on the main thread.
// capture_availability tells a server that did not answer apart from one
// that has nothing to record from.
#pragma once

#include <cstdint>

extern "C" {

// The values of the audio capture authorization status.
enum mivora_microphone_authorization : std::intptr_t {
  MIVORA_MICROPHONE_NOT_DETERMINED = 0,
  MIVORA_MICROPHONE_RESTRICTED = 1,
  MIVORA_MICROPHONE_DENIED = 2,
  MIVORA_MICROPHONE_AUTHORIZED = 3,
};

// RESTRICTED or AUTHORIZED; never prompts.
std::intptr_t mivora_microphone_status(void);

// True exactly when the status is AUTHORIZED. There is nothing to ask the
// user, so it never blocks beyond the server query.
bool mivora_request_microphone(void);
}

namespace mivora::platform::microphone {

inline constexpr int kMicrophoneQueryTimeoutMs = 2'000;

enum class Availability {
  Authorized,
  // No server runs, or it offers no capture source.
  NoSource,
  // A server is there but did not answer in time (a hung or stopped daemon).
  NoAnswer,
};

Availability capture_availability();

}  // namespace mivora::platform::microphone
