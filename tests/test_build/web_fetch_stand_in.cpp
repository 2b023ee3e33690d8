#include "test_build/web_fetch_stand_in.h"

#include <charconv>
#include <map>
#include <string>
#include <vector>

namespace mivora::web_fetch {

namespace {

using HostPorts = std::map<std::string, std::uint16_t, std::less<>>;

std::optional<std::uint16_t> port_of(std::string_view text) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Zero, values past 65535 and trailing text such as "80x" are refused; from_chars also refuses a
  // sign or an empty string.
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<HostPorts> host_ports(std::string_view hosts) {
  HostPorts ports;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = hosts.find(',', start);
    const std::string_view pair = hosts.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view host = pair.substr(0, equals);
    const std::optional<std::uint16_t> port = port_of(pair.substr(equals + 1));
    // A host without a dot, such as "localhost", refuses the whole list, not just that pair.
    if (host.find('.') == std::string_view::npos || !port) return std::nullopt;
    // emplace keeps the first port when a host name repeats.
    ports.emplace(std::string(host), *port);
    if (comma == std::string_view::npos) return ports;
    start = comma + 1;
  }
}

}  // namespace

std::optional<Fetcher> stand_in_fetcher(std::string_view hosts) {
  std::optional<HostPorts> ports = host_ports(hosts);
  if (!ports) return std::nullopt;
  auto known = std::make_shared<const HostPorts>(std::move(*ports));
  Resolver resolver = [known](const std::string& host, std::uint16_t) -> Result<std::vector<Address>, std::string> {
    auto found = known->find(host);
    if (found == known->end()) return err(std::string("unknown host"));
    return ok(std::vector<Address>{Address::v4(127, 0, 0, 1, found->second)});
  };
  AddressPolicy loopback_of_known_host = [known](const Address& address) {
    // The port is checked against every listed host, so any loopback address on a listed port
    // passes, whichever host led to it.
    if (address != Address::v4(127, 0, 0, 1, address.port)) return false;
    for (const auto& [host, port] : *known) {
      if (port == address.port) return true;
    }
    return false;
  };
  return Fetcher(std::move(resolver), std::move(loopback_of_known_host), std::make_shared<std::atomic<int>>(0));
}

}  // namespace mivora::web_fetch
