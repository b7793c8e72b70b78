/*
 * Parses in one pass and checks the range after each digit, so the 64-bit accumulator stays far
 * from its own limits.
 */
#include "platform/int_conv.h"

#include <string>

#include "platform/errors.h"

namespace trawlix {

int32_t StrToInt(std::string_view text) {
  const auto fail = [&]() -> int32_t {
    throw TrawlixError(FormatWithArgument("'%s' is not a valid integer value", text));
  };
  size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  if (pos == text.size()) return fail();
  // Accumulate as a negative number so that INT32_MIN fits.
  int64_t value = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') return fail();
    value = value * 10 - (c - '0');
    if (value < INT32_MIN) return fail();
  }
  if (!negative) {
    // For "2147483648" the value is -2147483648, which passes the check in the loop but is one too
    // large once made positive.
    if (-value > INT32_MAX) return fail();
    value = -value;
  }
  return static_cast<int32_t>(value);
}

}  // namespace trawlix
