// What the model library's benchmarks share: a seeded generator of words and
// hashes, wall-clock timing with medians, and parsing that stops the run when
// the generated text is not the JSON it should be.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "mivora/json.h"

namespace mivora::bench {

class Generator {
 public:
  Generator(std::uint32_t seed, std::span<const char* const> vocabulary)
      : random_(seed), vocabulary_(vocabulary) {}

  std::string words(std::size_t count) {
    std::string text;
    for (std::size_t index = 0; index < count; ++index) {
      if (index > 0) text += ' ';
      text += vocabulary_[pick(vocabulary_.size())];
    }
    return text;
  }

  // 64 lowercase hexadecimal digits, the form of a media hash.
  std::string hash() {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    constexpr std::size_t kHashHexDigits = 64;
    std::string digits(kHashHexDigits, '0');
    for (char& digit : digits) digit = kHexDigits[pick(std::size(kHexDigits) - 1)];
    return digits;
  }

  std::size_t pick(std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
  }

  double uniform(double upper) { return std::uniform_real_distribution<double>(0, upper)(random_); }

 private:
  std::mt19937 random_;
  std::span<const char* const> vocabulary_;
};

using Clock = std::chrono::steady_clock;

inline double ms_between(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

inline double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const std::size_t middle = samples.size() / 2;
  return samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

inline json::Value parsed(const std::string& text) {
  auto result = json::parse(text);
  if (!result) {
    std::fprintf(stderr, "generated text does not parse: %s\n", result.error().c_str());
    std::exit(1);
  }
  return std::move(result).value();
}

}  // namespace mivora::bench
