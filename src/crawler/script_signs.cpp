/*
 * Judges raw HTML in one forward pass, without building a tree, and stops at the first sign that
 * scripts fill the page. LooksScriptBuilt walks from one '<' to the next, ReadStartTag cuts out
 * each start tag, and AttributeValue, NamesImage and EmptyElement answer questions about it. The
 * tag's attributes are a view into the HTML, which must outlive them.
 */
#include "crawler/script_signs.h"

#include <cstring>
#include <optional>
#include <string>

#include "platform/text.h"

namespace trawlix {
namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == ':';
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// One start tag: its lower-case name and its attributes as written.
struct StartTag {
  std::string name;
  std::string_view attributes;
  size_t end = 0;  // just past its '>'
};

// The value of an attribute in a tag's attribute text; nothing when it is not there.
std::optional<std::string_view> AttributeValue(std::string_view text, std::string_view wanted) {
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (IsBlank(text[at]) || text[at] == '/')) ++at;
    const size_t nameStart = at;
    while (at < text.size() && !IsBlank(text[at]) && text[at] != '=' && text[at] != '/') ++at;
    const std::string_view name = text.substr(nameStart, at - nameStart);
    while (at < text.size() && IsBlank(text[at])) ++at;
    std::string_view value;
    if (at < text.size() && text[at] == '=') {
      ++at;
      while (at < text.size() && IsBlank(text[at])) ++at;
      if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
        const char quote = text[at++];
        const size_t close = text.find(quote, at);
        const size_t valueEnd = close == std::string_view::npos ? text.size() : close;
        value = text.substr(at, valueEnd - at);
        at = valueEnd + 1;
      } else {
        // An unquoted value runs to the next blank, slashes included, so src=/a/b.jpg is kept
        // whole.
        const size_t valueStart = at;
        while (at < text.size() && !IsBlank(text[at])) ++at;
        value = text.substr(valueStart, at - valueStart);
      }
    }
    if (!name.empty() && EqualsFoldedAscii(name, wanted)) return value;
    if (name.empty() && at < text.size()) ++at;
  }
  return std::nullopt;
}

// The start tag at html[at] ('<' then a letter); nothing for anything else.
std::optional<StartTag> ReadStartTag(std::string_view html, size_t at) {
  size_t cursor = at + 1;
  // Setting bit 0x20 folds ASCII capitals to lower case. End tags, doctypes and text such as "<3"
  // fail this test.
  if (cursor >= html.size() || !((html[cursor] | 0x20) >= 'a' && (html[cursor] | 0x20) <= 'z')) {
    return std::nullopt;
  }
  StartTag tag;
  while (cursor < html.size() && IsNameChar(html[cursor])) {
    tag.name.push_back(static_cast<char>(
        html[cursor] >= 'A' && html[cursor] <= 'Z' ? html[cursor] | 0x20 : html[cursor]));
    ++cursor;
  }
  const size_t attributesStart = cursor;
  char quote = 0;
  // A '>' inside quotes does not end the tag: in <img alt="a > b" src="c.jpg"> the src is still
  // read. A quote that never closes takes the rest of the document into the tag.
  while (cursor < html.size() && (quote != 0 || html[cursor] != '>')) {
    if (quote != 0) {
      if (html[cursor] == quote) quote = 0;
    } else if (html[cursor] == '"' || html[cursor] == '\'') {
      quote = html[cursor];
    }
    ++cursor;
  }
  tag.attributes = html.substr(attributesStart, cursor - attributesStart);
  tag.end = cursor < html.size() ? cursor + 1 : html.size();
  return tag;
}

// Nothing but blanks between a start tag and its end tag.
bool EmptyElement(std::string_view html, const StartTag& tag) {
  size_t at = tag.end;
  while (at < html.size() && IsBlank(html[at])) ++at;
  const std::string close = "</" + tag.name;
  // The size test comes first because the end tag may be cut off at the end of the document. A
  // comment or any child between the tags makes the element count as filled.
  return html.size() - at >= close.size() &&
         EqualsFoldedAscii(html.substr(at, close.size()), close);
}

// An img whose attributes name an image a static scan can take.
bool NamesImage(std::string_view attributes) {
  // These are tried before src because a lazy-loading img often carries a data: placeholder there:
  // with data-src="/a.jpg" it still names an image. A blank value does not count.
  for (const std::string_view lazy : {"srcset", "data-src", "data-srcset", "data-original",
                                      "data-lazy-src", "data-lazy-srcset"}) {
    if (const auto value = AttributeValue(attributes, lazy); value && !TrimBlanks(*value).empty()) {
      return true;
    }
  }
  const auto src = AttributeValue(attributes, "src");
  if (!src) return false;
  const std::string_view trimmed = TrimBlanks(*src);
  return !trimmed.empty() &&
         !(trimmed.size() >= 5 && EqualsFoldedAscii(trimmed.substr(0, 5), "data:"));
}

bool InlineScriptBuilds(std::string_view script) {
  return script.find("IntersectionObserver") != std::string_view::npos ||
         script.find("fetch(") != std::string_view::npos;
}

}  // namespace

bool LooksScriptBuilt(std::string_view html) {
  // This is a plain text search over the whole document, so the markers count inside scripts and
  // comments too.
  if (html.find("__NEXT_DATA__") != std::string_view::npos ||
      html.find("__NUXT__") != std::string_view::npos) {
    return true;
  }
  size_t at = 0;
  while (at < html.size()) {
    const void* found = std::memchr(html.data() + at, '<', html.size() - at);
    if (found == nullptr) break;
    at = static_cast<size_t>(static_cast<const char*>(found) - html.data());
    // Markup inside a comment is no sign of anything, so it is skipped whole; an unclosed comment
    // ends the scan.
    if (html.substr(at, 4) == "<!--") {
      const size_t close = html.find("-->", at + 4);
      at = close == std::string_view::npos ? html.size() : close + 3;
      continue;
    }
    const std::optional<StartTag> tag = ReadStartTag(html, at);
    if (!tag) {
      ++at;
      continue;
    }
    at = tag->end;
    // Skipping the content keeps a string such as "<img>" in a script from being taken for an
    // image without a source.
    if (tag->name == "script" || tag->name == "style" || tag->name == "template") {
      // Their text holds no tags; an inline script may say how it builds the page.
      const std::string close = "</" + tag->name;
      size_t end = at;
      while ((end = html.find("</", end)) != std::string_view::npos &&
             !EqualsFoldedAscii(html.substr(end, close.size()), close)) {
        end += 2;
      }
      // An unclosed element reaches to the end of the document. Otherwise the walk resumes at the
      // end tag itself, which ReadStartTag refuses, and moves on by one character.
      if (end == std::string_view::npos) end = html.size();
      if (tag->name == "script" && !AttributeValue(tag->attributes, "src") &&
          InlineScriptBuilds(html.substr(at, end - at))) {
        return true;
      }
      at = end;
      continue;
    }
    // A single img without a usable source is enough to call the page script-built.
    if (tag->name == "img") {
      if (!NamesImage(tag->attributes)) return true;
      continue;
    }
    if (tag->name.find('-') != std::string::npos && EmptyElement(html, *tag)) return true;
    if (const auto id = AttributeValue(tag->attributes, "id")) {
      const std::string_view mount = TrimBlanks(*id);
      // The id must match in exact case, but the element may be of any kind. <div id="root">
      // </div> counts, while a mount that already holds markup lets the walk go on.
      if ((mount == "__next" || mount == "root" || mount == "app") && EmptyElement(html, *tag)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace trawlix
