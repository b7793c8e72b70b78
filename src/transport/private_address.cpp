/*
 * Tells whether a numeric address lies in a private or local range, and finds the addresses a host
 * stands for. IsPrivateAddress tries the text as IPv4, then as IPv6, and puts an IPv4 address
 * embedded in an IPv6 one through the same IPv4 test. ResolvedAddresses uses the first source that
 * applies: the host itself, an override, the system's resolver. Both drop the brackets of an IPv6
 * literal first.
 */
#include "transport/private_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "platform/text.h"

namespace trawlix {
namespace {

bool PrivateIpv4(const in_addr& address) {
  const uint32_t ip = ntohl(address.s_addr);
  return (ip >> 24) == 127 || (ip >> 24) == 10 || (ip >> 24) == 0 || (ip >> 20) == 0xAC1 ||
         (ip >> 16) == 0xC0A8 || (ip >> 16) == 0xA9FE || (ip >> 22) == (100u << 2 | 1u);
}

std::string_view WithoutBrackets(std::string_view host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return host;
}

}  // namespace

bool IsPrivateAddress(std::string_view address) {
  // inet_pton needs a terminated string, which a view does not promise.
  const std::string text(WithoutBrackets(address));
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return PrivateIpv4(v4);
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_LINKLOCAL(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6) ||
      IN6_IS_ADDR_SITELOCAL(&v6)) {
    return true;
  }
  // The mask drops the lowest bit, so both 0xFC and 0xFD match.
  if ((v6.s6_addr[0] & 0xFE) == 0xFC) return true;  // unique local
  if (IN6_IS_ADDR_V4MAPPED(&v6) || IN6_IS_ADDR_V4COMPAT(&v6)) {
    in_addr mapped{};
    std::memcpy(&mapped, &v6.s6_addr[12], sizeof mapped);
    return PrivateIpv4(mapped);
  }
  return false;
}

std::vector<std::string> ResolvedAddresses(std::string_view host, int port,
                                           const std::vector<std::string>& overrides) {
  const std::string bare(WithoutBrackets(host));
  // Large enough for either family; only the success of the parse counts.
  in6_addr numeric{};
  if (::inet_pton(AF_INET, bare.c_str(), &numeric) == 1 ||
      ::inet_pton(AF_INET6, bare.c_str(), &numeric) == 1) {
    return {bare};
  }
  // Host "Example.com" and port 443 give "example.com:443:", which the folded entry must start
  // with.
  const std::string prefix = FoldedAscii(bare) + ":" + std::to_string(port) + ":";
  for (const std::string& entry : overrides) {
    if (!FoldedAscii(entry).starts_with(prefix)) continue;
    std::vector<std::string> addresses;
    std::string_view rest = std::string_view(entry).substr(prefix.size());
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      const std::string_view one = WithoutBrackets(rest.substr(0, comma));
      if (!one.empty()) addresses.emplace_back(one);
      rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
    }
    // The first matching entry decides, even when it lists no address; the resolver is not asked
    // then.
    return addresses;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // One socket type, or the resolver could list an address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(bare.c_str(), nullptr, &hints, &found) != 0) return {};
  std::vector<std::string> addresses;
  for (const addrinfo* one = found; one != nullptr; one = one->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    // The two families keep the address at different places in their structures.
    const void* raw = one->ai_family == AF_INET
                          ? static_cast<const void*>(
                                &reinterpret_cast<const sockaddr_in*>(one->ai_addr)->sin_addr)
                          : static_cast<const void*>(
                                &reinterpret_cast<const sockaddr_in6*>(one->ai_addr)->sin6_addr);
    if (::inet_ntop(one->ai_family, raw, text, sizeof text) != nullptr)
      addresses.emplace_back(text);
  }
  ::freeaddrinfo(found);
  return addresses;
}

}  // namespace trawlix
