#pragma once

#include <cstdint>
#include <string>

namespace trawlix::testing {

// The first bytes of image files of a given pixel size, as encoders write them, for the
// header reader and the pixel filter. Each is followed by whatever body the test adds.
std::string PngHead(uint32_t width, uint32_t height);
// A progressive JPEG whose frame header follows metadataBytes of an APP1 segment (EXIF).
std::string JpegHead(uint32_t width, uint32_t height, size_t metadataBytes = 0);
std::string GifHead(uint32_t width, uint32_t height);
// Windows' header (negative height: stored top-down), or OS/2's 16-bit one.
std::string BmpHead(uint32_t width, uint32_t height, bool core = false);
std::string WebpLossyHead(uint32_t width, uint32_t height);     // VP8
std::string WebpLosslessHead(uint32_t width, uint32_t height);  // VP8L
std::string WebpExtendedHead(uint32_t width, uint32_t height);  // VP8X
// An AVIF file's boxes up to its media data: a 160x90 thumbnail's size comes first, then
// the picture's.
std::string AvifHead(uint32_t width, uint32_t height);

}  // namespace trawlix::testing
