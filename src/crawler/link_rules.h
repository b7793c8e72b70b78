#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "transport/crack_url.h"

namespace trawlix {

// A link's type: "htm" for a page, else mostly its file extension, the name of a scheme
// other than http(s), "cgi", "dbm" or "unknown".
std::string LinkType(std::string_view url);
// The type of a link whose last segment ends with a dot.
std::string DotEndType(std::string_view rest);

struct ResolvedLink {
  std::string url;               // empty: no URL
  std::string kind = "unknown";  // "mail", "file" or "unknown"
};

// Makes an attribute value absolute against the page it stands on. Mail and file links
// are only marked; links to scripts give no URL; a fragment is cut off.
ResolvedLink ResolveLink(const TCrackUrl& page, std::string_view value);

// One href or src value found in a page.
struct FoundValue {
  std::string_view value;
  int32_t countArea;           // 1-based position of the '=' for href, 0 for src
  std::string_view attribute;  // "href" or "src"
  std::string_view tag;        // name of the element it stands in, as written; may be empty
};

// Walks through a page looking for href= and src= values (a character scan, not an
// HTML parser) and hands each to found, in page order. progress is called every few
// thousand characters, so a long page can let other work run; false from it ends the scan.
void ScanLinkValues(std::string_view body, const std::function<void(const FoundValue&)>& found,
                    const std::function<bool()>& progress = {});

// Whether a type is among the wanted type names ("gif", "jpg", ...), joined without
// separator: a whole name, never a piece of one.
bool TypeWanted(std::string_view type, std::string_view filetypes);

}  // namespace trawlix
