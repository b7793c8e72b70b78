// The image header reader on arbitrary bytes: fed in pieces it comes to the verdict it comes
// to on the whole, and a size it reads is never empty.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "imaging/image_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using trawlix::HeaderRead;
  if (size > trawlix::PixelSizeReader::kMaxHeaderBytes) return 0;  // past it the reader gives up
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const HeaderRead whole = trawlix::ReadPixelSize(bytes);
  if (whole.verdict == HeaderRead::Verdict::Known &&
      (whole.size.width <= 0 || whole.size.height <= 0)) {
    __builtin_trap();
  }
  trawlix::PixelSizeReader reader;
  for (size_t at = 0; at < size && !reader.Feed(bytes.substr(at, 7)); at += 7) {
  }
  const bool known = whole.verdict == HeaderRead::Verdict::Known;
  if (reader.Size().has_value() != known || (known && !(*reader.Size() == whole.size))) {
    __builtin_trap();
  }
  return 0;
}
