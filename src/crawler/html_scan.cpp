#include "crawler/html_scan.h"

#include <array>
#include <cstdlib>
#include <vector>

#include "crawler/css_scan.h"
#include "platform/text.h"

namespace trawlix {
namespace {

constexpr bool IsHtmlBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

constexpr bool IsNameChar(char c) {
  return !IsHtmlBlank(c) && c != '=' && c != '>' && c != '<' && c != '/' && c != '"' && c != '\'';
}

constexpr bool IsTagChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == ':';
}

// The named references that turn up in URLs and alt texts.
struct NamedReference {
  std::string_view name;
  uint32_t code;
};
constexpr std::array<NamedReference, 9> kNamed = {{{"amp", '&'},
                                                   {"lt", '<'},
                                                   {"gt", '>'},
                                                   {"quot", '"'},
                                                   {"apos", '\''},
                                                   {"nbsp", 0xA0},
                                                   {"sol", '/'},
                                                   {"colon", ':'},
                                                   {"equals", '='}}};

// Decodes the reference at text[at] == '&'; returns how many characters it took (0: none).
size_t DecodeReference(std::string_view text, size_t at, std::string& out) {
  const size_t semicolon = text.find(';', at + 1);
  if (semicolon == std::string_view::npos || semicolon - at > 12) return 0;
  const std::string_view body = text.substr(at + 1, semicolon - at - 1);
  if (body.size() >= 2 && body[0] == '#') {
    const bool hex = body[1] == 'x' || body[1] == 'X';
    const std::string digits(body.substr(hex ? 2 : 1));
    if (digits.empty()) return 0;
    char* end = nullptr;
    const unsigned long code = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
    if (end == nullptr || *end != '\0') return 0;
    AppendUtf8(out, static_cast<uint32_t>(std::min<unsigned long>(code, 0x110000)));
    return semicolon - at + 1;
  }
  for (const NamedReference& named : kNamed) {
    if (body == named.name) {
      AppendUtf8(out, named.code);
      return semicolon - at + 1;
    }
  }
  return 0;
}

std::string FoldedCopy(std::string_view text) { return FoldedAscii(text); }

// Finds "</name" from `from` without regard to case; the text's end when there is none.
size_t FindEndTag(std::string_view body, size_t from, std::string_view name) {
  for (size_t at = body.find("</", from); at != std::string_view::npos;
       at = body.find("</", at + 2)) {
    if (EqualsFoldedAscii(body.substr(at + 2, name.size()), name)) return at;
  }
  return body.size();
}

struct Attribute {
  std::string_view name;  // as written
  std::string_view raw;   // the value as written
  size_t equals = 0;      // 0-based position of its '='
  bool hasValue = false;
};

// Reads the attributes of a tag from `p` (just after its name) to its '>' (or where the
// tag breaks off); returns where scanning goes on. going_on is asked every few thousand
// characters; false ends the reading there.
size_t ReadAttributes(std::string_view body, size_t p, std::vector<Attribute>& attributes,
                      const std::function<bool(size_t)>& goingOn) {
  const size_t n = body.size();
  while (p < n) {
    if (!goingOn(p)) return n;
    while (p < n && (IsHtmlBlank(body[p]) || body[p] == '/')) ++p;
    if (p >= n) break;
    if (body[p] == '>') return p + 1;
    if (body[p] == '<') return p;  // the tag never ended: a new one starts here
    Attribute attribute;
    const size_t nameStart = p;
    while (p < n && IsNameChar(body[p])) ++p;
    if (p == nameStart) {
      ++p;  // a stray quote
      continue;
    }
    attribute.name = body.substr(nameStart, p - nameStart);
    size_t q = p;
    while (q < n && IsHtmlBlank(body[q])) ++q;
    if (q < n && body[q] == '=') {
      attribute.equals = q;
      attribute.hasValue = true;
      p = q + 1;
      while (p < n && IsHtmlBlank(body[p])) ++p;
      if (p < n && (body[p] == '"' || body[p] == '\'')) {
        const char quote = body[p];
        const size_t limit = std::min(n, p + 1 + kMaxValueBytes);
        const size_t close = body.substr(0, limit).find(quote, p + 1);
        if (close != std::string_view::npos) {
          attribute.raw = body.substr(p + 1, close - p - 1);
          p = close + 1;
        } else {
          // Never closed: the value ends where the next tag starts, or at the cap.
          const size_t next = body.substr(0, limit).find('<', p + 1);
          const size_t end = next == std::string_view::npos ? limit : next;
          attribute.raw = body.substr(p + 1, end - p - 1);
          p = end;
        }
      } else {
        const size_t start = p;
        while (p < n && !IsHtmlBlank(body[p]) && body[p] != '>' && p - start < kMaxValueBytes) ++p;
        attribute.raw = body.substr(start, p - start);
      }
    }
    attributes.push_back(attribute);
  }
  return n;
}

const Attribute* Find(const std::vector<Attribute>& attributes, std::string_view name) {
  for (const Attribute& attribute : attributes) {
    if (EqualsFoldedAscii(attribute.name, name)) return &attribute;
  }
  return nullptr;
}

bool IsLazySource(std::string_view name) {
  for (const std::string_view lazy : {"data-src", "data-original", "data-lazy-src"}) {
    if (EqualsFoldedAscii(name, lazy)) return true;
  }
  return false;
}

bool IsSrcset(std::string_view name) {
  for (const std::string_view set : {"srcset", "data-srcset", "data-lazy-srcset"}) {
    if (EqualsFoldedAscii(name, set)) return true;
  }
  return false;
}

class Scanner {
 public:
  Scanner(std::string_view body, const std::function<void(const FoundValue&)>& found,
          const std::function<bool()>& progress)
      : body_(body), found_(found), progress_(progress) {}

