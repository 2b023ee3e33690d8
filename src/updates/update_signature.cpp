/*
 * Checks minisign-format Ed25519 signatures with libsodium. The public key arrives as Base64 of a
 * whole key file, so parse_public_key decodes twice: once for the file, once for its key line. A
 * signature file's text is split into four lines, and its second and fourth lines are decoded
 * here. verify runs its checks in a fixed order: key id, then the signature over the file (or over
 * its 64-byte BLAKE2b digest for the "ED" form), then the global signature over the signature
 * bytes plus the trusted comment, and last the comment's version field. The first failing check
 * decides the message returned.
 */
#include "updates/update_signature.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace mivora::update_signature {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kPlainAlgorithm = "Ed";
constexpr std::string_view kPrehashedAlgorithm = "ED";
constexpr std::size_t kAlgorithmBytes = 2;
constexpr std::size_t kKeyLineBytes = kAlgorithmBytes + kKeyIdBytes + kPublicKeyBytes;
constexpr std::size_t kSignatureLineBytes = kAlgorithmBytes + kKeyIdBytes + kSignatureBytes;
// crypto_generichash is BLAKE2b, and its largest output of 64 bytes is the digest that the
// prehashed form signs.
constexpr std::size_t kPrehashBytes = crypto_generichash_BYTES_MAX;
// Far longer than any signature or key file; bounds what is decoded.
constexpr std::size_t kMaxEncodedBytes = 4096;

// Holds the decoded parts of a signature file: key_id and signature are bytes 2..9 and 10..73 of
// the 74-byte signature line.
struct SignatureFile {
  bool prehashed = false;
  std::array<std::uint8_t, kKeyIdBytes> key_id{};
  std::array<std::uint8_t, kSignatureBytes> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, kSignatureBytes> global_signature{};
};

// sodium_init must run before any other libsodium call; the function-local static runs it once per
// process, and a result of 1 (already initialised) also counts as ready.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // The bound is checked before anything is allocated, so oversized input costs no buffer.
  if (text.size() > kMaxEncodedBytes) return std::nullopt;
  // Empty text decodes to no bytes, and every caller then rejects that by its length check.
  if (text.empty()) return std::vector<std::uint8_t>();
  // Decoded Base64 is always shorter than its text, so text.size() bytes are enough room.
  std::vector<std::uint8_t> bytes(text.size());
  std::size_t length = 0;
  const char* end = nullptr;
  // No characters are ignored, the original variant requires padding, and end must reach the
  // text's end, so a stray space or line break anywhere fails the decode instead of stopping it
  // early.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// Lines without their "\n" or "\r\n"; a final line break is optional.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Example: "a\r\nb\n" gives "a" and "b", but "a\n\nb" gives three entries, one of them empty,
    // which changes the line count the parsers check.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Reads the first two bytes without checking, so callers test the vector's length before calling.
std::string_view algorithm_of(const std::vector<std::uint8_t>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), kAlgorithmBytes);
}

Result<SignatureFile, std::string> parse_signature_file(std::string_view text) {
  std::vector<std::string_view> lines = lines_of(text);
  // Exactly four lines are needed, so an extra empty line such as "...\n\n" at the end fails here.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return err(std::string("the signature is not a signature file"));
  }
  auto signature_line = decode_base64(lines[1]);
  if (!signature_line || signature_line->size() != kSignatureLineBytes) {
    return err(std::string("the signature line is malformed"));
  }
  std::string_view algorithm = algorithm_of(*signature_line);
  if (algorithm != kPlainAlgorithm && algorithm != kPrehashedAlgorithm) {
    return err(std::string("the signature uses an unknown algorithm"));
  }
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != kSignatureBytes) {
    return err(std::string("the global signature is malformed"));
  }
  SignatureFile parsed;
  // Only "Ed" or "ED" reach this point, so anything other than "ED" means the plain form.
  parsed.prehashed = algorithm == kPrehashedAlgorithm;
  auto cursor = signature_line->begin() + kAlgorithmBytes;
  std::copy_n(cursor, kKeyIdBytes, parsed.key_id.begin());
  std::copy_n(cursor + kKeyIdBytes, kSignatureBytes, parsed.signature.begin());
  // The comment text is kept byte for byte after the prefix, because the global signature covers
  // exactly these bytes.
  parsed.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::copy_n(global->begin(), kSignatureBytes, parsed.global_signature.begin());
  return ok(std::move(parsed));
}

