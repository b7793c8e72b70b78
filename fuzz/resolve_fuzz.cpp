// The link resolver on arbitrary bytes: base and link are cut at the first newline.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "transport/url_limits.h"
#include "transport/url_resolve.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t cut = text.find('\n');
  const std::string_view base = text.substr(0, cut);
  const std::string_view link = cut == std::string_view::npos ? "" : text.substr(cut + 1);
  const auto resolved = trawlix::ResolveUrl(base, link);
  if (resolved && resolved->size() > trawlix::kMaxUrlLength) __builtin_trap();
  return 0;
}
