#include "crawler/html_scan.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <unordered_set>
#include <vector>

#include "crawler/css_scan.h"
#include "imaging/image_formats.h"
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

struct NamedReference {
  std::string_view name;  // with its ';', or without it for a legacy name
  uint32_t first;
  uint32_t second;  // 0: one code point
};
#include "crawler/named_references.inc"

constexpr size_t kLongestReferenceName = 32;

// What a numeric reference to 0x80-0x9F stands for (Windows-1252, as browsers read it).
constexpr std::array<uint16_t, 32> kC1Replacements = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsDigitOf(char c, bool hex) {
  return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

// Decodes the character reference at text[at] == '&' as HTML's tokenizer does inside an
// attribute value; returns how many characters it took (0: none, the '&' stays as written).
size_t DecodeReference(std::string_view text, size_t at, std::string& out) {
  const size_t n = text.size();
  size_t p = at + 1;
  if (p < n && text[p] == '#') {
    ++p;
    const bool hex = p < n && (text[p] == 'x' || text[p] == 'X');
    if (hex) ++p;
    const size_t digits = p;
    uint32_t code = 0;
    for (; p < n && IsDigitOf(text[p], hex); ++p) {
      const char c = text[p];
      const uint32_t digit =
          c <= '9' ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>((c | 0x20) - 'a' + 10);
      code = std::min<uint32_t>(code * (hex ? 16 : 10) + digit, 0x110000);
    }
    if (p == digits) return 0;  // "&#" and "&#x" without digits are text
    if (p < n && text[p] == ';') ++p;
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      code = 0xFFFD;
    } else if (code >= 0x80 && code <= 0x9F) {
      code = kC1Replacements[code - 0x80];
    }
    AppendUtf8(out, code);
    return p - at;
  }
  // The longest name of the table that the text starts with. Names are letters and digits,
  // then perhaps ';': no longer one can match.
  size_t run = 0;
  while (p + run < n && run < kLongestReferenceName && IsAsciiAlnum(text[p + run])) ++run;
  if (p + run < n && text[p + run] == ';') ++run;
  for (size_t length = std::min(kLongestReferenceName, run); length > 0; --length) {
    const std::string_view candidate = text.substr(p, length);
    const auto found = std::lower_bound(kNamedReferences.begin(), kNamedReferences.end(), candidate,
                                        [](const NamedReference& reference, std::string_view name) {
                                          return reference.name < name;
                                        });
    if (found == kNamedReferences.end() || found->name != candidate) continue;
    if (!candidate.ends_with(';')) {
      // In an attribute, a legacy name followed by '=' or a letter or digit is text.
      const char next = p + length < n ? text[p + length] : '\0';
      if (next == '=' || IsAsciiAlnum(next)) return 0;
    }
    AppendUtf8(out, found->first);
    if (found->second != 0) AppendUtf8(out, found->second);
    return 1 + length;
  }
  return 0;
}

std::string FoldedCopy(std::string_view text) { return FoldedAscii(text); }

// Finds "</name" followed by a blank, '/' or '>' from `from`, without regard to case; the
// text's end when there is none.
size_t FindEndTag(std::string_view body, size_t from, std::string_view name) {
  for (size_t at = body.find("</", from); at != std::string_view::npos;
       at = body.find("</", at + 2)) {
    const size_t after = at + 2 + name.size();
    if (after < body.size() && EqualsFoldedAscii(body.substr(at + 2, name.size()), name) &&
        (IsHtmlBlank(body[after]) || body[after] == '/' || body[after] == '>')) {
      return at;
    }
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
  // Past a few attributes their names are looked up in a set: a tag of a hundred thousand
  // attributes costs time linear in its length.
  constexpr size_t kListedNames = 16;
  std::unordered_set<std::string> names;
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
    // When an attribute appears twice on a tag, the first wins.
    bool repeated = false;
    if (attributes.size() < kListedNames) {
      for (const Attribute& earlier : attributes) {
        repeated = repeated || (earlier.name.size() == attribute.name.size() &&
                                EqualsFoldedAscii(earlier.name, attribute.name));
      }
    } else {
      if (names.empty()) {
        for (const Attribute& earlier : attributes) names.insert(FoldedAscii(earlier.name));
      }
      repeated = !names.insert(FoldedAscii(attribute.name)).second;
    }
    if (!repeated) attributes.push_back(attribute);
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

}  // namespace
std::string DecodeAttributeValue(std::string_view raw);
namespace {

// Text as people read it: references decoded, runs of blanks one space, none at the ends.
std::string TextOf(std::string_view raw) {
  const std::string decoded = DecodeAttributeValue(raw);
  std::string text;
  bool blank = false;
  for (const char c : decoded) {
    if (IsHtmlBlank(c)) {
      blank = !text.empty();
      continue;
    }
    if (blank) text.push_back(' ');
    blank = false;
    text.push_back(c);
  }
  return text;
}

bool IsLazyBackground(std::string_view name) {
  return EqualsFoldedAscii(name, "data-bg") || EqualsFoldedAscii(name, "data-background-image");
}

// Whether a whole attribute value is one URL that ends in an image type's extension.
bool LooksLikeImageUrl(std::string_view raw) {
  raw = TrimBlanks(raw);
  if (raw.size() < 5 || raw.size() > kMaxValueBytes) return false;
  size_t pathEnd = raw.size();
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == ',') return false;
    if ((c == '?' || c == '#') && pathEnd == raw.size()) pathEnd = i;
  }
  const std::string_view path = raw.substr(0, pathEnd);
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return false;
  }
  const std::string_view extension = path.substr(dot + 1);
  return extension.size() >= 2 && extension.size() <= 4 && FormatByExtension(extension) != nullptr;
}

