#include "tiny_whisper_model.h"

#include <array>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace mivora::test {

namespace {

constexpr std::uint32_t kMagic = 0x67676d6c;  // "ggml"
// A multilingual vocabulary: the library derives its special tokens from
// this size, and language detection needs one.
constexpr std::int32_t kVocabulary = 51865;
constexpr std::int32_t kTextTokens = 50257;
constexpr std::int32_t kSpaceToken = 220;
// The encoder's context is fixed by the 30 s input window.
constexpr std::int32_t kAudioContext = 1500;
constexpr std::int32_t kWidth = 64;
constexpr std::int32_t kHeads = 2;
constexpr std::int32_t kLayers = 1;
constexpr std::int32_t kTextContext = 16;
constexpr std::int32_t kMels = 80;
constexpr std::int32_t kFftBins = 201;
// Weight matrices and convolution kernels in 16-bit floats, the rest in
// 32-bit: the layout the library's CPU kernels expect.
constexpr std::int32_t kMostlyFloat16 = 1;
constexpr std::int32_t kFloat32 = 0;
constexpr std::int32_t kFloat16 = 1;
constexpr float kWeightScale = 0.05F;

class ModelWriter {
 public:
  ModelWriter(const std::filesystem::path& path, std::uint32_t seed)
      : out_(path, std::ios::binary | std::ios::trunc), random_(seed) {}

  template <typename T>
  void put(T value) {
    out_.write(reinterpret_cast<const char*>(&value), sizeof value);
  }

  void put_bytes(const std::string& bytes) { out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); }

  void put_random(std::size_t count, float low, float high, bool half = false) {
    std::uniform_real_distribution<float> values(low, high);
    std::vector<float> data(count);
    for (float& value : data) value = values(random_);
    put_floats(data, half);
  }

  void put_constant(std::size_t count, float value) { put_floats(std::vector<float>(count, value), false); }

  // One tensor: its shape in the library's order (fastest dimension first),
  // its name, then its data.
  void tensor(const std::string& name, std::vector<std::int32_t> shape, float fill = 0.0F, bool random = true) {
    const bool half = shape.size() > 1 && name.ends_with(".weight");
    put<std::int32_t>(static_cast<std::int32_t>(shape.size()));
    put<std::int32_t>(static_cast<std::int32_t>(name.size()));
    put<std::int32_t>(half ? kFloat16 : kFloat32);
    std::size_t count = 1;
    for (const std::int32_t dimension : shape) {
      put<std::int32_t>(dimension);
      count *= static_cast<std::size_t>(dimension);
    }
    put_bytes(name);
    if (random) {
      put_random(count, -kWeightScale, kWeightScale, half);
    } else {
      put_constant(count, fill);
    }
  }

  bool good() { return out_.flush().good(); }

 private:
  void put_floats(const std::vector<float>& data, bool half) {
    if (!half) {
      out_.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size() * sizeof(float)));
      return;
    }
    for (const float value : data) put(to_half(value));
  }

  // IEEE half precision, truncated; values too small for a normal half
  // become zero, which random weights do not miss.
  static std::uint16_t to_half(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000);
    const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
    if (exponent <= 0) return sign;
    if (exponent >= 31) return static_cast<std::uint16_t>(sign | 0x7C00);
    return static_cast<std::uint16_t>(sign | (exponent << 10) | ((bits >> 13) & 0x3FF));
  }

  std::ofstream out_;
  std::mt19937 random_;
};

// Plain words, with every seventh entry a lone lead or continuation byte,
// and the lone space where real vocabularies have it (the decoder looks it
// up by text to keep a window from starting blank).
std::string vocabulary_entry(std::int32_t index) {
  if (index == kSpaceToken) return " ";
  if (index % 7 == 3) return std::string(1, static_cast<char>(0x80 + index % 0x78));
  std::string word = " ";
  for (std::int32_t rest = index + 1; rest > 0; rest /= 26) word += static_cast<char>('a' + rest % 26);
  return word;
}

void write_block(ModelWriter& writer, const std::string& prefix, bool cross_attention) {
  const std::int32_t wide = 4 * kWidth;
  auto norm = [&](const std::string& name) {
    writer.tensor(prefix + name + ".weight", {kWidth}, 1.0F, false);
    writer.tensor(prefix + name + ".bias", {kWidth}, 0.0F, false);
  };
  auto attention = [&](const std::string& name) {
    writer.tensor(prefix + name + ".query.weight", {kWidth, kWidth});
    writer.tensor(prefix + name + ".query.bias", {kWidth});
    writer.tensor(prefix + name + ".key.weight", {kWidth, kWidth});
    writer.tensor(prefix + name + ".value.weight", {kWidth, kWidth});
    writer.tensor(prefix + name + ".value.bias", {kWidth});
    writer.tensor(prefix + name + ".out.weight", {kWidth, kWidth});
    writer.tensor(prefix + name + ".out.bias", {kWidth});
  };
  norm("mlp_ln");
  writer.tensor(prefix + "mlp.0.weight", {kWidth, wide});
  writer.tensor(prefix + "mlp.0.bias", {wide});
  writer.tensor(prefix + "mlp.2.weight", {wide, kWidth});
  writer.tensor(prefix + "mlp.2.bias", {kWidth});
  norm("attn_ln");
  attention("attn");
  if (cross_attention) {
    norm("cross_attn_ln");
    attention("cross_attn");
  }
}

}  // namespace

bool write_tiny_whisper_model(const std::filesystem::path& path, std::uint32_t seed) {
  ModelWriter writer(path, seed);
  writer.put(kMagic);
  for (const std::int32_t value : std::array{kVocabulary, kAudioContext, kWidth, kHeads, kLayers, kTextContext, kWidth,
                                             kHeads, kLayers, kMels, kMostlyFloat16}) {
    writer.put(value);
  }
  writer.put(kMels);
  writer.put(kFftBins);
  writer.put_random(static_cast<std::size_t>(kMels) * kFftBins, 0.0F, 0.02F);
  // Only the text tokens are listed; the library names the special ones.
  writer.put(kTextTokens);
  for (std::int32_t index = 0; index < kTextTokens; ++index) {
    const std::string entry = vocabulary_entry(index);
    writer.put(static_cast<std::uint32_t>(entry.size()));
    writer.put_bytes(entry);
  }

  writer.tensor("encoder.positional_embedding", {kWidth, kAudioContext});
  writer.tensor("encoder.conv1.weight", {3, kMels, kWidth});
  writer.tensor("encoder.conv1.bias", {1, kWidth});
  writer.tensor("encoder.conv2.weight", {3, kWidth, kWidth});
  writer.tensor("encoder.conv2.bias", {1, kWidth});
  writer.tensor("encoder.ln_post.weight", {kWidth}, 1.0F, false);
  writer.tensor("encoder.ln_post.bias", {kWidth}, 0.0F, false);
  for (std::int32_t layer = 0; layer < kLayers; ++layer) {
    write_block(writer, "encoder.blocks." + std::to_string(layer) + ".", false);
  }
  writer.tensor("decoder.positional_embedding", {kWidth, kTextContext});
  writer.tensor("decoder.token_embedding.weight", {kWidth, kVocabulary});
  writer.tensor("decoder.ln.weight", {kWidth}, 1.0F, false);
  writer.tensor("decoder.ln.bias", {kWidth}, 0.0F, false);
  for (std::int32_t layer = 0; layer < kLayers; ++layer) {
    write_block(writer, "decoder.blocks." + std::to_string(layer) + ".", true);
  }
  return writer.good();
}

}  // namespace mivora::test
