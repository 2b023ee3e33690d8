// Writes a speech model for tests and benchmarks: the real file layout of a
// multilingual whisper.cpp model, with tiny dimensions (one encoder and one
// decoder layer, 64 wide) and random weights. It loads and runs like a real
// model, in a fraction of the time, and its text is noise. Some vocabulary
// entries are lone bytes of multi-byte UTF-8 sequences, as in real models,
// so its output exercises the handling of invalid UTF-8.
//
// Made at run time by whoever needs it; never committed.
#pragma once

#include <cstdint>
#include <filesystem>

namespace mivora::test {

// False when the file could not be written. The same seed gives the same
// bytes.
bool write_tiny_whisper_model(const std::filesystem::path& path, std::uint32_t seed = 1);

}  // namespace mivora::test