// Whether a value names an image by its URL alone: its path ends in an image type's extension,
// or its query has a url, src or image parameter whose value does (an image proxy's
// "/thumb?src=a.jpg").
bool NamesImageByUrl(std::string_view raw) {
  if (LooksLikeImageUrl(raw)) return true;
  raw = TrimBlanks(raw);
  const size_t question = raw.find('?');
  if (question == std::string_view::npos) return false;
  std::string_view query = raw.substr(question + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = pair.substr(0, equals);
    if (!EqualsFoldedAscii(key, "url") && !EqualsFoldedAscii(key, "src") &&
        !EqualsFoldedAscii(key, "image")) {
      continue;
    }
    if (LooksLikeImageUrl(PercentDecode(pair.substr(equals + 1)))) return true;
  }
  return false;
}

bool IsSrcset(std::string_view name) {
  for (const std::string_view set : {"srcset", "data-srcset", "data-lazy-srcset", "data-bgset"}) {
    if (EqualsFoldedAscii(name, set)) return true;
  }
  return false;
}

class Scanner {
 public:
  Scanner(std::string_view body, const std::function<void(const FoundValue&)>& found,
          const std::function<bool()>& progress)
      : body_(body), found_(found), progress_(progress) {}
  // A scanner of a text of its own (a srcdoc).
  Scanner(std::string&& body, const std::function<void(const FoundValue&)>& found,
          const std::function<bool()>& progress)
      : found_(found), progress_(progress), ownBody_(std::move(body)) {
    body_ = ownBody_;
  }
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // The whole text, tag by tag.
  void Run() {
    size_t p = 0;
    while (p < body_.size()) {
      const size_t at = body_.find('<', p);
      if (at == std::string_view::npos || !GoingOn(at)) break;
      p = Tag(at);
      if (p <= at) p = at + 1;
    }
  }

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
    if (body_.substr(at, 4) == "<!--") return CommentEnd(at + 4);
    size_t p = at + 1;
    if (p < n && (body_[p] == '/' || body_[p] == '!' || body_[p] == '?')) {
      if (body_[p] == '/' && (StartsFoldedAt(p + 1, "video") || StartsFoldedAt(p + 1, "audio"))) {
        inMedia_ = false;
      }
      const size_t close = body_.find('>', p);
      const size_t next = body_.find('<', p);
      return std::min(close == std::string_view::npos ? n : close + 1,
                      next == std::string_view::npos ? n : next);
    }
    while (p < n && IsTagChar(body_[p])) ++p;
    if (p == at + 1) return at + 1;  // a '<' in text
    const std::string tag = FoldedCopy(body_.substr(at + 1, p - at - 1));
    attributes_.clear();
    altRead_ = false;
    p = ReadAttributes(body_, p, attributes_, [this](size_t at) { return GoingOn(at); });
    Report(tag);
    if (tag == "script") return SkipTo(p, "script");
    if (tag == "title" && !titleSeen_) {
      // The page's title: said once, for the record of its images.
      titleSeen_ = true;
      const size_t end = FindEndTag(body_, p, "title");
      FoundValue title;
      title.isTitle = true;
      title.srcdoc = srcdocDepth_;
      title.value = TextOf(body_.substr(p, std::min(end - p, kMaxValueBytes)));
      title.tag = "title";
      if (!title.value.empty()) found_(title);
      return end;
    }
    if (tag == "style") {
      const size_t end = FindEndTag(body_, p, "style");
      ReportCss(body_.substr(p, end - p), "style", "style");
      return end;
    }
    return p;
  }

 private:
  size_t SkipTo(size_t from, std::string_view name) { return FindEndTag(body_, from, name); }

  bool StartsFoldedAt(size_t at, std::string_view word) const {
    return at + word.size() <= body_.size() &&
           EqualsFoldedAscii(body_.substr(at, word.size()), word);
  }

  // Where a comment whose text starts at `from` ends, as HTML says: "<!-->" and "<!--->" are
  // empty comments, and "-->" or "--!>" ends one.
  size_t CommentEnd(size_t from) const {
    const std::string_view rest = body_.substr(from);
    if (rest.starts_with('>')) return from + 1;
    if (rest.starts_with("->")) return from + 2;
    for (size_t dashes = rest.find("--"); dashes != std::string_view::npos;
         dashes = rest.find("--", dashes + 1)) {
      if (rest.substr(dashes + 2, 1) == ">") return from + dashes + 3;
      if (rest.substr(dashes + 2, 2) == "!>") return from + dashes + 4;
    }
    return body_.size();
  }

  void Emit(const std::string& tag, const Attribute& attribute, std::string value,
            bool imageContext, bool isBase = false, bool isStylesheet = false) {
    FoundValue found;
    found.isFrame = (tag == "iframe" || tag == "frame") && EqualsFoldedAscii(attribute.name, "src");
    found.srcdoc = srcdocDepth_;
    if (tag == "img") {
      // Read once a tag, however many of its attributes name an image.
      if (!altRead_) {
        altRead_ = true;
        const Attribute* alt = Find(attributes_, "alt");
        alt_ = alt != nullptr ? TextOf(alt->raw) : std::string();
      }
      found.alt = alt_;
    }
    found.value = std::move(value);
    found.attribute = FoldedCopy(attribute.name);
    found.countArea = found.attribute == "href" ? static_cast<int32_t>(attribute.equals + 1) : 0;
    found.tag = tag;
    found.imageContext = imageContext;
    found.isBase = isBase;
    found.isStylesheet = isStylesheet;
    found_(found);
  }

  // "5; url=next.html", as HTML reads a refresh: the delay, then the URL (quoted or not).
  void ReportRefresh(std::string_view content) {
    content = TrimBlanks(content);
    size_t at = 0;
    while (at < content.size() &&
           ((content[at] >= '0' && content[at] <= '9') || content[at] == '.')) {
      ++at;
    }
    if (at == 0) return;
    FoundValue refresh;
    refresh.isRefresh = true;
    refresh.refreshSeconds = std::strtod(std::string(content.substr(0, at)).c_str(), nullptr);
    std::string_view rest = TrimBlanks(content.substr(at));
    if (!rest.empty() && (rest[0] == ';' || rest[0] == ',')) rest = TrimBlanks(rest.substr(1));
    if (rest.size() >= 3 && EqualsFoldedAscii(rest.substr(0, 3), "url")) {
      rest = TrimBlanks(rest.substr(3));
      if (!rest.empty() && rest[0] == '=') rest = TrimBlanks(rest.substr(1));
    }
    if (!rest.empty() && (rest[0] == '"' || rest[0] == '\'')) {
      const char quote = rest[0];
      rest.remove_prefix(1);
      rest = rest.substr(0, rest.find(quote));
    }
    if (rest.empty()) return;  // a refresh of the page itself
    refresh.value = std::string(TrimBlanks(rest));
    refresh.tag = "meta";
    refresh.attribute = "content";
    refresh.srcdoc = srcdocDepth_;
    found_(refresh);
  }

  void ReportCss(std::string_view css, const std::string& tag, std::string_view attribute) {
    ScanCss(css, [&](const CssReference& reference) {
      FoundValue found;
      found.value = reference.url;
      found.attribute = reference.isImport ? "import" : std::string(attribute);
      found.tag = tag;
      found.imageContext = !reference.isImport;
      found.isStylesheet = reference.isImport;
      found.srcdoc = srcdocDepth_;
      found_(found);
    });
  }

  void Report(const std::string& tag) {
    if (tag == "video" || tag == "audio") inMedia_ = true;
    // A video's or audio's sources and tracks are media: no pages, no images.
    const bool media = (tag == "source" && inMedia_) || tag == "track";
    const bool imageElement = (tag == "img" || tag == "source") && !media;
    const Attribute* rel = Find(attributes_, "rel");
    const bool imageLink =
        tag == "link" && rel != nullptr && ContainsFoldedAscii(rel->raw, "image_src");
    const Attribute* as = tag == "link" ? Find(attributes_, "as") : nullptr;
    // A font a page preloads is no image, nor a link to follow.
    if (as != nullptr && EqualsFoldedAscii(TrimBlanks(as->raw), "font")) return;
    const Attribute* type = tag == "input" ? Find(attributes_, "type") : nullptr;
    const bool imageInput = type != nullptr && EqualsFoldedAscii(TrimBlanks(type->raw), "image");
    // Where the lazy loaders' attributes name what is shown: an image always, never a script,
    // a frame, a media source, a link or an anchor; elsewhere only a value that names an
    // image by its URL.
    const bool showsImage = imageElement || tag == "image" || imageInput;
    const bool neverLazy = media || tag == "script" || tag == "iframe" || tag == "frame" ||
                           tag == "link" || tag == "a" || tag == "video" || tag == "audio";
    const auto lazyTaken = [&](std::string_view value) {
      return !neverLazy && (showsImage || NamesImageByUrl(value));
    };
    const bool stylesheet =
        tag == "link" && rel != nullptr && ContainsFoldedAscii(rel->raw, "stylesheet");
    for (const Attribute& attribute : attributes_) {
      if (!attribute.hasValue) continue;
      const std::string_view name = attribute.name;
      if (EqualsFoldedAscii(name, "href") ||
          (tag == "image" && EqualsFoldedAscii(name, "xlink:href"))) {
        // An SVG <image> names a picture.
        Emit(tag, attribute, CleanAttributeValue(attribute.raw), imageLink || tag == "image",
             tag == "base", stylesheet);
      } else if (EqualsFoldedAscii(name, "src") ||
                 (tag == "object" && EqualsFoldedAscii(name, "data"))) {
        if (media) continue;
        std::string value = CleanAttributeValue(attribute.raw);
        // A placeholder written into the page is no link.
        if (FoldedCopy(std::string_view(value).substr(0, 5)) == "data:") continue;
        Emit(tag, attribute, std::move(value),
             imageElement || imageInput || tag == "embed" || tag == "object");
      } else if (IsSrcset(name)) {
        // srcset itself counts where HTML reads it; the lazy-loading copies where they name
        // an image.
        const bool real = EqualsFoldedAscii(name, "srcset");
        if (real && !imageElement) continue;
        std::string best = BestSrcsetCandidate(DecodeAttributeValue(attribute.raw));
        if (!best.empty() && (real || lazyTaken(best))) Emit(tag, attribute, std::move(best), true);
      } else if ((EqualsFoldedAscii(name, "poster") || EqualsFoldedAscii(name, "data-poster")) &&
                 tag == "video") {
        std::string value = CleanAttributeValue(attribute.raw);
        if (!value.empty() && FoldedCopy(std::string_view(value).substr(0, 5)) != "data:") {
          Emit(tag, attribute, std::move(value), true);
        }
      } else if (IsLazySource(name)) {
        std::string value = CleanAttributeValue(attribute.raw);
        if (!value.empty() && FoldedCopy(std::string_view(value).substr(0, 5)) != "data:" &&
            lazyTaken(value)) {
          Emit(tag, attribute, std::move(value), true);
        }
      } else if (EqualsFoldedAscii(name, "data-background-image-set")) {
        // lozad's lazy image-set(): its options as CSS reads them.
        if (!neverLazy) {
          ReportCss("background-image: image-set(" + CleanAttributeValue(attribute.raw) + ")", tag,
                    FoldedCopy(name));
        }
      } else if (EqualsFoldedAscii(name, "content") && tag == "meta" &&
                 Find(attributes_, "http-equiv") != nullptr &&
                 EqualsFoldedAscii(TrimBlanks(Find(attributes_, "http-equiv")->raw), "refresh")) {
        ReportRefresh(CleanAttributeValue(attribute.raw));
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
      } else if (tag == "iframe" && EqualsFoldedAscii(name, "srcdoc")) {
        // A frame written into its page is read in place, as part of the page.
        if (srcdocDepth_ < kMaxSrcdocDepth) {
          ++srcdocDepth_;
          FoundValue start;
          start.isSrcdocStart = true;
          start.srcdoc = srcdocDepth_;
          found_(start);
          Scanner inner(DecodeAttributeValue(attribute.raw), found_, progress_);
          inner.srcdocDepth_ = srcdocDepth_;
          inner.Run();
          --srcdocDepth_;
        }
      } else if (IsLazyBackground(name)) {
        // Lazy backgrounds hold a URL, or CSS url() values.
        const std::string value = CleanAttributeValue(attribute.raw);
        if (neverLazy) continue;
        if (ContainsFoldedAscii(value, "url(")) {
          ReportCss(value, tag, FoldedCopy(name));
        } else if (!value.empty() && FoldedCopy(std::string_view(value).substr(0, 5)) != "data:" &&
                   lazyTaken(value)) {
          Emit(tag, attribute, value, true);
        }
      } else if (!EqualsFoldedAscii(name, "alt") && !EqualsFoldedAscii(name, "title") &&
                 LooksLikeImageUrl(attribute.raw)) {
        // Galleries keep their full-size pictures in attributes of their own
        // (data-zoom-image, data-full, a custom element's image="...").
        Emit(tag, attribute, CleanAttributeValue(attribute.raw), true);
      }
    }
  }

  std::string_view body_;
  const std::function<void(const FoundValue&)>& found_;
  const std::function<bool()>& progress_;
  std::vector<Attribute> attributes_;
  size_t lastProgress_ = 0;
  bool stopped_ = false;
  bool inMedia_ = false;  // inside a <video> or <audio>
  bool titleSeen_ = false;
  bool altRead_ = false;  // alt_ holds the alt text of the tag being reported
  std::string alt_;
  // srcdoc frames within srcdoc frames are read this deep.
  static constexpr int kMaxSrcdocDepth = 4;
  int srcdocDepth_ = 0;
  std::string ownBody_;  // a srcdoc's decoded text, which body_ views
};

}  // namespace

