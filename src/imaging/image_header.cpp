/*
 * Finds an image's width and height in its first bytes without decoding it. Each reader expects
 * its format's signature to be matched already and answers with a size, with Unknown when the
 * header cannot give one, or with a request for more bytes. PixelSizeReader gathers a download's
 * bytes and asks ReadPixelSize again after each piece until the answer is final or its limit is
 * reached. ParsePixelSize is separate and reads a size written as text.
 */
#include "imaging/image_header.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "platform/byte_order.h"
#include "platform/text.h"

namespace trawlix {
namespace {

using Verdict = HeaderRead::Verdict;

constexpr HeaderRead kNeedMore{};
constexpr HeaderRead kUnknown{Verdict::Unknown, {}};

// Sides come in as 64-bit, so an unsigned 32-bit value above the int32_t range is cut to its
// maximum instead of turning negative.
int32_t Clamped(int64_t side) {
  return static_cast<int32_t>(std::clamp<int64_t>(side, 0, std::numeric_limits<int32_t>::max()));
}

// A zero or negative side makes the whole size unknown, so the readers need no check of their own.
HeaderRead Known(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return kUnknown;
  return {Verdict::Known, {Clamped(width), Clamped(height)}};
}

HeaderRead ReadJpeg(std::string_view data) {
  // Starts after the two-byte start marker and hops from segment to segment until a frame header.
  // A segment that ends past the bytes at hand ends the loop, which asks for more.
  size_t at = 2;
  while (at + 2 <= data.size()) {
    if (ByteAt(data, at) != 0xFF) return kUnknown;
    if (ByteAt(data, at + 1) == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const uint32_t marker = ByteAt(data, at + 1);
    at += 2;
    // These markers stand alone, with no length after them; reading one would take the next marker
    // for a length.
    if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0xD9 || marker == 0xDA) return kUnknown;  // image data before any frame
    if (at + 2 > data.size()) return kNeedMore;
    const uint32_t length = BigEndian16(data, at);
    // The length counts its own two bytes, so less than 2 is damage. With the length field at 4
    // and a value of 16, the next marker is at 20.
    if (length < 2) return kUnknown;
    // C4, C8 and CC lie in the frame range but are not frame headers, so their bytes hold no size.
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 7 > data.size()) return kNeedMore;
      // After the length come one byte of precision, then the height and only then the width.
      return Known(BigEndian16(data, at + 5), BigEndian16(data, at + 3));
    }
    at += length;
  }
  return kNeedMore;
}

HeaderRead ReadPng(std::string_view data) {
  // The 8-byte signature, the chunk's length and type, and both sides make 24 bytes; IHDR must be
  // the first chunk.
  if (data.size() < 24) return kNeedMore;
  if (data.substr(12, 4) != "IHDR") return kUnknown;
  return Known(BigEndian32(data, 16), BigEndian32(data, 20));
}

HeaderRead ReadGif(std::string_view data) {
  if (data.size() < 10) return kNeedMore;
  // This is the size of the logical screen, which stands before any frame.
  return Known(LittleEndian16(data, 6), LittleEndian16(data, 8));
}

HeaderRead ReadBmp(std::string_view data) {
  if (data.size() < 18) return kNeedMore;
  // The info header's own size tells which layout follows, so it is read before the sides.
  const uint32_t infoSize = LittleEndian32(data, 14);
  if (infoSize == 12) {  // the oldest header: 16-bit sides
    if (data.size() < 22) return kNeedMore;
    return Known(LittleEndian16(data, 18), LittleEndian16(data, 20));
  }
  if (infoSize < 16) return kUnknown;
  if (data.size() < 26) return kNeedMore;
  // A negative height is a picture stored top-down.
  const auto height = static_cast<int32_t>(LittleEndian32(data, 22));
  // Widened before abs, since the lowest int32_t has no positive counterpart in 32 bits. A
  // negative width is left as it is, and Known refuses it.
  return Known(static_cast<int32_t>(LittleEndian32(data, 18)),
               std::abs(static_cast<int64_t>(height)));
}

