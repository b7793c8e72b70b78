#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trawlix {

// A numeric IPv4 or IPv6 address (without brackets) that is loopback, private, shared
// (100.64/10), link-local, unique-local or unspecified, IPv4-mapped forms included. A text
// that is no address is not private.
bool IsPrivateAddress(std::string_view address);

// The numeric addresses host:port resolves to: the host itself when it is an address, an
// entry of overrides ("host:port:address[,address]", the form libcurl's resolve list takes)
// when one names it, else the system's resolver (which may block). Empty when none is known.
std::vector<std::string> ResolvedAddresses(std::string_view host, int port,
                                           const std::vector<std::string>& overrides);

}  // namespace trawlix
