#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "crawler/html_scan.h"
#include "transport/crack_url.h"
#include "transport/web_url.h"

namespace trawlix {

// A link's type: "htm" for a page, else mostly its file extension, the name of a scheme
// other than http(s), "cgi", "dbm" or "unknown".
std::string LinkType(std::string_view url);
// The type of a link whose last segment ends with a dot.
std::string DotEndType(std::string_view rest);

// What a link's scheme makes of it: a link of the web (http, https, or one Trawlix does not
// know), or a mail or file link, which is never fetched.
enum class LinkScheme : uint8_t { Web, Mail, File, Other };

struct ResolvedLink {
  std::string url;  // empty: no URL
  LinkScheme scheme = LinkScheme::Web;
};

// Makes an attribute value absolute against the base of its page (the page's final URL, or
// its <base href>), as a browser does (the WHATWG URL Standard). Only the scheme decides
// what a link is: an http(s) link is a URL to fetch, without its fragment; mail, file and
// other schemes (tel:, ftp:) are only marked, with the value as written; javascript: and
// data: give no URL, nor does a value the standard finds no URL in.
ResolvedLink ResolveLink(const WebUrl* base, std::string_view value);
ResolvedLink ResolveLink(std::string_view base, std::string_view value);

}  // namespace trawlix
