/*
 * Compares, trims, escapes and encodes byte strings, with no locale and no shared mutable state.
 * The two escape tables are built at compile time by one function, so PercentEncode only looks
 * each byte up; PercentDecode goes the other way and reads its digits through HexDigitValue. The
 * trimming functions return views into the caller's text, which has to outlive them, while the
 * encoding and naming functions return new strings.
 */
#include "platform/text.h"

#include <algorithm>

namespace trawlix {
namespace {

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The modes differ most on '%': AllButUnreserved encodes it, so "%20" becomes "%2520", while
// ForRequestLine lets it through and "%20" stays as it is.
constexpr std::array<bool, 256> MakeEscapeTable(UrlEscape escape) {
  std::array<bool, 256> encode{};
  for (int byte = 0; byte < 256; ++byte) {
    const auto c = static_cast<char>(byte);
    if (escape == UrlEscape::AllButUnreserved) {
      const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                              c == '~';
      encode[byte] = !unreserved;
    } else {
      // The range tests use the int and not c, so bytes 0x80-0xFF count as above 0x7F even where
      // char is signed.
      encode[byte] = byte <= 0x20 || byte >= 0x7F || c == '"' || c == '<' || c == '>' ||
                     c == '\\' || c == '^' || c == '`' || c == '{' || c == '|' || c == '}';
    }
  }
  return encode;
}

constexpr std::array<bool, 256> kEncodeForQuery = MakeEscapeTable(UrlEscape::AllButUnreserved);
constexpr std::array<bool, 256> kEncodeForRequestLine = MakeEscapeTable(UrlEscape::ForRequestLine);

}  // namespace

std::string FoldedAscii(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = static_cast<char>(FoldAscii(static_cast<uint8_t>(c)));
  return folded;
}

bool EqualsFoldedAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(static_cast<uint8_t>(a[i])) != FoldAscii(static_cast<uint8_t>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool ContainsFoldedAscii(std::string_view text, std::string_view needle) {
  const auto equal = [](char a, char b) {
    return FoldAscii(static_cast<uint8_t>(a)) == FoldAscii(static_cast<uint8_t>(b));
  };
  // An empty needle matches at the start of a text that has bytes; in an empty text the start is
  // also the end, so the result is false.
  return std::search(text.begin(), text.end(), needle.begin(), needle.end(), equal) != text.end();
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view TrimControls(std::string_view text) {
  while (!text.empty() && static_cast<uint8_t>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<uint8_t>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

std::string PercentEncode(std::string_view text, UrlEscape escape) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::array<bool, 256>& encode =
      escape == UrlEscape::AllButUnreserved ? kEncodeForQuery : kEncodeForRequestLine;
  std::string encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (encode[byte]) {
      encoded.push_back('%');
      // The high four bits come first: '/' is 0x2F, so digits 2 and 15 give "%2F".
      encoded.push_back(kHex[byte >> 4]);
      encoded.push_back(kHex[byte & 0x0F]);
    } else {
      encoded.push_back(c);
    }
  }
  return encoded;
}

void AppendUtf8(std::string& out, uint32_t code) {
  // Replaced before the length is chosen, so the branches below see only encodable values. U+20AC
  // takes the three-byte branch and becomes E2 82 AC.
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

std::string SafeFileName(std::string_view name) {
  std::string safe(name);
  for (char& c : safe) {
    const auto byte = static_cast<uint8_t>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) c = '_';
  }
  // These names hold no byte the loop replaces, so they are caught here: an empty name becomes "_"
  // and ".." becomes "_..".
  if (safe.empty() || safe == "." || safe == "..") return "_" + safe;
  if (safe.size() > kMaxFileNameBytes) {
    const size_t dot = safe.rfind('.');
    // The 16 bytes include the dot. A longer tail is treated as part of the name and may be cut.
    const bool shortExtension = dot != std::string::npos && safe.size() - dot <= 16;
    const std::string extension = shortExtension ? safe.substr(dot) : "";
    // A 300-byte name ending in ".html" keeps 250 bytes before the 5 of its extension. safe[keep]
    // is the first byte dropped, so while it is a continuation byte the cut moves back to where
    // that character begins.
    size_t keep = kMaxFileNameBytes - extension.size();
    // Never cut a UTF-8 sequence in two.
    while (keep > 0 && (static_cast<uint8_t>(safe[keep]) & 0xC0) == 0x80) --keep;
    safe = safe.substr(0, keep) + extension;
  }
  return safe;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexDigitValue(text[i + 1]);
      const int low = HexDigitValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        decoded.push_back(static_cast<char>(high * 16 + low));
        // With the loop's own step this passes all three bytes, and the decoded byte is not looked
        // at again: "%2541" becomes "%41", not "A".
        i += 2;
        continue;
      }
    }
    decoded.push_back(text[i]);
  }
  return decoded;
}

}  // namespace trawlix
