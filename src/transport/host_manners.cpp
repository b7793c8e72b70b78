#include "transport/host_manners.h"

#include <curl/curl.h>

#include <memory>

#include "platform/text.h"

namespace trawlix {

std::vector<std::string> HostManners::HeadersFor(std::string_view host) const {
  std::vector<std::string> lines;
  for (const HeaderRule& rule : headers) {
    const bool matches =
        host == rule.host ||
        (rule.withSubdomains && host.size() > rule.host.size() && host.ends_with(rule.host) &&
         host[host.size() - rule.host.size() - 1] == '.');
    if (matches) lines.push_back(rule.line);
  }
  return lines;
}

std::string UrlTarget::Origin() const { return scheme + "://" + host + ":" + std::to_string(port); }

UrlTarget TargetOf(const std::string& url) {
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  UrlTarget target;
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                     CURLUE_OK) {
    return target;
  }
  const auto part = [&](CURLUPart which, unsigned int flags = 0) {
    char* value = nullptr;
    std::string text;
    if (curl_url_get(parsed.get(), which, &value, flags) == CURLUE_OK && value != nullptr) {
      text = value;
    }
    curl_free(value);
    return text;
  };
  target.scheme = FoldedAscii(part(CURLUPART_SCHEME));
  if (target.scheme != "http" && target.scheme != "https") return target;
  const std::string port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  target.port = port.empty() ? 0 : std::atoi(port.c_str());
  target.pathAndQuery = part(CURLUPART_PATH);
  if (target.pathAndQuery.empty()) target.pathAndQuery = "/";
  if (const std::string query = part(CURLUPART_QUERY); !query.empty()) {
    target.pathAndQuery += "?" + query;
  }
  target.host = FoldedAscii(part(CURLUPART_HOST));
  return target;
}

UrlWithoutPassword WithoutPassword(const std::string& url) {
  UrlWithoutPassword taken{.url = url};
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return taken;
  }
  const auto part = [&](CURLUPart which, unsigned int flags) -> std::optional<std::string> {
    char* value = nullptr;
    std::optional<std::string> text;
    if (curl_url_get(parsed.get(), which, &value, flags) == CURLUE_OK && value != nullptr) {
      text = value;
    }
    curl_free(value);
    return text;
  };
  const auto password = part(CURLUPART_PASSWORD, CURLU_URLDECODE);
  if (!password) return taken;
  taken.login = HostLogin{.host = FoldedAscii(part(CURLUPART_HOST, 0).value_or("")),
                          .user = part(CURLUPART_USER, CURLU_URLDECODE).value_or(""),
                          .password = *password};
  curl_url_set(parsed.get(), CURLUPART_PASSWORD, nullptr, 0);
  if (const auto bare = part(CURLUPART_URL, 0)) taken.url = *bare;
  return taken;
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
  return std::string(line.substr(0, line.find_first_of(": \t"))) + ": (hidden)";
}

}  // namespace trawlix
