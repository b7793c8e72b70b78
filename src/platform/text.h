#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/byte_tables.h"

namespace trawlix {

// The text helpers every layer shares. Texts are byte strings; only ASCII letters fold.

// The text with its ASCII letters in lower case: a key for comparing without regard to case.
std::string FoldedAscii(std::string_view text);
bool EqualsFoldedAscii(std::string_view a, std::string_view b);
// Whether needle occurs in text, ASCII letters compared without regard to case.
bool ContainsFoldedAscii(std::string_view text, std::string_view needle);

// Blanks, tabs, CR and LF removed from both ends: what a user or a header line adds around a value.
std::string_view TrimBlanks(std::string_view text);
// Every control byte and blank (0x00-0x20) removed from both ends.
std::string_view TrimControls(std::string_view text);

// Which bytes a percent-encoder leaves as they are.
enum class UrlEscape {
  // Only letters, digits and -._~ stay: a value that goes into a query.
  AllButUnreserved,
  // Only what a request line does not allow is encoded (blanks, controls, bytes 0x7F-0xFF,
  // and " < > \ ^ ` { | }); escapes already in the text stay.
  ForRequestLine,
};
std::string PercentEncode(std::string_view text, UrlEscape escape);
// "%41" becomes "A"; a '%' not followed by two hexadecimal digits stays as it is.
std::string PercentDecode(std::string_view text);
// The value of a hexadecimal digit; -1 for another character.
int HexDigitValue(char c);

// Appends a code point as UTF-8; one that is none (0, a surrogate, past U+10FFFF) becomes
// U+FFFD, as browsers read character references and CSS escapes.
void AppendUtf8(std::string& out, uint32_t code);

// A text made fit to be one folder or file name: no separator or control character, not
// "." or "..", not empty, at most 255 bytes with its extension kept and no UTF-8 sequence cut.
std::string SafeFileName(std::string_view name);
inline constexpr size_t kMaxFileNameBytes = 255;

}  // namespace trawlix
