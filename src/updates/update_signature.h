// Signatures of update files: Ed25519 in the minisign file format, checked
// with libsodium.
//
// A public key is configured as Base64 text of a minisign public-key file (an
// untrusted comment line, then the key line: "Ed", an 8-byte key id and the
// 32-byte key). A signature file has four lines: an untrusted comment, the
// signature line ("Ed" over the file itself, or "ED" over its BLAKE2b-512
// digest, then the key id and 64 signature bytes), "trusted comment: " with
// its text, and the global signature over the signature bytes followed by the
// trusted comment's text. The trusted comment must name the version the file
// was signed for as one of its whitespace-separated fields,
// "version:<version>", so a validly signed older file cannot be offered as a
// newer one.
//
// Pure functions; nothing here throws.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <mivora/result.h>

namespace mivora::update_signature {

inline constexpr std::size_t kKeyIdBytes = 8;
inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSignatureBytes = 64;
inline constexpr std::string_view kVersionField = "version:";

struct PublicKey {
  std::array<std::uint8_t, kKeyIdBytes> key_id{};
  std::array<std::uint8_t, kPublicKeyBytes> key{};
};

// From the configured Base64 text of a public-key file.
Result<PublicKey, std::string> parse_public_key(std::string_view configured);

// A signature file's text from the Base64 form a release manifest carries.
Result<std::string, std::string> signature_file_from_base64(std::string_view base64);

// Checks that `signature_file` (the text of a signature file) signs `file`
// with `key` and that its trusted comment names `version` (an empty
// `version` requires none). Fails with a text saying what does not hold.
Result<void, std::string> verify(std::span<const std::uint8_t> file, std::string_view signature_file,
                                 const PublicKey& key, std::string_view version);

}  // namespace mivora::update_signature