bool names_version(std::string_view comment, std::string_view version) {
  constexpr std::string_view kSeparators = " \t";
  while (!comment.empty()) {
    std::size_t start = comment.find_first_not_of(kSeparators);
    if (start == std::string_view::npos) break;
    comment.remove_prefix(start);
    std::size_t end = comment.find_first_of(kSeparators);
    std::string_view field = comment.substr(0, end);
    // A field must be exactly the prefix followed by the version: with version 1.2.3,
    // "version:1.2.3" matches, but "version:1.2.30" and "xversion:1.2.3" do not.
    if (field.starts_with(kVersionField) && field.substr(kVersionField.size()) == version) return true;
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end);
  }
  return false;
}

bool signature_holds(const std::array<std::uint8_t, kSignatureBytes>& signature,
                     std::span<const std::uint8_t> message, const PublicKey& key) {
  // libsodium returns 0 only when the signature verifies for this message and key.
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.key.data()) == 0;
}

}  // namespace

Result<PublicKey, std::string> parse_public_key(std::string_view configured) {
  auto file = decode_base64(configured);
  if (!file) return err(std::string("the public key is not Base64 text"));
  std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  std::vector<std::string_view> lines = lines_of(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return err(std::string("the public key is not a public-key file"));
  }
  auto key_line = decode_base64(lines[1]);
  // The length test comes first so algorithm_of never reads past a short line; a key file may
  // carry only the plain "Ed" tag.
  if (!key_line || key_line->size() != kKeyLineBytes || algorithm_of(*key_line) != kPlainAlgorithm) {
    return err(std::string("the public key line is malformed"));
  }
  PublicKey key;
  auto cursor = key_line->begin() + kAlgorithmBytes;
  std::copy_n(cursor, kKeyIdBytes, key.key_id.begin());
  std::copy_n(cursor + kKeyIdBytes, kPublicKeyBytes, key.key.begin());
  return ok(key);
}

Result<std::string, std::string> signature_file_from_base64(std::string_view base64) {
  auto bytes = decode_base64(base64);
  if (!bytes) return err(std::string("the signature is not Base64 text"));
  return ok(std::string(bytes->begin(), bytes->end()));
}

Result<void, std::string> verify(std::span<const std::uint8_t> file, std::string_view signature_file,
                                 const PublicKey& key, std::string_view version) {
  if (!sodium_ready()) return err(std::string("the signature library could not start"));
  auto parsed = parse_signature_file(signature_file);
  if (!parsed) return err(parsed.error());
  const SignatureFile& signature = parsed.value();
  // The key ids are compared before any cryptography, so a file signed with another key gets its
  // own message.
  if (signature.key_id != key.key_id) return err(std::string("the update is signed with another key"));

  std::array<std::uint8_t, kPrehashBytes> digest{};
  std::span<const std::uint8_t> message = file;
  if (signature.prehashed) {
    crypto_generichash(digest.data(), digest.size(), file.data(), file.size(), nullptr, 0);
    // message now refers to digest, which lives until this call returns.
    message = digest;
  }
  if (!signature_holds(signature.signature, message, key)) {
    return err(std::string("the signature does not match the update file"));
  }
  // The global signature covers the 64 signature bytes followed by the comment text, which ties
  // the comment to this particular signature.
  std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!signature_holds(signature.global_signature, signed_comment, key)) {
    return err(std::string("the trusted comment does not match its signature"));
  }
  // An empty version skips the field check.
  if (!version.empty() && !names_version(signature.trusted_comment, version)) {
    return err("the signature was not made for version " + std::string(version));
  }
  return ok();
}

}  // namespace mivora::update_signature
