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
  // The pieces between the stars, each found at its earliest place after the one before:
  // that finds a match whenever there is one, without backtracking.
  size_t at = 0;
  bool first = true;
  while (true) {
    const size_t star = pattern.find('*');
    const std::string_view piece = pattern.substr(0, star);
    const bool last = star == std::string_view::npos;
    if (first) {
      if (path.substr(0, piece.size()) != piece) return false;
      at = piece.size();
      first = false;
    } else if (last && anchored) {
      // The last piece ends the path, after what matched before.
      return path.size() >= at + piece.size() && path.substr(path.size() - piece.size()) == piece;
    } else {
      const size_t found = path.find(piece, at);
      if (found == std::string_view::npos) return false;
      at = found + piece.size();
    }
    if (last) return !anchored || at == path.size();
    pattern.remove_prefix(star + 1);
  }
}

RobotsRules RobotsRules::Parse(std::string_view text, std::string_view productToken) {
  // As RFC 9309 allows, what lies past the first 500 KiB is not read.
  // A line cut there is not read either: a rule cut short would say less than it does.
  if (text.size() > kMaxRobotsBytes) {
    text = text.substr(0, kMaxRobotsBytes);
    text = text.substr(0, text.find_last_of("\r\n") + 1);
  }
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
      } else if (!line->value.empty() && line->value.size() <= kMaxPatternBytes) {
        // An empty Disallow allows everything; a pattern longer than any path is none.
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
