#pragma once

#include <cstdint>
#include <string_view>

namespace trawlix {

// Decimal whole number with an optional sign and leading zeros, nothing else.
// Anything else (empty text, blanks, overflow of 32 bits) throws TrawlixError
// "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view text);

}  // namespace trawlix
