#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawlix {

class CookieJar;

// A header line of the user's choice and the hosts it goes to: one host, or a registrable
// domain with every host under it.
struct HeaderRule {
  std::string host;  // lower case
  bool withSubdomains = false;
  std::string line;  // "Name: value"
};

// The user name and password a job logs in with, for one origin alone: its scheme, host and
// port (an https login never goes to http, nor to another port of the host).
struct HostLogin {
  std::string host;  // lower case
  std::string user;
  std::string password;
  std::string scheme = "http";
  int32_t port = 80;
};

// How a job treats the hosts it visits, the same for every request it makes: pages, images,
// a render's requests. The transport applies it (TransferPool, HttpTransfer).
struct HostManners {
  std::vector<HeaderRule> headers{};
  // Ask each host's robots.txt first and keep out of what it disallows.
  bool obeyRobots = false;
  // At least this long from the end of one answer of a host to the next request to it;
  // with randomWait between half and one and a half times as long.
  double waitSeconds = 0;
  bool randomWait = false;
  int64_t maxBytesPerSecond = 0;  // each transfer's download speed; 0: no cap
  // The job's cookies, which every transfer of it sends and takes; none: no cookies at all.
  std::shared_ptr<CookieJar> cookies{};
  // Credentials for a server of that host that asks (Basic, Digest), and the logins of
  // ~/.netrc; a redirect to another host takes neither along.
  std::optional<HostLogin> login{};
  bool netrc = false;
  // How requests reach the web: through the proxy of the environment (http_proxy,
  // https_proxy, no_proxy), directly, or through this proxy but for the hosts named.
  enum class Proxy : uint8_t { System, None, This } proxy = Proxy::System;
  std::string proxyUrl{};  // http://, https:// or socks5h://, with its password if it has one
  std::string noProxy{};   // hosts that go direct, separated by commas
  // Names resolved before the system's resolver is asked, as "host:port:address" (libcurl's
  // resolve list): the tests' way to give a name an address; no option sets it.
  std::vector<std::string> resolve{};

  // The header lines that go to host (lower case), in the order they were given.
  std::vector<std::string> HeadersFor(std::string_view host) const;
};

// The product token robots.txt groups are matched against.
inline constexpr std::string_view kRobotsProductToken = "Trawlix";
// The longest pace a Crawl-delay sets.
inline constexpr double kMaxCrawlDelaySeconds = 60;

// The parts of an absolute http(s) URL the transport decides by; empty when it is none.
struct UrlTarget {
  std::string scheme;  // lower case
  std::string host;    // lower case, an IPv6 address in brackets
  int32_t port = 0;    // the scheme's own when the URL gives none
  std::string pathAndQuery;
  // "scheme://host:port", what robots.txt is kept by.
  std::string Origin() const;
  bool Valid() const { return !host.empty(); }
};
UrlTarget TargetOf(const std::string& url);
// Whether login belongs to the origin of target.
bool LoginFor(const HostLogin& login, const UrlTarget& target);
// A URL as a Referer may carry it: without its user name, password and fragment.
std::string RefererOf(const std::string& url);

// An URL's user name and password taken out: the URL keeps its user name alone
// ("https://user@host/"), and login holds both; an URL without a password stays as it is.
struct UrlWithoutPassword {
  std::string url;
  std::optional<HostLogin> login{};
};
UrlWithoutPassword WithoutPassword(const std::string& url);

// Why the netrc file at path gives no login for host (it is not there, cannot be read, or
// names neither the host nor a default); nothing when it names one.
std::optional<std::string> NetrcProblem(const std::string& path, const std::string& host);

// Whether a header of this name carries a secret (credentials, a cookie): never stored in
// the settings file, never shown in a message.
bool IsSecretHeader(std::string_view line);
// A header line as it may be shown: a secret one's value replaced by "(hidden)".
std::string ShownHeader(std::string_view line);

}  // namespace trawlix
