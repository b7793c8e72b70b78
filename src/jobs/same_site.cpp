#include "jobs/same_site.h"

#include <arpa/inet.h>
#include <libpsl.h>

#include "platform/text.h"

namespace trawlix {
namespace {

bool IsIpAddress(const std::string& host) {
  // An IPv6 literal keeps its brackets in a URL's host; libpsl would read 127.0.0.1 as a
  // domain whose registrable part is "0.1".
  if (host.find(':') != std::string::npos || host.starts_with('[')) return true;
  in_addr v4{};
  return ::inet_pton(AF_INET, host.c_str(), &v4) == 1;
}

}  // namespace

std::string SiteDomain(std::string_view host) {
  std::string folded = FoldedAscii(host);
  while (folded.ends_with('.')) folded.pop_back();  // the root's dot
  if (folded.empty() || IsIpAddress(folded) || folded.find('.') == std::string::npos) {
    return folded;
  }
  const char* registrable = psl_registrable_domain(psl_builtin(), folded.c_str());
  // A public suffix itself (co.uk) has no registrable domain: it is its own site.
  return registrable != nullptr ? std::string(registrable) : folded;
}

bool OnSite(std::string_view host, std::string_view siteDomain) {
  if (siteDomain.empty()) return false;
  std::string folded = FoldedAscii(host);
  while (folded.ends_with('.')) folded.pop_back();
  if (folded == siteDomain) return true;
  return folded.size() > siteDomain.size() && folded.ends_with(siteDomain) &&
         folded[folded.size() - siteDomain.size() - 1] == '.' && !IsIpAddress(folded);
}

}  // namespace trawlix
