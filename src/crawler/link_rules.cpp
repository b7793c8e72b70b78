#include "crawler/link_rules.h"

#include <array>
#include <vector>

#include "jobs/job_options.h"
#include "platform/text.h"
#include "transport/url_resolve.h"

namespace trawlix {
namespace {

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Positions below are 1-based, as the scan is described: At(body, p) is character p.
char At(std::string_view body, size_t position) { return body[position - 1]; }

// Whether the letters just before position i spell name, each in either case.
bool NameBefore(std::string_view body, size_t i, std::string_view name) {
  for (size_t k = 0; k < name.size(); ++k) {
    const auto c = static_cast<uint8_t>(At(body, i - name.size() + k));
    if (FoldAscii(c) != static_cast<uint8_t>(name[k])) return false;
  }
  return true;
}

// The element name that follows the '<' at position start (1-based; 0: none).
std::string_view TagNameAt(std::string_view body, size_t start) {
  if (start == 0) return {};
  size_t end = start;  // 0-based index of the name's first character
  while (end < body.size() && IsWordChar(static_cast<uint8_t>(body[end])) && end - start < 16) {
    ++end;
  }
  return body.substr(start, end - start);
}

// Reads the value after the '=' at position i; end receives the position of the
// character that ended it. The page's last character never ends a value.
bool ReadValue(std::string_view body, size_t i, std::string_view& value, size_t& end) {
  const size_t n = body.size();
  const bool quoted = IsQuote(At(body, i + 1));
  for (size_t j = i + 1; j + 1 <= n; ++j) {
    const char c = At(body, j);
    if ((c == ' ' && !quoted) || c == '>') {
      value = body.substr(i, j - 1 - i);  // positions i + 1 to j - 1
      end = j;
      return true;
    }
    if (IsQuote(c) && j != i + 1) {
      value = body.substr(i + 1, j - 2 - i);  // positions i + 2 to j - 1
      end = j;
      return true;
    }
  }
  return false;
}

}  // namespace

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

ResolvedLink ResolveLink(const TCrackUrl& page, std::string_view value) {
  ResolvedLink link;
  const std::string folded = FoldedAscii(value);
  if (folded.find("mailto:") != std::string::npos) {
    link.kind = "mail";
    link.url = value.size() > 7 ? std::string(value.substr(7)) : "";
    return link;
  }
  if (folded.find("file:") != std::string::npos) {
    link.kind = "file";
    link.url = value.size() > 7 ? std::string(value.substr(7)) : "";
    return link;
  }
  if (folded.find("javascript") != std::string::npos) return link;
  if (folded.starts_with("http://") || folded.starts_with("https://")) {
    link.url = value;
  } else {
    // The page's own scheme, host and port are the base of a relative link.
    std::string base = page.Scheme.empty() ? "http" : page.Scheme;
    base += "://" + page.HostName;
    const bool defaultPort = (page.SchemeKind == TInternetScheme::Http && page.Port == 80) ||
                             (page.SchemeKind == TInternetScheme::Https && page.Port == 443) ||
                             page.Port == 0;
    if (!defaultPort) base += ":" + std::to_string(page.Port);
    base += page.PathDir;
    if (!base.ends_with('/')) base.push_back('/');
    link.url = ResolveUrl(base, value).value_or("");
  }
  if (const size_t hash = link.url.find('#'); hash != std::string::npos && hash > 0) {
    link.url.resize(hash);
  }
  return link;
}

void ScanLinkValues(std::string_view body, const std::function<void(const FoundValue&)>& found,
                    const std::function<bool()>& progress) {
  const size_t n = body.size();
  size_t resume = 0;  // where the current sweep began
  size_t sinceProgress = 0;
  size_t tagStart = 0;  // position of the last '<' outside a value; 0 before the first
  // Every position but the page's last one is examined.
  for (size_t i = 1; i + 1 <= n;) {
    if (progress && ++sinceProgress == 4096) {
      sinceProgress = 0;
      if (!progress()) return;
    }
    if (At(body, i) == '<') tagStart = i;
    if (At(body, i) == '=') {
      std::string_view value;
      size_t end = 0;
      bool read = false;
      int32_t countArea = 0;
      std::string_view attribute = "href";
      if (i - resume >= 5 && NameBefore(body, i, "href")) {
        read = ReadValue(body, i, value, end);
        countArea = static_cast<int32_t>(i);
      }
      if (!read && i - resume >= 4 && NameBefore(body, i, "src")) {
        read = ReadValue(body, i, value, end);
        countArea = 0;
        attribute = "src";
      }
      if (read) {
        found({value, countArea, attribute, TagNameAt(body, tagStart)});
        // The next sweep starts just after the character that ended the value.
        resume = end + 1;
        i = resume;
        continue;
      }
    }
    ++i;
  }
}

bool TypeWanted(std::string_view extension, std::string_view filetypes) {
  const std::string_view type = ImageTypeName(extension);
  // filetypes is the wanted names joined in the job's order: take it apart again.
  std::vector<std::string_view> names(ImageTypes().size());
  for (const ImageTypeOption& option : ImageTypes()) {
    names[static_cast<size_t>(option.joinedAt)] = option.name;
  }
  size_t at = 0;
  for (const std::string_view name : names) {
    if (filetypes.substr(at, name.size()) == name) {
      if (type == name) return true;
      at += name.size();
    }
  }
  return false;
}

}  // namespace trawlix
