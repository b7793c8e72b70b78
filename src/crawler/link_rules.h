#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "crawler/html_scan.h"
#include "transport/crack_url.h"

namespace trawlix {

// A link's type: "htm" for a page, else mostly its file extension, the name of a scheme
// other than http(s), "cgi", "dbm" or "unknown".
std::string LinkType(std::string_view url);
// The type of a link whose last segment ends with a dot.
std::string DotEndType(std::string_view rest);

// What a link's scheme makes of it: a link of the web (http, https, or one Trawlix does not
// know), or a mail or file link, which is never fetched.
enum class LinkScheme : uint8_t { Web, Mail, File };

struct ResolvedLink {
  std::string url;  // empty: no URL
  LinkScheme scheme = LinkScheme::Web;
};

// Makes an attribute value absolute against the base of its page (the page's final URL, or
// its <base href>), as RFC 3986 says. Only the scheme decides what a link is: mail and file
// links are only marked; javascript: and data: give no URL. A fragment is cut off.
ResolvedLink ResolveLink(std::string_view base, std::string_view value);

}  // namespace trawlix