  // Lets other work run every few thousand characters; false: the scan is to end.
  bool GoingOn(size_t position) {
    if (stopped_) return false;
    if (progress_ && position - lastProgress_ >= 4096) {
      lastProgress_ = position;
      stopped_ = !progress_();
    }
    return !stopped_;
  }

  // The tag at `at` (body[at] == '<'); returns where scanning goes on.
  size_t Tag(size_t at) {
    const size_t n = body_.size();
    if (body_.substr(at, 4) == "<!--") {
      const size_t close = body_.find("-->", at + 4);
      return close == std::string_view::npos ? n : close + 3;
    }
    size_t p = at + 1;
    if (p < n && (body_[p] == '/' || body_[p] == '!' || body_[p] == '?')) {
      const size_t close = body_.find('>', p);
      const size_t next = body_.find('<', p);
      return std::min(close == std::string_view::npos ? n : close + 1,
                      next == std::string_view::npos ? n : next);
    }
    while (p < n && IsTagChar(body_[p])) ++p;
    if (p == at + 1) return at + 1;  // a '<' in text
    const std::string tag = FoldedCopy(body_.substr(at + 1, p - at - 1));
    attributes_.clear();
    p = ReadAttributes(body_, p, attributes_, [this](size_t at) { return GoingOn(at); });
    Report(tag);
    if (tag == "script") return SkipTo(p, "script");
    if (tag == "style") {
      const size_t end = FindEndTag(body_, p, "style");
      ReportCss(body_.substr(p, end - p), "style", "style");
      return end;
    }
    return p;
  }

 private:
  size_t SkipTo(size_t from, std::string_view name) { return FindEndTag(body_, from, name); }

  void Emit(const std::string& tag, const Attribute& attribute, std::string value,
            bool imageContext, bool isBase = false, bool isStylesheet = false) {
    FoundValue found;
    found.value = std::move(value);
    found.attribute = FoldedCopy(attribute.name);
    found.countArea = found.attribute == "href" ? static_cast<int32_t>(attribute.equals + 1) : 0;
    found.tag = tag;
    found.imageContext = imageContext;
    found.isBase = isBase;
    found.isStylesheet = isStylesheet;
    found_(found);
  }

  void ReportCss(std::string_view css, const std::string& tag, std::string_view attribute) {
    ScanCss(css, [&](const CssReference& reference) {
      FoundValue found;
      found.value = reference.url;
      found.attribute = reference.isImport ? "import" : std::string(attribute);
      found.tag = tag;
      found.imageContext = !reference.isImport;
      found.isStylesheet = reference.isImport;
      found_(found);
    });
  }

