// A small speech model the test build verifies in place of the real one, so
// end-to-end tests can install a model they made themselves.
#pragma once

#include <optional>
#include <string_view>

#include "voice/speech_model.h"

namespace mivora::asr {

// Read by the test build: "<bytes> <sha256>".
inline constexpr const char* kStandInSpeechModelVariable = "MIVORA_STAND_IN_SPEECH_MODEL";

// A stand-in model's size and digest, written "<bytes> <sha256>", with no
// download address; none for any other text.
std::optional<ModelIdentity> parse_stand_in_identity(std::string_view text);

}  // namespace mivora::asr
