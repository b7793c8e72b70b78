#include "transport/robots_txt.h"

#include <cstdlib>

#include "platform/text.h"

namespace trawlix {
namespace {

enum class Key : uint8_t { UserAgent, Allow, Disallow, CrawlDelay, Other };

struct Line {
  Key key = Key::Other;
  std::string_view value;
};

// The record's key; as the large crawlers' parsers do, common misspellings of the keys are
// read as the keys they mean.
Key KeyOf(std::string_view name) {
  const std::string folded = FoldedAscii(name);
  if (folded == "user-agent" || folded == "useragent" || folded == "user agent") {
    return Key::UserAgent;
  }
  if (folded == "allow") return Key::Allow;
  for (const char* disallow :
       {"disallow", "dissallow", "dissalow", "disalow", "diasllow", "disallaw"}) {
    if (folded == disallow) return Key::Disallow;
  }
  if (folded == "crawl-delay") return Key::CrawlDelay;
  return Key::Other;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// One "key: value" line without its comment; nothing for a blank or broken line. A key and
// value with blanks between them and no colon are read as if the colon were there.
std::optional<Line> ReadLine(std::string_view line) {
  if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
    line = line.substr(0, hash);
  }
  line = TrimBlanks(line);
  size_t colon = line.find(':');
  size_t valueAt = colon + 1;
  if (colon == std::string_view::npos) {
    colon = 0;
    while (colon < line.size() && !IsBlank(line[colon])) ++colon;
    valueAt = colon;
    // "user agent" is two words; past it a key may not have blanks in it.
    if (colon == line.size() ||
        TrimBlanks(line.substr(colon)).find_first_of(" \t") != std::string_view::npos) {
      return std::nullopt;
    }
  }
  return Line{KeyOf(TrimBlanks(line.substr(0, colon))), TrimBlanks(line.substr(valueAt))};
}

bool IsTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

// A user-agent line names every crawler: "*", alone or before a blank.
bool NamesAnyone(std::string_view value) {
  return !value.empty() && value[0] == '*' && (value.size() == 1 || IsBlank(value[1]));
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// An encoded octet read as itself: printable ASCII but for "%" (which would start an escape
// that was none) and the two a pattern gives a meaning of its own.
bool DecodedWhenEncoded(unsigned char c) {
  return c > 0x20 && c < 0x7F && c != '%' && c != '*' && c != '$';
}

void AppendEncoded(std::string& out, unsigned char octet) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[octet >> 4]);
  out.push_back(kHex[octet & 0xF]);
}

}  // namespace

std::string RobotsComparable(std::string_view text, bool isPattern) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '%' && at + 2 < text.size() && IsHex(text[at + 1]) && IsHex(text[at + 2])) {
      const auto octet =
          static_cast<unsigned char>(HexValue(text[at + 1]) * 16 + HexValue(text[at + 2]));
      if (DecodedWhenEncoded(octet)) {
        out.push_back(static_cast<char>(octet));
      } else {
        AppendEncoded(out, octet);
      }
      at += 2;
    } else if (c <= 0x20 || c >= 0x7F || c == '%' ||  // a "%" that starts no escape too
               (!isPattern && (c == '*' || c == '$')) ||
               (isPattern && c == '$' && at + 1 < text.size())) {  // only a final "$" anchors
      AppendEncoded(out, c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string_view ProductTokenOf(std::string_view agent) {
  agent = TrimBlanks(agent);
  size_t end = 0;
  while (end < agent.size() && IsTokenChar(agent[end])) ++end;
  return agent.substr(0, end);
}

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

RobotsRules RobotsRules::Parse(std::string_view text,
                               const std::vector<std::string>& productTokens) {
  // As RFC 9309 allows, what lies past the first 500 KiB is not read.
  // A line cut there is not read either: a rule cut short would say less than it does.
  if (text.size() > kMaxRobotsBytes) {
    text = text.substr(0, kMaxRobotsBytes);
    text = text.substr(0, text.find_last_of("\r\n") + 1);
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a byte order mark
  const auto ours = [&productTokens](std::string_view value) {
    // A line's product token against ours: "Trawlix/1.70" is Trawlix, "Trawlixbot" is not.
    const std::string_view token = ProductTokenOf(value);
    for (const std::string& wanted : productTokens) {
      if (!wanted.empty() && EqualsFoldedAscii(token, wanted)) return true;
    }
    return false;
  };
  RobotsRules mine;
  RobotsRules anyone;
  bool mineFound = false;
  bool anyoneFound = false;
  // The group being read: whether it is ours, for anyone, and whether its user-agent lines
  // have ended (a rule line ends them; the next user-agent line starts a new group). Other
  // records, a Crawl-delay or a Sitemap among them, end nothing.
  bool groupMine = false;
  bool groupAnyone = false;
  bool inRules = false;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    const std::optional<Line> line = ReadLine(text.substr(at, end - at));
    at = end + 1;
    if (!line || line->key == Key::Other) continue;
    if (line->key == Key::UserAgent) {
      if (inRules) {
        groupMine = false;
        groupAnyone = false;
        inRules = false;
      }
      if (NamesAnyone(line->value)) {
        groupAnyone = true;
        anyoneFound = true;
      } else if (ours(line->value)) {
        groupMine = true;
        mineFound = true;
      }
      continue;
    }
    if (line->key != Key::CrawlDelay) inRules = true;
    for (RobotsRules* rules : {groupMine ? &mine : nullptr, groupAnyone ? &anyone : nullptr}) {
      if (rules == nullptr) continue;
      if (line->key == Key::CrawlDelay) {
        char* parsed = nullptr;
        const std::string value(line->value);
        const double seconds = std::strtod(value.c_str(), &parsed);
        if (parsed != value.c_str() && seconds >= 0) rules->crawlDelay_ = seconds;
      } else if (!line->value.empty()) {
        // An empty Disallow allows everything; a pattern longer than any URL is none.
        std::string pattern = RobotsComparable(line->value, true);
        if (pattern.size() <= kMaxPatternBytes) {
          rules->rules_.push_back({line->key == Key::Allow, std::move(pattern)});
        }
      }
    }
  }
  if (mineFound) return mine;
  if (anyoneFound) return anyone;
  return {};
}

bool RobotsRules::Allows(std::string_view pathAndQuery) const {
  if (pathAndQuery.empty()) pathAndQuery = "/";
  if (pathAndQuery == "/robots.txt") return true;
  if (rules_.empty()) return true;
  const std::string path = RobotsComparable(pathAndQuery, false);
  const Rule* decided = nullptr;
  for (const Rule& rule : rules_) {
    if (!RobotsPatternMatches(rule.pattern, path)) continue;
    if (decided == nullptr || rule.pattern.size() > decided->pattern.size() ||
        (rule.pattern.size() == decided->pattern.size() && rule.allow && !decided->allow)) {
      decided = &rule;
    }
  }
  return decided == nullptr || decided->allow;
}

}  // namespace trawlix
