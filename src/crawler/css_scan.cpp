#include "crawler/css_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/text.h"

namespace trawlix {
namespace {

constexpr bool IsCssBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Reads one CSS escape after the backslash at `at`; returns where reading goes on.
size_t ReadEscape(std::string_view css, size_t at, std::string& out) {
  size_t p = at + 1;
  if (p >= css.size()) return p;
  uint32_t code = 0;
  size_t digits = 0;
  while (p < css.size() && digits < 6 && HexDigitValue(css[p]) >= 0) {
    code = code * 16 + static_cast<uint32_t>(HexDigitValue(css[p]));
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

// A quoted CSS string from its opening quote at `at`; `end` receives where reading goes on.
std::string ReadString(std::string_view css, size_t at, size_t& end) {
  const char quote = css[at];
  std::string value;
  size_t p = at + 1;
  while (p < css.size() && css[p] != quote && css[p] != '\n') {
    if (css[p] == '\\') {
      p = ReadEscape(css, p, value);
    } else {
      value.push_back(css[p++]);
    }
  }
  end = p < css.size() && css[p] == quote ? p + 1 : p;
  return value;
}

// The value of url( at `open` (the '(' position); `end` receives where scanning goes on.
std::string ReadUrlValue(std::string_view css, size_t open, size_t& end) {
  size_t p = open + 1;
  while (p < css.size() && IsCssBlank(css[p])) ++p;
  std::string value;
  if (p < css.size() && (css[p] == '"' || css[p] == '\'')) {
    value = ReadString(css, p, p);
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

// The density a resolution stands for ("2x", "1.5dppx", "192dpi"); 1 for none or another.
double Density(std::string_view token) {
  size_t digits = 0;
  while (digits < token.size() &&
         ((token[digits] >= '0' && token[digits] <= '9') || token[digits] == '.')) {
    ++digits;
  }
  if (digits == 0) return 0;
  const double number = std::strtod(std::string(token.substr(0, digits)).c_str(), nullptr);
  const std::string unit = FoldedAscii(token.substr(digits));
  if (unit == "x" || unit == "dppx") return number;
  if (unit == "dpi") return number / 96;
  if (unit == "dpcm") return number * 2.54 / 96;
  return 0;
}

// image-set( at `open` (the '(' position): its options, each a url() or a bare string with
// a resolution and a type(); the one of the largest resolution (1x when none is given), the
// first of equals. `end` receives where scanning goes on.
std::string ReadImageSet(std::string_view css, size_t open, size_t& end) {
  std::string best;
  double bestDensity = -1;
  std::string url;
  double density = 1;
  bool typeWanted = true;
  const auto endOption = [&] {
    if (!url.empty() && typeWanted && density > bestDensity) {
      best = url;
      bestDensity = density;
    }
    url.clear();
    density = 1;
    typeWanted = true;
  };
  size_t p = open + 1;
  while (p < css.size() && css[p] != ')') {
    const char c = css[p];
    if (IsCssBlank(c)) {
      ++p;
    } else if (c == ',') {
      endOption();
      ++p;
    } else if (c == '"' || c == '\'') {
      url = TrimBlanks(ReadString(css, p, p));
    } else if (StartsFolded(css, p, "url(")) {
      url = ReadUrlValue(css, p + 3, p);
    } else if (StartsFolded(css, p, "type(")) {
      const size_t close = css.find(')', p);
      const std::string_view type = css.substr(
          p + 5, close == std::string_view::npos ? std::string_view::npos : close - p - 5);
      // Only a type that is an image is one to fetch.
      typeWanted = ContainsFoldedAscii(type, "image/");
      p = close == std::string_view::npos ? css.size() : close + 1;
    } else {
      size_t q = p;
      while (q < css.size() && !IsCssBlank(css[q]) && css[q] != ',' && css[q] != ')' &&
             css[q] != '(') {
        ++q;
      }
      if (q < css.size() && css[q] == '(') {
        // Another function (a gradient, element()) makes an option that is no image: passed
        // over to its balanced end.
        int depth = 0;
        for (; q < css.size(); ++q) {
          if (css[q] == '(') ++depth;
          if (css[q] == ')' && --depth == 0) break;
        }
        url.clear();
        typeWanted = false;
        p = q < css.size() ? q + 1 : css.size();
        continue;
      }
      if (const double given = Density(css.substr(p, q - p)); given > 0) density = given;
      p = q == p ? p + 1 : q;
    }
  }
  endOption();
  end = p < css.size() ? p + 1 : css.size();
  return best;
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
    } else if ((c == 'i' || c == 'I' || c == '-') &&
               (StartsFolded(css, p, "image-set(") || StartsFolded(css, p, "-webkit-image-set(")) &&
               (p == 0 || !IsWordChar(static_cast<uint8_t>(css[p - 1])))) {
      size_t end = 0;
      std::string url = ReadImageSet(css, css.find('(', p), end);
      if (!url.empty()) found({std::move(url), false});
      p = end;
    } else if ((c == 'u' || c == 'U') && StartsFolded(css, p, "url(") &&
               (p == 0 || !IsWordChar(static_cast<uint8_t>(css[p - 1])) || css[p - 1] == '-')) {
      size_t end = 0;
      std::string url = ReadUrlValue(css, p + 3, end);
      if (!url.empty()) found({std::move(url), false});
      p = end;
    } else if (c == '@' && StartsFolded(css, p, "@font-face")) {
      // A font face names fonts, no images: its block is passed over whole.
      size_t q = p + 10;
      while (q < css.size() && css[q] != '{' && css[q] != ';' && css[q] != '}') ++q;
      if (q < css.size() && css[q] == '{') {
        while (q < css.size() && css[q] != '}') {
          if (css[q] == '"' || css[q] == '\'') {
            ReadString(css, q, q);
          } else if (css[q] == '/' && q + 1 < css.size() && css[q + 1] == '*') {
            const size_t close = css.find("*/", q + 2);
            q = close == std::string_view::npos ? css.size() : close + 2;
          } else {
            q += css[q] == '\\' ? 2 : 1;
          }
        }
      }
      p = std::min(q + 1, css.size());
    } else if (c == '@' && StartsFolded(css, p, "@import")) {
      size_t q = p + 7;
      while (q < css.size() && IsCssBlank(css[q])) ++q;
      if (q < css.size() && (css[q] == '"' || css[q] == '\'')) {
        const std::string url = ReadString(css, q, p);
        const std::string_view trimmed = TrimBlanks(url);
        if (!trimmed.empty()) found({std::string(trimmed), true});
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