// Whether text holds a character reference or a NUL to decode (a plain loop: find_first_of
// with a set calls memchr a character).
bool NeedsDecoding(std::string_view text) {
  for (const char c : text) {
    if (c == '&' || c == '\0') return true;
  }
  return false;
}

bool HasTabOrLineBreak(std::string_view text) {
  for (const char c : text) {
    if (c == '\t' || c == '\n' || c == '\r') return true;
  }
  return false;
}

std::string DecodeAttributeValue(std::string_view raw) {
  if (!NeedsDecoding(raw)) return std::string(raw);
  std::string decoded;
  decoded.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '&') {
      if (const size_t taken = DecodeReference(raw, i, decoded); taken > 0) {
        i += taken - 1;
        continue;
      }
    }
    if (c == '\0') {
      decoded.append("\xEF\xBF\xBD");  // U+FFFD
      continue;
    }
    decoded.push_back(c);
  }
  return decoded;
}

std::string CleanAttributeValue(std::string_view raw) {
  // References first: a line feed written as &#10; goes like one written as it is. Most
  // values have none, and are taken as they stand.
  std::string decoded;
  std::string_view text = raw;
  if (NeedsDecoding(raw)) {
    decoded = DecodeAttributeValue(raw);
    text = decoded;
  }
  while (!text.empty() && static_cast<uint8_t>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<uint8_t>(text.back()) <= 0x20) text.remove_suffix(1);
  if (!HasTabOrLineBreak(text)) return std::string(text);
  std::string clean;
  clean.reserve(text.size());
  for (const char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') clean.push_back(c);
  }
  return clean;
}

