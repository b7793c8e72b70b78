#pragma once

#include <string>
#include <string_view>

namespace trawlix {

// The site of a host, for "stay on site": its registrable domain by the Public Suffix List
// (www.example.co.uk -> example.co.uk); an IP address, localhost or a single-label host is
// its own site. Lower case; empty for an empty host.
std::string SiteDomain(std::string_view host);

// Whether host is the site or a subdomain of it (ads.example.net is not on example.com,
// nor is evil-example.org).
bool OnSite(std::string_view host, std::string_view siteDomain);

}  // namespace trawlix