HeaderRead ReadWebp(std::string_view data) {
  if (data.size() < 16) return kNeedMore;
  // The first chunk after the RIFF head tells which of three layouts holds the size.
  const std::string_view chunk = data.substr(12, 4);
  if (chunk == "VP8 ") {
    if (data.size() < 30) return kNeedMore;
    if (data.substr(23, 3) != "\x9D\x01\x2A") return kUnknown;
    // The low 14 bits are the side; the upper two are a scaling hint and must be masked off.
    return Known(LittleEndian16(data, 26) & 0x3FFF, LittleEndian16(data, 28) & 0x3FFF);
  }
  if (chunk == "VP8L") {
    if (data.size() < 25) return kNeedMore;
    if (ByteAt(data, 20) != 0x2F) return kUnknown;
    const uint32_t bits = LittleEndian32(data, 21);
    // Both sides are packed as 14 bits each, less one: 1920 x 1080 is stored as 1919 and 1079.
    return Known((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  if (chunk == "VP8X") {
    if (data.size() < 30) return kNeedMore;
    // The canvas sides are 24-bit values, also stored less one.
    return Known(LittleEndian24(data, 24) + 1, LittleEndian24(data, 27) + 1);
  }
  return kUnknown;
}

// One box of an ISO media file: where its content starts and where it ends (the end may
// lie past the bytes at hand).
struct Box {
  // Both are offsets from the start of the data, not from the box.
  size_t content = 0;
  size_t end = 0;
};
enum class Search { Found, Absent, NeedMore, Damaged };

// The first box of a type among the boxes from begin to end.
Search FindBox(std::string_view data, size_t begin, size_t end, std::string_view type, Box& box) {
  size_t at = begin;
  while (at < end) {
    // A box may end far past the bytes at hand (a 64-bit size): count what is left, never
    // add to the offset, so it cannot wrap.
    const size_t left = at < data.size() ? data.size() - at : 0;
    // At the top level the end is unlimited, so running out of bytes asks for more instead of
    // reporting the box absent.
    if (left < 8) return Search::NeedMore;
    uint64_t size = BigEndian32(data, at);
    size_t header = 8;
    if (size == 1) {  // a 64-bit size follows the type
      if (left < 16) return Search::NeedMore;
      size = static_cast<uint64_t>(BigEndian32(data, at + 8)) << 32 | BigEndian32(data, at + 12);
      header = 16;
    } else if (size == 0) {  // up to the end of what holds it
      size = end - at;
    }
    // A size below its own header would stall the walk or step back into the header; one past the
    // enclosing box would let the offset leave it.
    if (size < header || size > end - at) return Search::Damaged;
    if (data.substr(at + 4, 4) == type) {
      box = {at + header, at + static_cast<size_t>(size)};
      return Search::Found;
    }
    at += static_cast<size_t>(size);
  }
  return Search::Absent;
}

// Absent and Damaged are both final, as more bytes would not change them.
HeaderRead FromSearch(Search search) { return search == Search::NeedMore ? kNeedMore : kUnknown; }

// AVIF: meta > iprp > ipco > ispe. Of several (tiles, thumbnails, an alpha plane), the
// largest is the picture's.
HeaderRead ReadAvif(std::string_view data) {
  constexpr size_t kAnywhere = std::numeric_limits<size_t>::max();
  constexpr size_t kFullBoxHeader = 4;  // version and flags
  Box meta, properties, container;
  if (const Search s = FindBox(data, 0, kAnywhere, "meta", meta); s != Search::Found) {
    return FromSearch(s);
  }
  // Unlike iprp and ipco, meta has version and flags before its child boxes, so the search starts
  // four bytes later.
  if (const Search s = FindBox(data, meta.content + kFullBoxHeader, meta.end, "iprp", properties);
      s != Search::Found) {
    return FromSearch(s);
  }
  if (const Search s = FindBox(data, properties.content, properties.end, "ipco", container);
      s != Search::Found) {
    return FromSearch(s);
  }
  PixelSize largest;
  // Goes on until ipco is used up, since a later ispe may be larger: 160 x 120 followed by 4000 x
  // 3000 gives the second. If the bytes end earlier, no size is given yet.
  for (size_t at = container.content;;) {
    Box spatial;
    const Search s = FindBox(data, at, container.end, "ispe", spatial);
    if (s == Search::Absent) break;
    if (s != Search::Found) return FromSearch(s);
    if (spatial.content + kFullBoxHeader + 8 > data.size()) return kNeedMore;
    const uint32_t width = BigEndian32(data, spatial.content + kFullBoxHeader);
    const uint32_t height = BigEndian32(data, spatial.content + kFullBoxHeader + 4);
    if (static_cast<uint64_t>(width) * height >
        static_cast<uint64_t>(largest.width) * static_cast<uint64_t>(largest.height)) {
      largest = {Clamped(width), Clamped(height)};
    }
    at = spatial.end;
  }
  return Known(largest.width, largest.height);
}

}  // namespace

HeaderRead ReadJpegSize(std::string_view head) { return ReadJpeg(head); }
HeaderRead ReadPngSize(std::string_view head) { return ReadPng(head); }
HeaderRead ReadGifSize(std::string_view head) { return ReadGif(head); }
HeaderRead ReadBmpSize(std::string_view head) { return ReadBmp(head); }
HeaderRead ReadWebpSize(std::string_view head) { return ReadWebp(head); }
HeaderRead ReadAvifSize(std::string_view head) { return ReadAvif(head); }

bool PixelSizeReader::Feed(std::string_view bytes) {
  if (Decided()) return true;
  // head_ never grows past kMaxHeaderBytes; what is over the room is dropped.
  const size_t room = kMaxHeaderBytes - head_.size();
  head_.append(bytes.substr(0, room));
  read_ = ReadPixelSize(head_);
  // At the limit a reader's wish for more cannot be met, so the size counts as unknown.
  if (!Decided() && head_.size() >= kMaxHeaderBytes) read_ = kUnknown;
  // Swapping with an empty string frees the buffer, where clear() would usually keep its memory.
  if (Decided()) std::string().swap(head_);
  return Decided();
}

std::optional<PixelSize> ParsePixelSize(std::string_view text) {
  text = TrimBlanks(text);
  size_t by = text.find_first_of("xX");
  size_t byLength = 1;
  // The multiplication sign is two bytes in UTF-8 and wins over an x in the same text.
  if (const size_t times = text.find("\xC3\x97"); times != std::string_view::npos) {
    by = times;
    byLength = 2;
  }
  if (by == std::string_view::npos) return std::nullopt;
  const auto side = [](std::string_view digits) -> std::optional<int32_t> {
    digits = TrimBlanks(digits);
    // Six digits at most keep the value at or below 999999, so the sum cannot overflow.
    if (digits.empty() || digits.size() > 6) return std::nullopt;
    int32_t value = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    return value;
  };
  const auto width = side(text.substr(0, by));
  // Blanks around the sign are fine ("800 x 600"), but a second sign is no digit and makes the
  // text no size.
  const auto height = side(text.substr(by + byLength));
  if (!width || !height) return std::nullopt;
  return PixelSize{*width, *height};
}

}  // namespace trawlix