  void Report(const std::string& tag) {
    const bool imageElement = tag == "img" || tag == "source";
    const Attribute* rel = Find(attributes_, "rel");
    const bool imageLink =
        tag == "link" && rel != nullptr && ContainsFoldedAscii(rel->raw, "image_src");
    const bool stylesheet =
        tag == "link" && rel != nullptr && ContainsFoldedAscii(rel->raw, "stylesheet");
    for (const Attribute& attribute : attributes_) {
      if (!attribute.hasValue) continue;
      const std::string_view name = attribute.name;
      if (EqualsFoldedAscii(name, "href")) {
        Emit(tag, attribute, CleanAttributeValue(attribute.raw), imageLink, tag == "base",
             stylesheet);
      } else if (EqualsFoldedAscii(name, "src")) {
        std::string value = CleanAttributeValue(attribute.raw);
        // A placeholder written into the page is no link.
        if (FoldedCopy(std::string_view(value).substr(0, 5)) == "data:") continue;
        const bool imageInput =
            tag == "input" && Find(attributes_, "type") != nullptr &&
            EqualsFoldedAscii(TrimBlanks(Find(attributes_, "type")->raw), "image");
        Emit(tag, attribute, std::move(value), imageElement || imageInput);
      } else if (IsSrcset(name)) {
        std::string best = BestSrcsetCandidate(CleanAttributeValue(attribute.raw));
        if (!best.empty()) Emit(tag, attribute, std::move(best), true);
      } else if (IsLazySource(name) || (EqualsFoldedAscii(name, "poster") && tag == "video")) {
        std::string value = CleanAttributeValue(attribute.raw);
        if (!value.empty() && FoldedCopy(std::string_view(value).substr(0, 5)) != "data:") {
          Emit(tag, attribute, std::move(value), true);
        }
      } else if (EqualsFoldedAscii(name, "content") && tag == "meta") {
        const Attribute* property = Find(attributes_, "property");
        if (property == nullptr) property = Find(attributes_, "name");
        if (property == nullptr) continue;
        const std::string kind = FoldedCopy(TrimBlanks(property->raw));
        if (kind == "og:image" || kind == "og:image:url" || kind == "og:image:secure_url" ||
            kind == "twitter:image" || kind == "twitter:image:src") {
          Emit(tag, attribute, CleanAttributeValue(attribute.raw), true);
        }
      } else if (EqualsFoldedAscii(name, "style")) {
        ReportCss(CleanAttributeValue(attribute.raw), tag, "style");
      }
    }
  }

  std::string_view body_;
  const std::function<void(const FoundValue&)>& found_;
  const std::function<bool()>& progress_;
  std::vector<Attribute> attributes_;
  size_t lastProgress_ = 0;
  bool stopped_ = false;
};

}  // namespace

std::string CleanAttributeValue(std::string_view raw) {
  const std::string_view trimmed = TrimBlanks(raw);
  std::string clean;
  clean.reserve(trimmed.size());
  for (size_t i = 0; i < trimmed.size(); ++i) {
    const char c = trimmed[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '&') {
      if (const size_t taken = DecodeReference(trimmed, i, clean); taken > 0) {
        i += taken - 1;
        continue;
      }
    }
    clean.push_back(c);
  }
  return std::string(TrimBlanks(clean));
}

std::string BestSrcsetCandidate(std::string_view srcset) {
  std::string first;
  std::string widest;
  double widestWidth = -1;
  std::string densest;
  double densestDensity = -1;
  size_t p = 0;
  const size_t n = srcset.size();
  while (p < n) {
    while (p < n && (IsHtmlBlank(srcset[p]) || srcset[p] == ',')) ++p;
    const size_t start = p;
    while (p < n && !IsHtmlBlank(srcset[p])) ++p;
    std::string_view url = srcset.substr(start, p - start);
    bool descriptors = true;
    if (url.ends_with(',')) {
      while (url.ends_with(',')) url.remove_suffix(1);
      descriptors = false;
    }
    std::string_view descriptor;
    if (descriptors) {
      const size_t comma = srcset.find(',', p);
      descriptor = TrimBlanks(srcset.substr(p, (comma == std::string_view::npos ? n : comma) - p));
      p = comma == std::string_view::npos ? n : comma + 1;
    }
    if (url.empty()) continue;
    if (first.empty()) first = url;
    if (descriptor.size() >= 2) {
      const char unit = descriptor.back();
      const double number =
          std::atof(std::string(descriptor.substr(0, descriptor.size() - 1)).c_str());
      if ((unit == 'w' || unit == 'W') && number > widestWidth) {
        widestWidth = number;
        widest = url;
      } else if ((unit == 'x' || unit == 'X') && number > densestDensity) {
        densestDensity = number;
        densest = url;
      }
    }
  }
  if (!widest.empty()) return widest;
  if (!densest.empty()) return densest;
  return first;
}

void ScanLinkValues(std::string_view body, const std::function<void(const FoundValue&)>& found,
                    const std::function<bool()>& progress) {
  Scanner scanner(body, found, progress);
  size_t p = 0;
  while (p < body.size()) {
    const size_t at = body.find('<', p);
    if (at == std::string_view::npos || !scanner.GoingOn(at)) break;
    p = scanner.Tag(at);
    if (p <= at) p = at + 1;
  }
}

}  // namespace trawlix
