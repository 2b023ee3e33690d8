// The engine over a recogniser of the caller's choice. The program uses the
// whisper.cpp recogniser through asr_engine.h; tests drive the same
// algorithm with a scripted one.
#pragma once

#include "voice/asr_engine.h"
#include "platform/speech_recognizer.h"

namespace mivora::asr::engine {

Result<Transcript, std::string> recognize_with(platform::speech::Recognizer& recognizer,
                                               const std::filesystem::path& model, platform::files::File& audio,
                                               const CancelFlag& cancel, const ProgressSink& progress);

}  // namespace mivora::asr::engine
