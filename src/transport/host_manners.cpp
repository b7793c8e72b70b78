/*
 * Answers what a job needs to know about a host before a request goes out: which extra header
 * lines it gets, whether the login fits its origin, what a Referer may hold and how a header is
 * shown. URLs go through libcurl's parser, held by a small owning class. TargetOf folds scheme and
 * host to lower case and fills in the port, so the login functions built on it can compare origins
 * field by field. Nothing is kept between calls.
 */
#include "transport/host_manners.h"

#include <curl/curl.h>

#include <QFile>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/text.h"

namespace trawlix {

std::vector<std::string> HostManners::HeadersFor(std::string_view host) const {
  std::vector<std::string> lines;
  for (const HeaderRule& rule : headers) {
    // The length test comes first so that the index below cannot wrap. For the rule "example.com",
    // "a.example.com" has its dot at 13 - 11 - 1 = 1 and matches; "badexample.com" has a "d" at 2
    // and does not.
    const bool matches =
        host == rule.host ||
        (rule.withSubdomains && host.size() > rule.host.size() && host.ends_with(rule.host) &&
         host[host.size() - rule.host.size() - 1] == '.');
    if (matches) lines.push_back(rule.line);
  }
  return lines;
}

std::string UrlTarget::Origin() const { return scheme + "://" + host + ":" + std::to_string(port); }

namespace {

// A URL as libcurl's parser splits it.
class CurlUrl {
 public:
  CurlUrl(const std::string& url, unsigned int flags) : parsed_(curl_url(), &curl_url_cleanup) {
    valid_ = parsed_ && curl_url_set(parsed_.get(), CURLUPART_URL, url.c_str(), flags) == CURLUE_OK;
  }
  bool Valid() const { return valid_; }
  // One part; nothing when the URL has none.
  std::optional<std::string> Part(CURLUPart which, unsigned int flags = 0) const {
    char* value = nullptr;
    std::optional<std::string> text;
    if (curl_url_get(parsed_.get(), which, &value, flags) == CURLUE_OK && value != nullptr) {
      text = value;
    }
    // The string is libcurl's to allocate and ours to free, so it is copied into text first.
    curl_free(value);
    return text;
  }
  void Clear(CURLUPart which) { curl_url_set(parsed_.get(), which, nullptr, 0); }

 private:
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed_;
  bool valid_ = false;
};

}  // namespace

UrlTarget TargetOf(const std::string& url) {
  const CurlUrl parsed(url, CURLU_NON_SUPPORT_SCHEME);
  UrlTarget target;
  if (!parsed.Valid()) return target;
  target.scheme = FoldedAscii(parsed.Part(CURLUPART_SCHEME).value_or(""));
  // Valid() goes by the host, which is filled in last: leaving here makes the target invalid
  // although its scheme is set.
  if (target.scheme != "http" && target.scheme != "https") return target;
  target.port = std::atoi(parsed.Part(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("0").c_str());
  target.pathAndQuery = parsed.Part(CURLUPART_PATH).value_or("");
  if (target.pathAndQuery.empty()) target.pathAndQuery = "/";
  if (const auto query = parsed.Part(CURLUPART_QUERY); query && !query->empty()) {
    target.pathAndQuery += "?" + *query;
  }
  target.host = FoldedAscii(parsed.Part(CURLUPART_HOST).value_or(""));
  return target;
}

UrlWithoutPassword WithoutPassword(const std::string& url) {
  // Until a password is found, the result is the URL exactly as given, not one rebuilt by the
  // parser.
  UrlWithoutPassword taken{.url = url};
  CurlUrl parsed(url, 0);
  const auto password =
      parsed.Valid() ? parsed.Part(CURLUPART_PASSWORD, CURLU_URLDECODE) : std::nullopt;
  if (!password) return taken;
  const UrlTarget origin = TargetOf(url);
  taken.login = HostLogin{.host = FoldedAscii(parsed.Part(CURLUPART_HOST).value_or("")),
                          .user = parsed.Part(CURLUPART_USER, CURLU_URLDECODE).value_or(""),
                          .password = *password,
                          .scheme = origin.scheme,
                          .port = origin.port};
  parsed.Clear(CURLUPART_PASSWORD);
  if (const auto bare = parsed.Part(CURLUPART_URL)) taken.url = *bare;
  return taken;
}

bool LoginFor(const HostLogin& login, const UrlTarget& target) {
  // Valid() keeps a login with an empty host from matching a target that could not be parsed.
  return target.Valid() && login.host == target.host && login.scheme == target.scheme &&
         login.port == target.port;
}

std::string RefererOf(const std::string& url) {
  // Nearly every Referer is a page's plain URL: it is parsed only when it may hold more.
  if (url.find_first_of("@#") == std::string::npos) return url;
  CurlUrl parsed(url, 0);
  if (!parsed.Valid()) return url;
  parsed.Clear(CURLUPART_USER);
  parsed.Clear(CURLUPART_PASSWORD);
  parsed.Clear(CURLUPART_FRAGMENT);
  return parsed.Part(CURLUPART_URL).value_or(url);
}

std::optional<std::string> NetrcProblem(const std::string& path, const std::string& host) {
  QFile file(QString::fromStdString(path));
  if (!file.exists()) return "There is no " + path + ": no login is taken from it";
  // A netrc larger than this is no netrc a person wrote.
  constexpr qint64 kMaxNetrcBytes = qint64{1} << 20;
  if (!file.open(QIODevice::ReadOnly)) return "The netrc file " + path + " cannot be read";
  const QByteArray text = file.read(kMaxNetrcBytes);
  // Tokens separated by blanks: "machine NAME" or "default" start an entry.
  const QList<QByteArray> tokens = text.simplified().split(' ');
  for (qsizetype at = 0; at < tokens.size(); ++at) {
    if (tokens[at] == "default") return std::nullopt;
    // The bound covers a file that ends in the bare word "machine".
    if (tokens[at] == "machine" && at + 1 < tokens.size() &&
        EqualsFoldedAscii(tokens[at + 1].toStdString(), host)) {
      return std::nullopt;
    }
  }
  return path + " names no login for " + host;
}

bool IsSecretHeader(std::string_view line) {
  // The name ends at its colon, or at a blank where the colon is missing.
  const std::string_view name = TrimBlanks(line).substr(0, TrimBlanks(line).find_first_of(": \t"));
  return EqualsFoldedAscii(name, "authorization") || EqualsFoldedAscii(name, "cookie") ||
         EqualsFoldedAscii(name, "proxy-authorization");
}

std::string ShownHeader(std::string_view line) {
  if (!IsSecretHeader(line)) return std::string(line);
  line = TrimBlanks(line);
  // "Cookie: a=b" and "Cookie a=b" both come out as "Cookie: (hidden)".
  return std::string(line.substr(0, line.find_first_of(": \t"))) + ": (hidden)";
}

}  // namespace trawlix
