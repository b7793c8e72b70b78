#include "crawler/css_scan.h"

#include <cstdint>

#include "platform/text.h"

namespace trawlix {
namespace {

constexpr bool IsCssBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one CSS escape after the backslash at `at`; returns where reading goes on.
size_t ReadEscape(std::string_view css, size_t at, std::string& out) {
  size_t p = at + 1;
  if (p >= css.size()) return p;
  uint32_t code = 0;
  size_t digits = 0;
  while (p < css.size() && digits < 6 && HexValue(css[p]) >= 0) {
    code = code * 16 + static_cast<uint32_t>(HexValue(css[p]));
    ++p;
    ++digits;
  }
  if (digits > 0) {
    AppendUtf8(out, code);
    if (p < css.size() && IsCssBlank(css[p])) ++p;  // one blank ends a hex escape
    return p;
  }
  if (css[p] != '\n') out.push_back(css[p]);  // an escaped line break is a continuation
  return p + 1;
}

// The value of url( at `open` (the '(' position); `end` receives where scanning goes on.
std::string ReadUrlValue(std::string_view css, size_t open, size_t& end) {
  size_t p = open + 1;
  while (p < css.size() && IsCssBlank(css[p])) ++p;
  std::string value;
  if (p < css.size() && (css[p] == '"' || css[p] == '\'')) {
    const char quote = css[p++];
    while (p < css.size() && css[p] != quote && css[p] != '\n') {
      if (css[p] == '\\') {
        p = ReadEscape(css, p, value);
      } else {
        value.push_back(css[p++]);
      }
    }
    if (p < css.size() && css[p] == quote) ++p;
    const size_t close = css.find(')', p);
    end = close == std::string_view::npos ? css.size() : close + 1;
  } else {
    while (p < css.size() && css[p] != ')') {
      if (css[p] == '\\') {
        p = ReadEscape(css, p, value);
      } else {
        value.push_back(css[p++]);
      }
    }
    end = p < css.size() ? p + 1 : css.size();
  }
  return std::string(TrimBlanks(value));
}

bool StartsFolded(std::string_view css, size_t at, std::string_view word) {
  return at + word.size() <= css.size() && EqualsFoldedAscii(css.substr(at, word.size()), word);
}

}  // namespace

void ScanCss(std::string_view css, const std::function<void(const CssReference&)>& found) {
  size_t p = 0;
  while (p < css.size()) {
    const char c = css[p];
    if (c == '/' && p + 1 < css.size() && css[p + 1] == '*') {
      const size_t close = css.find("*/", p + 2);
      p = close == std::string_view::npos ? css.size() : close + 2;
    } else if (c == '"' || c == '\'') {
      // A string that is not a url() or @import value holds no reference.
      size_t q = p + 1;
      while (q < css.size() && css[q] != c && css[q] != '\n') q += css[q] == '\\' ? 2 : 1;
      p = q + 1;
    } else if (c == '\\') {
      p += 2;
    } else if ((c == 'u' || c == 'U') && StartsFolded(css, p, "url(") &&
               (p == 0 || !IsWordChar(static_cast<uint8_t>(css[p - 1])) || css[p - 1] == '-')) {
      size_t end = 0;
      std::string url = ReadUrlValue(css, p + 3, end);
      if (!url.empty()) found({std::move(url), false});
      p = end;
    } else if (c == '@' && StartsFolded(css, p, "@import")) {
      size_t q = p + 7;
      while (q < css.size() && IsCssBlank(css[q])) ++q;
      if (q < css.size() && (css[q] == '"' || css[q] == '\'')) {
        const char quote = css[q];
        std::string url;
        size_t r = q + 1;
        while (r < css.size() && css[r] != quote && css[r] != '\n') {
          if (css[r] == '\\') {
            r = ReadEscape(css, r, url);
          } else {
            url.push_back(css[r++]);
          }
        }
        const std::string_view trimmed = TrimBlanks(url);
        if (!trimmed.empty()) found({std::string(trimmed), true});
        p = r + 1;
      } else if (StartsFolded(css, q, "url(")) {
        size_t end = 0;
        std::string url = ReadUrlValue(css, q + 3, end);
        if (!url.empty()) found({std::move(url), true});
        p = end;
      } else {
        p = q;
      }
    } else {
      ++p;
    }
  }
}

}  // namespace trawlix
