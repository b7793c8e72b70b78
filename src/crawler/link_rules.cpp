#include "crawler/link_rules.h"

#include "platform/text.h"
#include "transport/url_resolve.h"

namespace trawlix {
std::string DotEndType(std::string_view rest) {
  if (rest.find("cgi") != std::string_view::npos) return "cgi";
  if (rest.find("dbm") != std::string_view::npos) return "dbm";
  return "unknown";
}

std::string LinkType(std::string_view url) {
  std::string scheme = "http";
  std::string_view rest = url;
  if (const size_t p = url.find("://"); p != std::string_view::npos && p > 0) {
    scheme = FoldedAscii(url.substr(0, p));
    rest = url.substr(p + 3, 32000);
  }
  for (const char cut : {'&', '?'}) {
    if (const size_t at = rest.find(cut); at != std::string_view::npos && at > 0) {
      rest = rest.substr(0, at);
    }
  }
  // https links are pages and images like http ones.
  if (scheme != "http" && scheme != "https") return scheme;

  const int slash = LastCharPos('/', rest);
  const int dot = LastCharPos('.', rest);
  std::string type;
  if (dot == 0 || slash == 0 || dot <= slash) {
    type = "htm";
  } else if (static_cast<size_t>(dot) < rest.size()) {
    type = std::string(rest.substr(static_cast<size_t>(dot)));
    if (type.size() == 4 && FoldedAscii(type) == "html") type = "htm";
  } else {
    type = DotEndType(rest);
  }
  if (const size_t q = type.find('?'); q != std::string::npos && q > 0) type.resize(q);
  type = FoldedAscii(type);
  if (type == "shtm" || type == "shtml") type = "htm";
  return type;
}

ResolvedLink ResolveLink(std::string_view base, std::string_view value) {
  ResolvedLink link;
  // Only a scheme at the start decides: /wiki/File:x.png and /tags/javascript/ are paths.
  size_t colon = 0;
  while (colon < value.size() &&
         (IsWordChar(static_cast<uint8_t>(value[colon])) || value[colon] == '+' ||
          value[colon] == '-' || value[colon] == '.') &&
         static_cast<uint8_t>(value[colon]) < 0x80) {
    ++colon;
  }
  const bool hasScheme =
      colon > 0 && colon < value.size() && value[colon] == ':' &&
      ((value[0] >= 'a' && value[0] <= 'z') || (value[0] >= 'A' && value[0] <= 'Z'));
  if (hasScheme) {
    const std::string scheme = FoldedAscii(value.substr(0, colon));
    if (scheme == "mailto" || scheme == "file") {
      link.scheme = scheme == "mailto" ? LinkScheme::Mail : LinkScheme::File;
      link.url = std::string(value.substr(colon + 1));
      return link;
    }
    if (scheme == "javascript" || scheme == "data") return link;
  }
  link.url = ResolveUrl(base, value).value_or("");
  if (const size_t hash = link.url.find('#'); hash != std::string::npos && hash > 0) {
    link.url.resize(hash);
  }
  return link;
}

}  // namespace trawlix
