#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawlix {

inline constexpr size_t kMaxRobotsBytes = size_t{500} * 1024;
inline constexpr size_t kMaxPatternBytes = 2048;

// The rules of a robots.txt file (RFC 9309) for one crawler: the groups whose user-agent
// matches its product token (case-insensitive), or else the groups for "*"; none: every
// path is allowed.
class RobotsRules {
 public:
  // Reads text for the crawler named productToken ("Trawlix"). Lines past a parse error
  // are read on; what is not a rule is skipped.
  static RobotsRules Parse(std::string_view text, std::string_view productToken);
  // No rules at all (a 4xx answer, or no robots.txt).
  static RobotsRules AllowAll() { return {}; }

  // Whether path (with its query; "/" when empty) may be fetched: the longest matching
  // pattern decides, an allow winning over a disallow of the same length. /robots.txt
  // itself is always allowed.
  bool Allows(std::string_view pathAndQuery) const;
  // The Crawl-delay of the chosen group, in seconds; a widespread extension.
  std::optional<double> CrawlDelay() const { return crawlDelay_; }

 private:
  struct Rule {
    bool allow = false;
    std::string pattern;  // "*" any octets, a final "$" the end of the path
  };
  std::vector<Rule> rules_;
  std::optional<double> crawlDelay_;
};

// Whether pattern (of a robots.txt rule) matches the start of path.
bool RobotsPatternMatches(std::string_view pattern, std::string_view path);

}  // namespace trawlix
