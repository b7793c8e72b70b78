/*
 * Turns the values found in pages into absolute URLs and judges from a URL's text alone what it
 * points to. TLinkExtractor::ProcessLink calls ResolveLink first, drops empty and non-web results,
 * then maps the string from LinkType to a LinkKind. No state is kept between calls.
 */
#include "crawler/link_rules.h"

#include "platform/text.h"
#include "transport/url_limits.h"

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
  // Whichever of the two comes first ends the text, so host/a.php?f=b.jpg is typed php, not jpg.
  // An & inside the path cuts it as well.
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
  // Positions count from one, with zero for none: in host/b.jpg the slash is 5 and the dot 7, so
  // substr(7) gives jpg. A dot before the last slash belongs to the host or a directory.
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

ResolvedLink ResolveLink(const WebUrl* base, std::string_view value) {
  ResolvedLink link;
  const std::string scheme = SchemeOf(value);
  if (!scheme.empty() && scheme != "http" && scheme != "https") {
    // The scheme stays Web here, so only the empty url tells a caller that there is no link.
    if (scheme == "javascript" || scheme == "data") return link;
    const std::string_view written = TrimBlanks(value);
    link.scheme = scheme == "mailto" ? LinkScheme::Mail
                  : scheme == "file" ? LinkScheme::File
                                     : LinkScheme::Other;
    const size_t colon = written.find(':');
    link.url = std::string(link.scheme == LinkScheme::Other || colon == std::string_view::npos
                               ? written
                               : written.substr(colon + 1));
    return link;
  }
  const auto url = ParseWebUrl(value, base);
  if (!url) return link;
  link.url = url->WithoutFragment();
  if (link.url.size() > kMaxUrlLength) link.url.clear();
  return link;
}

ResolvedLink ResolveLink(std::string_view base, std::string_view value) {
  const auto parsedBase = ParseWebUrl(base);
  return ResolveLink(parsedBase ? &*parsedBase : nullptr, value);
}

}  // namespace trawlix