namespace {

bool IsAsciiWhitespace(char c) { return IsHtmlBlank(c); }

// A valid non-negative integer of HTML, above zero.
std::optional<double> PositiveInteger(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const double value = std::strtod(std::string(text).c_str(), nullptr);
  if (value <= 0) return std::nullopt;
  return value;
}

// A valid floating-point number of HTML: -?(digits | digits?.digits)([eE][+-]?digits)?
std::optional<double> FloatingPoint(std::string_view text) {
  size_t p = 0;
  const auto digits = [&] {
    const size_t start = p;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
    return p > start;
  };
  if (p < text.size() && text[p] == '-') ++p;
  const bool whole = digits();
  bool fraction = false;
  if (p < text.size() && text[p] == '.') {
    ++p;
    fraction = digits();
    if (!fraction) return std::nullopt;
  }
  if (!whole && !fraction) return std::nullopt;
  if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
    ++p;
    if (p < text.size() && (text[p] == '-' || text[p] == '+')) ++p;
    if (!digits()) return std::nullopt;
  }
  if (p != text.size()) return std::nullopt;
  return std::strtod(std::string(text).c_str(), nullptr);
}

struct SrcsetCandidate {
  std::string_view url;
  std::optional<double> width;
  std::optional<double> density;
};

// HTML's "parse descriptors": nothing for a set that is not valid.
std::optional<SrcsetCandidate> WithDescriptors(std::string_view url,
                                               const std::vector<std::string_view>& descriptors) {
  SrcsetCandidate candidate{url, std::nullopt, std::nullopt};
  std::optional<double> height;
  for (const std::string_view descriptor : descriptors) {
    const char unit = descriptor.back();
    const std::string_view value = descriptor.substr(0, descriptor.size() - 1);
    if (unit == 'w') {
      if (candidate.width || candidate.density) return std::nullopt;
      candidate.width = PositiveInteger(value);
      if (!candidate.width) return std::nullopt;
    } else if (unit == 'x') {
      if (candidate.width || candidate.density || height) return std::nullopt;
      candidate.density = FloatingPoint(value);
      if (!candidate.density || *candidate.density < 0) return std::nullopt;
    } else if (unit == 'h') {
      if (height || candidate.density) return std::nullopt;
      height = PositiveInteger(value);
      if (!height) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (height && !candidate.width) return std::nullopt;
  return candidate;
}

// HTML's "parse a srcset attribute": the valid candidates, in order.
std::vector<SrcsetCandidate> ParseSrcset(std::string_view input) {
  std::vector<SrcsetCandidate> candidates;
  size_t p = 0;
  const size_t n = input.size();
  std::vector<std::string_view> descriptors;
  while (true) {
    while (p < n && (IsAsciiWhitespace(input[p]) || input[p] == ',')) ++p;
    if (p >= n) return candidates;
    const size_t urlStart = p;
    while (p < n && !IsAsciiWhitespace(input[p])) ++p;
    std::string_view url = input.substr(urlStart, p - urlStart);
    descriptors.clear();
    if (url.ends_with(',')) {
      while (url.ends_with(',')) url.remove_suffix(1);
    } else {
      // Tokenise the descriptors: blanks separate them, a comma ends them, and blanks and
      // commas inside parentheses belong to one.
      while (p < n && IsAsciiWhitespace(input[p])) ++p;
      size_t current = p;
      bool inParens = false;
      while (true) {
        const char c = p < n ? input[p] : '\0';
        if (p >= n) {
          if (p > current) descriptors.push_back(input.substr(current, p - current));
          break;
        }
        if (inParens) {
          if (c == ')') inParens = false;
          ++p;
          continue;
        }
        if (IsAsciiWhitespace(c)) {
          if (p > current) descriptors.push_back(input.substr(current, p - current));
          while (p < n && IsAsciiWhitespace(input[p])) ++p;
          current = p;
          continue;
        }
        if (c == ',') {
          if (p > current) descriptors.push_back(input.substr(current, p - current));
          ++p;
          break;
        }
        if (c == '(') inParens = true;
        ++p;
      }
    }
    if (url.empty()) continue;
    if (auto candidate = WithDescriptors(url, descriptors)) candidates.push_back(*candidate);
  }
}

}  // namespace

std::string BestSrcsetCandidate(std::string_view srcset) {
  const SrcsetCandidate* widest = nullptr;
  const SrcsetCandidate* densest = nullptr;
  const std::vector<SrcsetCandidate> candidates = ParseSrcset(srcset);
  for (const SrcsetCandidate& candidate : candidates) {
    if (candidate.width) {
      if (widest == nullptr || *candidate.width > *widest->width) widest = &candidate;
    } else {
      // A candidate without a descriptor stands for 1x.
      const double density = candidate.density.value_or(1.0);
      if (densest == nullptr || density > densest->density.value_or(1.0)) densest = &candidate;
    }
  }
  if (widest != nullptr) return std::string(widest->url);
  if (densest != nullptr) return std::string(densest->url);
  return {};
}

void ScanLinkValues(std::string_view body, const std::function<void(const FoundValue&)>& found,
                    const std::function<bool()>& progress) {
  Scanner scanner(body, found, progress);
  scanner.Run();
}

}  // namespace trawlix
