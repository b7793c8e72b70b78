/*
 * Parses http and https URLs the way browsers do and writes them back in one normal form.
 * ParseWebUrl cleans the input and reads the scheme, then goes on either from the authority or
 * relative to a base; both ways lead through the path, query and fragment steps, which encode as
 * they append. A bad host or port, a foreign scheme or a missing base ends the parse with nothing,
 * while odd characters in the path, query or fragment are encoded instead. The helpers work on
 * views into the cleaned text, and the result holds its own strings.
 */
#include "transport/web_url.h"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/text.h"

namespace trawlix {
namespace {

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return HexDigitValue(c) >= 0; }
// Works on ASCII letters alone, so the result doesn't depend on the locale and UTF-8 bytes pass
// unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The percent-encode sets of the standard, as one bit each in a table of the ASCII bytes;
// every byte from 0x7F up is in every set.
enum EncodeSet : uint8_t {
  kFragmentSet = 1,
  kQuerySet = 2,
  kSpecialQuerySet = 4,
  kPathSet = 8,
  kUserinfoSet = 16,
};

constexpr std::array<uint8_t, 128> MakeEncodeTable() {
  std::array<uint8_t, 128> table{};
  const auto add = [&table](uint8_t sets, std::string_view chars) {
    for (const char c : chars) table[static_cast<uint8_t>(c)] |= sets;
  };
  // 0xFF sets every bit, so control characters are encoded whichever set is asked for.
  for (int c = 0; c < 0x20; ++c) table[static_cast<size_t>(c)] = 0xFF;
  table[0x7F] = 0xFF;
  constexpr uint8_t kAll = kFragmentSet | kQuerySet | kSpecialQuerySet | kPathSet | kUserinfoSet;
  constexpr uint8_t kFromQuery = kQuerySet | kSpecialQuerySet | kPathSet | kUserinfoSet;
  constexpr uint8_t kFromPath = kPathSet | kUserinfoSet;
  add(kAll, " \"<>");
  // The backtick is left out of both query sets: it stays as it is in a query but becomes "%60" in
  // a path or fragment.
  add(kFragmentSet | kFromPath, "`");
  add(kFromQuery, "#");
  // An apostrophe is encoded only in the query of a special scheme: "?it's" gives "?it%27s", while
  // a path keeps it.
  add(kSpecialQuerySet, "'");
  add(kFromPath, "?^{}");
  add(kUserinfoSet, "/:;=@[\\]|");
  return table;
}
constexpr std::array<uint8_t, 128> kEncodeTable = MakeEncodeTable();

// '%' is in none of the sets, so escapes already in the text stay as written and are not encoded
// twice: "%20 x" becomes "%20%20x".
void AppendEncoded(std::string& out, std::string_view bytes, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    // The test for 0x80 has to come first, as the table has only 128 entries.
    if (byte >= 0x80 || (kEncodeTable[byte] & set) != 0) {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    } else {
      out.push_back(c);
    }
  }
}

// The input as the parser reads it: C0 controls and spaces at both ends stripped, tabs and
// line breaks anywhere removed.
std::string Cleaned(std::string_view input) {
  size_t begin = 0;
  size_t end = input.size();
  while (begin < end && static_cast<uint8_t>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<uint8_t>(input[end - 1]) <= 0x20) --end;
  std::string cleaned;
  cleaned.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) {
    const char c = input[i];
    if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
  }
  return cleaned;
}

