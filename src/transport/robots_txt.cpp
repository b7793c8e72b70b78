#include "transport/robots_txt.h"

#include <cstdlib>

#include "platform/text.h"

namespace trawlix {
namespace {

struct Line {
  std::string key;  // lower case
  std::string_view value;
};

// One "key: value" line without its comment; nothing for a blank or broken line.
std::optional<Line> ReadLine(std::string_view line) {
  if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
    line = line.substr(0, hash);
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return Line{FoldedAscii(TrimBlanks(line.substr(0, colon))), TrimBlanks(line.substr(colon + 1))};
}

// A user-agent line's product token matches ours: compared case-insensitively, up to the
// first character a product token cannot hold.
bool AgentMatches(std::string_view value, std::string_view productToken) {
  size_t end = 0;
  while (end < value.size() &&
         ((value[end] >= 'a' && value[end] <= 'z') || (value[end] >= 'A' && value[end] <= 'Z') ||
          value[end] == '-' || value[end] == '_')) {
    ++end;
  }
  return end > 0 && EqualsFoldedAscii(value.substr(0, end), productToken);
}

}  // namespace

bool RobotsPatternMatches(std::string_view pattern, std::string_view path) {
  const bool anchored = !pattern.empty() && pattern.back() == '$';
  if (anchored) pattern.remove_suffix(1);
  // Greedy matching with one backtrack point per '*', linear enough for the short patterns
  // of robots.txt.
  size_t p = 0;
  size_t s = 0;
  size_t starAt = std::string_view::npos;
  size_t matchedAt = 0;
  while (s < path.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      matchedAt = s;
    } else if (p < pattern.size() && pattern[p] == path[s]) {
      ++p;
      ++s;
    } else if (p == pattern.size() && !anchored) {
      return true;  // the pattern is a prefix of what is left
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      s = ++matchedAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

RobotsRules RobotsRules::Parse(std::string_view text, std::string_view productToken) {
  RobotsRules ours;
  RobotsRules anyone;
  bool oursFound = false;
  bool anyoneFound = false;
  // The group being read: whether it is ours, for anyone, and whether its user-agent lines
  // have ended (a rule line ends them; the next user-agent line starts a new group).
  bool groupOurs = false;
  bool groupAnyone = false;
  bool inRules = false;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    const std::optional<Line> line = ReadLine(text.substr(at, end - at));
    at = end + 1;
    if (!line) continue;
    if (line->key == "user-agent") {
      if (inRules) {
        groupOurs = false;
        groupAnyone = false;
        inRules = false;
      }
      if (line->value == "*") {
        groupAnyone = true;
        anyoneFound = true;
      } else if (AgentMatches(line->value, productToken)) {
        groupOurs = true;
        oursFound = true;
      }
      continue;
    }
    if (line->key != "allow" && line->key != "disallow" && line->key != "crawl-delay") continue;
    inRules = true;
    for (RobotsRules* rules : {groupOurs ? &ours : nullptr, groupAnyone ? &anyone : nullptr}) {
      if (rules == nullptr) continue;
      if (line->key == "crawl-delay") {
        char* parsed = nullptr;
        const std::string value(line->value);
        const double seconds = std::strtod(value.c_str(), &parsed);
        if (parsed != value.c_str() && seconds >= 0) rules->crawlDelay_ = seconds;
      } else if (!line->value.empty()) {  // an empty Disallow allows everything
        rules->rules_.push_back({line->key == "allow", std::string(line->value)});
      }
    }
  }
  if (oursFound) return ours;
  if (anyoneFound) return anyone;
  return {};
}

bool RobotsRules::Allows(std::string_view pathAndQuery) const {
  if (pathAndQuery.empty()) pathAndQuery = "/";
  if (pathAndQuery == "/robots.txt") return true;
  const Rule* decided = nullptr;
  for (const Rule& rule : rules_) {
    if (!RobotsPatternMatches(rule.pattern, pathAndQuery)) continue;
    if (decided == nullptr || rule.pattern.size() > decided->pattern.size() ||
        (rule.pattern.size() == decided->pattern.size() && rule.allow && !decided->allow)) {
      decided = &rule;
    }
  }
  return decided == nullptr || decided->allow;
}

}  // namespace trawlix
