// Test support for the speech model and the transcription jobs: a scratch
// folder, a small stand-in model file with its identity, and a voice
// original stored in a media library.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/media.h"
#include "media/media_digest.h"
#include "voice/speech_model.h"
#include "voice/voice_take.h"

namespace mivora::testing {

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name)
      : path_(std::filesystem::temp_directory_path() /
              ("mivora-asr-" + std::to_string(::getpid()) + "-" + name)) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Bytes that cross several 64 KiB pieces, and differ at every offset so a
// reordered or dropped piece changes the digest.
inline std::vector<std::uint8_t> model_bytes(std::size_t size, std::uint8_t seed = 7) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t state = seed;
  for (std::uint8_t& byte : bytes) {
    state = state * 1'103'515'245u + 12'345u;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  return bytes;
}

inline std::string sha256_hex(const std::vector<std::uint8_t>& bytes) {
  media_library::Sha256 digest;
  digest.update(bytes);
  return digest.hex_digest();
}

inline asr::ModelIdentity identity_of(const std::vector<std::uint8_t>& bytes, std::string url = {}) {
  return asr::ModelIdentity{std::move(url), bytes.size(), sha256_hex(bytes)};
}

inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names in `folder` that a setup or a job write uses for its temporary copy.
inline std::vector<std::string> temporaries_in(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(".tmp")) found.push_back(name);
  }
  return found;
}

// A short 16 kHz mono WAV stored as an original; its hash.
inline std::string store_voice_original(const MediaStore& media, std::uint8_t fill = 1) {
  constexpr std::uint32_t kDataBytes = 3'200;
  auto header = voice::wav_header(1, 16'000, kDataBytes);
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  bytes.resize(bytes.size() + kDataBytes, fill);
  auto stored = media.put_bytes(bytes);
  return stored ? stored.value().hash : std::string();
}

}  // namespace mivora::testing