// Length of the scheme before its ':'; 0 when the text starts with none.
size_t SchemeLength(std::string_view text) {
  if (text.empty() || !IsAsciiAlpha(text[0])) return 0;
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return i;
    if (!IsAsciiAlpha(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

// --- hosts

bool ForbiddenDomainByte(uint8_t c) {
  // Applied to the host after percent-decoding, so a '/' written as "%2F" is refused as well.
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#':
    case '%':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// An IPv4 part: decimal, 0x hexadecimal or 0 octal; nothing when it is no number.
std::optional<uint64_t> ParseIpv4Number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // The prefix picks the base: "0x1F" is 31, "010" is 8, and a lone "0" stays decimal. A bare "0x"
  // leaves no digits and counts as 0.
  int radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    radix = 8;
    text.remove_prefix(1);
  }
  // The cap in the loop holds value to at most 2^40, so multiplying by 16 once more can't overflow
  // 64 bits. A digit too big for the base ends the parse: "08" is no number.
  uint64_t value = 0;
  for (const char c : text) {
    int digit = 0;
    if (radix == 16 && IsHexDigit(c)) {
      digit = HexDigitValue(c);
    } else if (IsAsciiDigit(c) && c - '0' < radix) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    // Past 2^32 the exact value no longer matters: it is too large either way.
    value = std::min<uint64_t>(value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit),
                               uint64_t{1} << 40);
  }
  return value;
}

// The result has at least one entry, even for an empty text, so callers may use back() unchecked.
// "a.b." gives "a", "b" and an empty label.
std::vector<std::string_view> Labels(std::string_view domain) {
  std::vector<std::string_view> labels;
  size_t start = 0;
  while (true) {
    const size_t dot = domain.find('.', start);
    labels.push_back(domain.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return labels;
}

// Tells whether a host has to be an IPv4 address, by its last label and ignoring one trailing dot.
// "a.09" counts because it is all digits; ParseIpv4 then refuses it, so it isn't kept as a domain
// name.
bool EndsInANumber(std::string_view domain) {
  std::vector<std::string_view> labels = Labels(domain);
  if (labels.back().empty()) {
    if (labels.size() == 1) return false;
    labels.pop_back();
  }
  const std::string_view last = labels.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
    return true;
  }
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         ParseIpv4Number(last).has_value();
}

std::optional<std::string> ParseIpv4(std::string_view domain) {
  std::vector<std::string_view> parts = Labels(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::array<uint64_t, 4> numbers{};
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto number = ParseIpv4Number(parts[i]);
    if (!number) return std::nullopt;
    numbers[i] = *number;
  }
  const size_t count = parts.size();
  for (size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // With two parts the last one covers three bytes and must be below 2^24; with four it covers one
  // and must be below 256.
  if (numbers[count - 1] >= (uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  uint64_t address = numbers[count - 1];
  for (size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) +
         "." + std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// Reads the text into eight 16-bit pieces, moves the pieces behind a "::" to the end, then writes
// the shortest usual form, in brackets and lower case.
std::optional<std::string> ParseIpv6(std::string_view input) {
  std::array<uint16_t, 8> address{};
  size_t pieceIndex = 0;
  std::optional<size_t> compress;
  size_t p = 0;
  // Gives '\0' past the end, so looking ahead needs no bounds check; atEnd tells the real end from
  // a zero byte in the text.
  const auto at = [&](size_t i) { return i < input.size() ? input[i] : '\0'; };
  const auto atEnd = [&](size_t i) { return i >= input.size(); };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // The "::" itself takes up one zero piece, and compress remembers the index right after it.
    compress = ++pieceIndex;
  }
  while (!atEnd(p)) {
    if (pieceIndex == 8) return std::nullopt;
    if (at(p) == ':') {
      // A ':' at this point is the second one of a "::", since each piece consumes the colon after
      // it. Only one such gap is allowed, or its length would be ambiguous.
      if (compress) return std::nullopt;
      ++p;
      compress = ++pieceIndex;
      continue;
    }
    uint32_t value = 0;
    size_t length = 0;
    while (length < 4 && !atEnd(p) && IsHexDigit(at(p))) {
      value = value * 16 + static_cast<uint32_t>(HexDigitValue(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.' && !atEnd(p)) {
      if (length == 0) return std::nullopt;
      // The digits were read as hexadecimal but belong to a dotted IPv4 tail, so they are read
      // again as decimal.
      p -= length;
      // The IPv4 tail fills two pieces, so it can begin at index 6 at the latest.
      if (pieceIndex > 6) return std::nullopt;
      int numbersSeen = 0;
      while (!atEnd(p)) {
        std::optional<uint32_t> piece;
        if (numbersSeen > 0) {
          if (at(p) == '.' && numbersSeen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (atEnd(p) || !IsAsciiDigit(at(p))) return std::nullopt;
        while (!atEnd(p) && IsAsciiDigit(at(p))) {
          const auto number = static_cast<uint32_t>(at(p) - '0');
          if (!piece) {
            // A number may be 0 but may not go on after a leading zero, so "01" is refused.
            piece = number;
          } else if (*piece == 0) {
            return std::nullopt;
          } else {
            piece = *piece * 10 + number;
          }
          if (*piece > 255) return std::nullopt;
          ++p;
        }
        address[pieceIndex] = static_cast<uint16_t>(address[pieceIndex] * 0x100 + *piece);
        ++numbersSeen;
        if (numbersSeen == 2 || numbersSeen == 4) ++pieceIndex;
      }
      if (numbersSeen != 4) return std::nullopt;
      break;
    }
    if (!atEnd(p) && at(p) == ':') {
      ++p;
      // A single ':' at the very end has no piece after it, so "1:" is refused.
      if (atEnd(p)) return std::nullopt;
    } else if (!atEnd(p)) {
      return std::nullopt;
    }
    address[pieceIndex] = static_cast<uint16_t>(value);
    ++pieceIndex;
  }
  if (compress) {
    // Swaps from the last piece backwards, and the zeros fill the gap. For "::1" the 1 sits at
    // index 1 and moves to index 7.
    size_t swaps = pieceIndex - *compress;
    pieceIndex = 7;
    while (pieceIndex != 0 && swaps > 0) {
      std::swap(address[pieceIndex], address[*compress + swaps - 1]);
      --pieceIndex;
      --swaps;
    }
  } else if (pieceIndex != 8) {
    return std::nullopt;
  }
  // The first longest run of two or more zero pieces is written "::".
  size_t bestStart = 8;
  // Starting at 1 keeps a lone zero piece written as "0", and the strict comparison below lets the
  // first of two equally long runs win.
  size_t bestLength = 1;
  for (size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > bestLength) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j;
  }
  std::string text = "[";
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < 8; ++i) {
    if (i == bestStart) {
      // Behind an earlier piece one ':' is already written, so a second completes the "::"; at the
      // start both are needed.
      text += i == 0 ? "::" : ":";
      i += bestLength - 1;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int digit = (address[i] >> shift) & 0xF;
      // Leading zeros are dropped, but the last digit is written in any case: 0x00A0 gives "a0"
      // and 0 gives "0".
      if (digit != 0 || started || shift == 0) {
        text.push_back(kHex[digit]);
        started = true;
      }
    }
    if (i != 7) text.push_back(':');
  }
  return text + "]";
}

// A domain to ASCII as UTS #46 maps it (non-transitional, no STD3 rules), the same whatever
// the locale; nothing when it cannot be.
std::optional<std::string> DomainToAscii(const std::string& domain) {
  // A plain ASCII name without a Punycode label is only lowercased and never reaches libidn2.
  bool ascii = true;
  for (const char c : domain) ascii = ascii && static_cast<uint8_t>(c) < 0x80;
  if (ascii) {
    std::string lower(domain);
    for (char& c : lower) c = Lower(c);
    // An ASCII label in Punycode must be one: it decodes, and what it decodes to maps back
    // to it (a symbol UTS #46 allows and IDNA2008 does not is taken as written).
    if (lower.starts_with("xn--") || lower.find(".xn--") != std::string::npos) {
      char* unicode = nullptr;
      const int decoded = idn2_to_unicode_8z8z(lower.c_str(), &unicode, 0);
      // Stays empty when the label doesn't decode, or when it maps back to a different text; both
      // refuse the host.
      std::optional<std::string> verdict;
      if (decoded == IDN2_OK && unicode != nullptr) {
        char* back = nullptr;
        const int encoded = idn2_to_ascii_8z(unicode, &back, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
        if (encoded != IDN2_OK || back == nullptr || lower == back) verdict = lower;
        idn2_free(back);
      }
      idn2_free(unicode);
      return verdict;
    }
    return lower;
  }
  char* converted = nullptr;
  const int result =
      idn2_to_ascii_8z(domain.c_str(), &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  if (result != IDN2_OK || converted == nullptr) {
    idn2_free(converted);
    return std::nullopt;
  }
  // The text is copied first because libidn2 allocated the buffer, which is released on the next
  // line.
  std::string text(converted);
  idn2_free(converted);
  for (char& c : text) c = Lower(c);
  return text;
}

// The order matters: decode the escapes, map to ASCII, then check the bytes and look for a number,
// so each check sees the final name. "ex%41mple" comes out as "example".
std::optional<std::string> ParseHost(std::string_view input) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return std::nullopt;
    return ParseIpv6(input.substr(1, input.size() - 2));
  }
  auto ascii = DomainToAscii(PercentDecode(input));
  if (!ascii || ascii->empty()) return std::nullopt;
  for (const char c : *ascii) {
    if (ForbiddenDomainByte(static_cast<uint8_t>(c))) return std::nullopt;
  }
  if (EndsInANumber(*ascii)) return ParseIpv4(*ascii);
  return ascii;
}

// --- the parser, for the states a special scheme goes through

bool IsSlash(char c) { return c == '/' || c == '\\'; }

// The first '/', '\\', '?' or '#' from `from` (a loop: find_first_of calls memchr a byte).
size_t FindSlashOrEnd(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '/' || c == '\\' || c == '?' || c == '#') return i;
  }
  return std::string_view::npos;
}

// Gets the segment after encoding, which leaves an escaped dot as it was written, so "%2e" counts
// as a dot too.
bool SingleDot(std::string_view segment) {
  return segment == "." || segment == "%2e" || segment == "%2E";
}

// Each dot may be plain or escaped, so the length tells the forms apart: 2 for "..", 4 for one
// escaped dot, 6 for two.
bool DoubleDot(std::string_view segment) {
  if (segment.size() == 2) return segment == "..";
  if (segment.size() == 4) {
    return (segment[0] == '.' && (segment.substr(1) == "%2e" || segment.substr(1) == "%2E")) ||
           (segment[3] == '.' && (segment.substr(0, 3) == "%2e" || segment.substr(0, 3) == "%2E"));
  }
  if (segment.size() == 6) {
    const auto dot = [](std::string_view three) { return three == "%2e" || three == "%2E"; };
    return dot(segment.substr(0, 3)) && dot(segment.substr(3));
  }
  return false;
}

// "/a/b" becomes "/a", and an empty path stays empty, so surplus ".." segments stop at the root.
void ShortenPath(std::string& path) {
  const size_t slash = path.rfind('/');
  path.erase(slash == std::string::npos ? 0 : slash);
}

// The query and the fragment from rest, which starts with '?' or '#' or is empty.
void ParseQueryFragment(std::string_view rest, WebUrl& url) {
  if (rest.starts_with('?')) {
    const size_t hash = rest.find('#');
    // Set even when nothing follows the '?': an empty query differs from none, and the '?' is
    // written back.
    url.query.emplace();
    AppendEncoded(*url.query, rest.substr(1, hash == std::string_view::npos ? hash : hash - 1),
                  kSpecialQuerySet);
    rest.remove_prefix(hash == std::string_view::npos ? rest.size() : hash);
  }
  if (rest.starts_with('#')) {
    url.fragment.emplace();
    AppendEncoded(*url.fragment, rest.substr(1), kFragmentSet);
  }
}

// The path's segments from rest (which starts after the path's leading slash) onto
// url.path, then the query and fragment.
void ParsePathQueryFragment(std::string_view rest, WebUrl& url) {
  // Each segment is stored with its slash in front, and a backslash separates like a slash, so
  // "a\b" gives "/a/b". Empty segments are kept: "a//b" gives "/a//b".
  std::string segment;
  size_t p = 0;
  while (true) {
    const size_t end = FindSlashOrEnd(rest, p);
    const std::string_view raw = rest.substr(p, end == std::string_view::npos ? end : end - p);
    const bool slashAfter = end != std::string_view::npos && IsSlash(rest[end]);
    segment.clear();
    AppendEncoded(segment, raw, kPathSet);
    if (DoubleDot(segment)) {
      ShortenPath(url.path);
      // Dots at the very end leave a directory: "a/b/.." gives "/a/", while "a/../c" gives "/c".
      if (!slashAfter) url.path.push_back('/');
    } else if (SingleDot(segment)) {
      if (!slashAfter) url.path.push_back('/');
    } else {
      url.path.push_back('/');
      url.path.append(segment);
    }
    if (!slashAfter) {
      ParseQueryFragment(end == std::string_view::npos ? std::string_view() : rest.substr(end),
                         url);
      return;
    }
    p = end + 1;
  }
}

// From the authority on (leading slashes already passed over).
std::optional<WebUrl> ParseAuthorityOn(std::string_view rest, std::string scheme) {
  WebUrl url;
  url.scheme = std::move(scheme);
  const size_t authorityEnd = FindSlashOrEnd(rest, 0);
  std::string_view authority = rest.substr(0, authorityEnd);
  rest.remove_prefix(authorityEnd == std::string_view::npos ? rest.size() : authorityEnd);
  // The last '@' ends the user info; earlier ones belong to it and are encoded. "a@b@h" has the
  // user "a%40b" and the host "h".
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    const size_t colon = userinfo.find(':');
    AppendEncoded(url.username, userinfo.substr(0, colon), kUserinfoSet);
    if (colon != std::string_view::npos) {
      AppendEncoded(url.password, userinfo.substr(colon + 1), kUserinfoSet);
    }
    if (authority.empty()) return std::nullopt;
  }
  // The port's ':' is the first one outside brackets.
  size_t colon = std::string_view::npos;
  // Colons inside brackets belong to an IPv6 address, so in "[::1]:8080" only the last one starts
  // the port.
  bool insideBrackets = false;
  for (size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') insideBrackets = true;
    if (authority[i] == ']') insideBrackets = false;
    if (authority[i] == ':' && !insideBrackets) {
      colon = i;
      break;
    }
  }
  const std::string_view hostText = authority.substr(0, colon);
  if (hostText.empty()) return std::nullopt;
  auto host = ParseHost(hostText);
  if (!host) return std::nullopt;
  url.host = std::move(*host);
  if (colon != std::string_view::npos) {
    const std::string_view portText = authority.substr(colon + 1);
    if (portText.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    if (!portText.empty()) {
      uint32_t port = 0;
      for (const char c : portText) {
        port = port * 10 + static_cast<uint32_t>(c - '0');
        // Checked at each digit, so a long run of digits can't overflow port.
        if (port > 65535) return std::nullopt;
      }
      const uint32_t defaultPort = url.scheme == "https" ? 443 : 80;
      url.port = port == defaultPort ? -1 : static_cast<int32_t>(port);
    }
  }
  // The path start: a leading slash is the path's own.
  if (!rest.empty() && IsSlash(rest[0])) rest.remove_prefix(1);
  ParsePathQueryFragment(rest, url);
  return url;
}

// A reference without scheme and authority, against base.
std::optional<WebUrl> ParseRelative(std::string_view rest, const WebUrl& base) {
  // What the reference starts with decides how much of the base survives: two slashes keep only
  // its scheme, one slash keeps its authority as well, and anything else keeps some or all of its
  // path too.
  if (!rest.empty() && IsSlash(rest[0])) {
    if (rest.size() >= 2 && IsSlash(rest[1])) {
      // Another authority: every slash before it is passed over.
      const size_t start = rest.find_first_not_of("/\\");
      return ParseAuthorityOn(rest.substr(start == std::string_view::npos ? rest.size() : start),
                              base.scheme);
    }
    WebUrl url = base;
    url.path.clear();
    url.query.reset();
    url.fragment.reset();
    // The leading slash is cut off because the path step writes one in front of each segment
    // itself.
    ParsePathQueryFragment(rest.substr(1), url);
    return url;
  }
  WebUrl url = base;
  // The base's fragment never carries over, so an empty reference gives the base without it.
  url.fragment.reset();
  if (rest.empty()) return url;
  if (rest[0] == '?' || rest[0] == '#') {
    // "#f" alone keeps the base's query.
    if (rest[0] == '?') url.query.reset();
    ParseQueryFragment(rest, url);
    return url;
  }
  url.query.reset();
  // Removes the base's last segment before the reference's are added: "c" against "/a/b" gives
  // "/a/c", and against "/a/" it gives the same.
  ShortenPath(url.path);
  ParsePathQueryFragment(rest, url);
  return url;
}

}  // namespace

std::string WebUrl::WithoutFragment() const {
  std::string text;
  text.reserve(scheme.size() + host.size() + path.size() + 16 + (query ? query->size() : 0));
  text.append(scheme).append("://");
  // A password without a user name is still written, as ":pw@".
  if (!username.empty() || !password.empty()) {
    text.append(username);
    if (!password.empty()) text.append(":").append(password);
    text.push_back('@');
  }
  text.append(host);
  if (port >= 0) text.append(":").append(std::to_string(port));
  text.append(path.empty() ? "/" : path);
  // Tests whether there is a query, not whether it has text, so "/p?" keeps its '?'.
  if (query) text.append("?").append(*query);
  return text;
}

std::string WebUrl::Href() const {
  std::string text = WithoutFragment();
  if (fragment) text.append("#").append(*fragment);
  return text;
}

std::string SchemeOf(std::string_view input) {
  // Looks at the first 64 bytes only, so a long link isn't copied whole; the answer is empty when
  // no scheme ends within them.
  const std::string cleaned = Cleaned(input.substr(0, 64));
  const size_t length = SchemeLength(cleaned);
  std::string scheme = cleaned.substr(0, length);
  for (char& c : scheme) c = Lower(c);
  return scheme;
}

std::optional<WebUrl> ParseWebUrl(std::string_view input, const WebUrl* base) {
  // The views used from here on point into this copy, which lives until the function returns.
  const std::string cleaned = Cleaned(input);
  std::string_view rest = cleaned;
  if (const size_t length = SchemeLength(rest); length > 0) {
    std::string scheme(rest.substr(0, length));
    for (char& c : scheme) c = Lower(c);
    if (scheme != "http" && scheme != "https") return std::nullopt;
    rest.remove_prefix(length + 1);
    // The base's own scheme without "//" is a reference relative to the base.
    const bool authorityFollows = rest.size() >= 2 && rest[0] == '/' && rest[1] == '/';
    // With an http base, "http:x" and "http:/x" are relative to it; with an https base or none,
    // both name the host "x".
    if (base != nullptr && base->scheme == scheme && !authorityFollows) {
      return ParseRelative(rest, *base);
    }
    const size_t start = rest.find_first_not_of("/\\");
    return ParseAuthorityOn(rest.substr(start == std::string_view::npos ? rest.size() : start),
                            std::move(scheme));
  }
  if (base == nullptr) return std::nullopt;
  return ParseRelative(rest, *base);
}

}  // namespace trawlix
