// Test support: signing keys made at run time, written in the minisign file
// formats the updater reads, so no private key ever lives in the tree, and a
// release server on loopback that publishes signed releases.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <mivora/json.h>

#include "native/platform/https_test_server.h"
#include "updates/updater.h"

namespace mivora::testing {

inline std::string base64_of(std::span<const std::uint8_t> bytes) {
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

inline std::string base64_of(std::string_view text) {
  return base64_of(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

class TestSigner {
 public:
  TestSigner() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  // A signer with the same key id but another key: a forgery attempt that
  // passes the key-id check.
  TestSigner with_key_id_of(const TestSigner& other) const {
    TestSigner forged;
    forged.key_id_ = other.key_id_;
    return forged;
  }

  // The configured form: Base64 of the public-key file.
  std::string public_key_setting() const {
    std::vector<std::uint8_t> line{'E', 'd'};
    line.insert(line.end(), key_id_.begin(), key_id_.end());
    line.insert(line.end(), public_key_.begin(), public_key_.end());
    return base64_of("untrusted comment: minisign public key\n" + base64_of(line) + "\n");
  }

  // The text of a signature file for `file`.
  std::string sign(std::span<const std::uint8_t> file, const std::string& trusted_comment,
                   bool prehashed = true) const {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    std::span<const std::uint8_t> message = file;
    if (prehashed) {
      crypto_generichash(digest.data(), digest.size(), file.data(), file.size(), nullptr, 0);
      message = digest;
    }
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret_key_.data());
    std::vector<std::uint8_t> line{'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
    line.insert(line.end(), key_id_.begin(), key_id_.end());
    line.insert(line.end(), signature.begin(), signature.end());

    std::vector<std::uint8_t> signed_comment(signature.begin(), signature.end());
    signed_comment.insert(signed_comment.end(), trusted_comment.begin(), trusted_comment.end());
    std::array<std::uint8_t, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr, signed_comment.data(), signed_comment.size(),
                         secret_key_.data());
    return "untrusted comment: signature from a test key\n" + base64_of(line) + "\ntrusted comment: " +
           trusted_comment + "\n" + base64_of(global) + "\n";
  }

 private:
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key_{};
  std::array<std::uint8_t, 8> key_id_{};
};

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// A release server on loopback with a fresh signing key: the manifest at
// /updates/latest.json names one file, at /files/mivora, for every machine.
class TestReleaseServer {
 public:
  // Publishes `file` as `version` with `signature`, the text of a signature
  // file.
  void publish(const std::string& version, std::string_view file, const std::string& signature) {
    json::Value entry{
        {"url", server_.url("/files/mivora")}, {"signature", base64_of(signature)}, {"size", file.size()}};
    json::Value manifest{{"version", version}, {"platforms", {{"linux-x86_64", entry}, {"linux-aarch64", entry}}}};
    server_.route("/updates/latest.json", Route{200, json::serialize(manifest)});
    server_.route("/files/mivora", Route{200, std::string(file)});
  }

  // Publishes `file` as `version`, signed with this server's key for it.
  void publish_signed(const std::string& version, std::string_view file) {
    publish(version, file, signer_.sign(bytes_of(file), "timestamp:1\tfile:mivora version:" + version));
  }

  std::string manifest_url() const { return server_.url("/updates/latest.json"); }
  updater::Settings settings() const { return {manifest_url(), signer_.public_key_setting(), true}; }
  updater::Installation installation(const std::string& version, const std::filesystem::path& executable) const {
    return {version, executable, server_.trust_pem()};
  }

  HttpsTestServer& server() { return server_; }
  TestSigner& signer() { return signer_; }

 private:
  HttpsTestServer server_;
  TestSigner signer_;
};

}  // namespace mivora::testing
