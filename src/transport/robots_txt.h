#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transport/url_limits.h"

namespace trawlix {

inline constexpr size_t kMaxRobotsBytes = size_t{500} * 1024;
// A rule as long as the longest URL fetched, each of its octets percent-encoded.
inline constexpr size_t kMaxPatternBytes = 3 * kMaxUrlLength;

// The rules of a robots.txt file (RFC 9309) for one crawler: the groups whose user-agent
// matches one of its product tokens (case-insensitive), combined into one; or else the
// groups for "*", combined; none: every path is allowed.
class RobotsRules {
 public:
  // Reads text for the crawler named by its product tokens ("Trawlix", and the first token
  // of a User-Agent the user set). Lines past a parse error are read on; what is not a rule
  // is skipped.
  static RobotsRules Parse(std::string_view text, const std::vector<std::string>& productTokens);
  static RobotsRules Parse(std::string_view text, std::string_view productToken) {
    return Parse(text, std::vector<std::string>{std::string(productToken)});
  }
  // No rules at all (a 4xx answer, or no robots.txt).
  static RobotsRules AllowAll() { return {}; }

  // Whether path (with its query; "/" when empty) may be fetched: the longest matching
  // pattern decides, an allow winning over a disallow of the same length. Both are compared
  // as RobotsComparable makes them. /robots.txt itself is always allowed.
  bool Allows(std::string_view pathAndQuery) const;
  // The Crawl-delay of the chosen group, in seconds; a widespread extension.
  std::optional<double> CrawlDelay() const { return crawlDelay_; }

 private:
  struct Rule {
    bool allow = false;
    std::string pattern;  // comparable; "*" any octets, a final "$" the end of the path
  };
  std::vector<Rule> rules_;
  std::optional<double> crawlDelay_;
};

// Whether pattern (of a robots.txt rule) matches the start of path, both comparable.
bool RobotsPatternMatches(std::string_view pattern, std::string_view path);

// A path or a rule's pattern as RFC 9309 (2.2.2) compares them, both in one form: an octet
// outside printable ASCII percent-encoded (UTF-8 text as its UTF-8), "%xx" in upper case, an
// encoded printable ASCII octet decoded (the unreserved ones, as the RFC's "%62%61%7A" is
// "baz", and the reserved ones, as its encoded query matches the plain one) but for "%", "*"
// and "$". In a path "*" and "$" are encoded (%2A, %24), so that a pattern's "%2A" and "%24"
// match them literally while its own "*" and final "$" keep their meaning.
std::string RobotsComparable(std::string_view text, bool isPattern);

// The product token a User-Agent begins with ("BadBot" of "BadBot/1.0 (+url)"); empty when
// it begins with none.
std::string_view ProductTokenOf(std::string_view agent);

}  // namespace trawlix
