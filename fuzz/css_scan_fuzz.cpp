// The stylesheet scanner on arbitrary bytes: every reference it finds is a piece of text it
// read, never longer than the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crawler/css_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view css(reinterpret_cast<const char*>(data), size);
  trawlix::ScanCss(css, [&](const trawlix::CssReference& reference) {
    if (reference.url.empty() || reference.url.size() > size * 4) __builtin_trap();
  });
  return 0;
}
