// Web addresses as browsers read them: the parser, the relative-reference
// resolution and the serialisation of the WHATWG URL Standard, with its host
// rules (numeric IPv4 forms, IPv6 compression, percent-decoding and
// international names through UTS #46). The capture code decides from these
// parts whether an address may be fetched, so they must agree with what a
// browser would connect to; any looser reading would let an address name one
// host to us and another to the network.
//
// Pure functions over values; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivora::url {

enum class HostKind { Domain, Ipv4, Ipv6, Opaque, Empty };

struct Host {
  HostKind kind = HostKind::Empty;
  // Domain: the ASCII form; Opaque: the percent-encoded text; else empty.
  std::string name;
  std::uint32_t ipv4 = 0;
  std::array<std::uint16_t, 8> ipv6{};

  // The serialised host: dotted IPv4, bracketed compressed IPv6, or the name.
  std::string serialize() const;
};

struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<Host> host;
  // Absent when not written or equal to the scheme's default port.
  std::optional<std::uint16_t> port;
  // An opaque path (as in "mailto:x") is held as its one element.
  bool opaque_path = false;
  std::vector<std::string> path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool special() const;
  // The whole address as text (the "href").
  std::string serialize() const;
  // The serialised host, or empty when there is none.
  std::string host_text() const;
};

// Parses `input` as an absolute address, or as a reference relative to `base`
// when one is given. Nothing when the standard says the parse fails.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// The port a special scheme uses when none is written.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The host parser on its own; `special` as for the scheme the host belongs to.
std::optional<Host> parse_host(std::string_view input, bool special);

}  // namespace mivora::url
