/*
 * Splits an absolute URL into decoded parts and derives the directory of its path. Crack keeps the
 * text, lets Split check and fill the fields, clears them if it refuses, and then runs
 * DerivePathDir in either case, so a failed Crack leaves empty parts and "/" as the directory.
 * Split works on views into the given text and stores nothing until its last check has passed.
 */
#include "transport/crack_url.h"

#include <algorithm>

#include "platform/text.h"
#include "transport/uri_parts.h"
#include "transport/url_limits.h"

namespace trawlix {
namespace {

struct SchemeInfo {
  std::string_view name;
  TInternetScheme kind;
  uint16_t defaultPort;
};

constexpr SchemeInfo kKnownSchemes[] = {
    {"http", TInternetScheme::Http, 80},    {"https", TInternetScheme::Https, 443},
    {"ftp", TInternetScheme::Ftp, 21},      {"gopher", TInternetScheme::Gopher, 70},
    {"file", TInternetScheme::File, 0},     {"news", TInternetScheme::News, 0},
    {"mailto", TInternetScheme::Mailto, 0},
};

// The scheme is compared without regard to case. An unknown one is not refused: it gets kind
// Unknown and port 0, and its name is a view of the caller's text.
SchemeInfo LookUpScheme(std::string_view scheme) {
  for (const SchemeInfo& known : kKnownSchemes) {
    if (EqualsFoldedAscii(known.name, scheme)) return known;
  }
  return {scheme, TInternetScheme::Unknown, 0};
}

// Whole port numbers 1-65535, leading zeros allowed.
bool ParsePort(std::string_view text, uint16_t& port) {
  if (text.empty()) return false;
  uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Tested after each digit, so value never passes 655359 and a long run of digits cannot
    // overflow it.
    if (value > 65535) return false;
  }
  if (value == 0) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

// In "/a/b" the last '/' is at index 2, so the result is 3, which is also the index where the last
// segment starts.
int LastCharPos(char c, std::string_view s) {
  const size_t at = s.rfind(c);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

bool TCrackUrl::Crack(std::string_view url) {
  UrlText.assign(url);
  Valid = Split(url);
  if (!Valid) Clear();
  DerivePathDir();
  return Valid;
}

void TCrackUrl::Clear() {
  Scheme.clear();
  SchemeKind = TInternetScheme::Unknown;
  HostName.clear();
  HostNameLength = 0;
  Port = 0;
  UserName.clear();
  Password.clear();
  UrlPath.clear();
  UrlPathLength = 0;
  ExtraInfo.clear();
}

bool TCrackUrl::Split(std::string_view url) {
  if (url.size() > kMaxUrlLength) return false;
  const UriParts parts = SplitUriReference(url);
  if (!parts.hasScheme || !parts.hasAuthority) return false;

  std::string_view authority = parts.authority;
  std::string_view user;
  std::string_view password;
  // The last '@' ends the user info and the first ':' inside it ends the user name: "a@b:c:d@host"
  // gives user "a@b", password "c:d" and host "host".
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userInfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    const size_t colon = userInfo.find(':');
    user = userInfo.substr(0, colon);
    if (colon != std::string_view::npos) password = userInfo.substr(colon + 1);
  }

  // An IPv6 literal keeps its brackets, so the host can be put back into a URL.
  std::string_view host = authority;
  std::string_view portText;
  bool hasPort = false;
  // The search for the port's colon starts at the closing bracket, past the colons of the address:
  // in "[::1]:8080" the bracket is at 4 and the colon at 5. A bracket that is never closed refuses
  // the URL.
  const size_t hostEnd = authority.starts_with('[') ? authority.find(']') : 0;
  if (hostEnd == std::string_view::npos) return false;
  if (const size_t colon = authority.find(':', hostEnd); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    portText = authority.substr(colon + 1);
    hasPort = true;
  } else if (hostEnd > 0 && hostEnd + 1 != authority.size()) {
    return false;
  }
  if (host.empty()) return false;

  const SchemeInfo scheme = LookUpScheme(parts.scheme);
  uint16_t port = scheme.defaultPort;
  // "host:" with nothing after the colon keeps the default port.
  if (hasPort && !portText.empty() && !ParsePort(portText, port)) return false;

  Scheme.assign(parts.scheme);
  SchemeKind = scheme.kind;
  HostName = PercentDecode(host);
  HostNameLength = static_cast<uint32_t>(HostName.size());
  Port = port;
  UserName = PercentDecode(user);
  Password = PercentDecode(password);
  UrlPath = PercentDecode(parts.path);
  UrlPathLength = static_cast<uint32_t>(UrlPath.size());
  const size_t extraStart = parts.path.data() + parts.path.size() - url.data();
  ExtraInfo = PercentDecode(url.substr(extraStart));
  return true;
}

// "/a/b" is taken for a directory and gives "/a/b", while "/a/b.html" gives "/a" and "/x.html"
// gives "/". The result has no slash at its end except for the root. UrlPath itself is not
// changed.
void TCrackUrl::DerivePathDir() {
  std::string path = UrlPath;
  const int slash = LastCharPos('/', path);
  if (static_cast<size_t>(slash) < path.size()) {
    // The last segment names a directory unless it holds a dot.
    const std::string_view last = std::string_view(path).substr(slash, 32000);
    if (last.find('.') == std::string_view::npos) path.push_back('/');
  }
  const int dirEnd = LastCharPos('/', path);
  PathDir = dirEnd < 2 ? std::string("/") : path.substr(0, static_cast<size_t>(dirEnd) - 1);
}

}  // namespace trawlix
