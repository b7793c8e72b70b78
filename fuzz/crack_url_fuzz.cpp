// The URL splitter on arbitrary bytes: never past a buffer, always a usable result.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "transport/crack_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  trawlix::TCrackUrl crack;
  const bool valid = crack.Crack(text);
  if (crack.Url() != text || crack.PathDir.empty() || crack.PathDir[0] != '/') __builtin_trap();
  if (!valid && !crack.HostName.empty()) __builtin_trap();
  return 0;
}
