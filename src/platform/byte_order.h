/*
 * Builds unsigned numbers from two to four bytes in either byte order; shifting single bytes gives
 * the same result on every host. The wider reads combine the 16-bit ones.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trawlix {

// Whole numbers read from file formats' bytes at an offset the caller has checked.
inline uint32_t ByteAt(std::string_view data, size_t at) {
  // Where char is signed, 0xFF would widen to 0xFFFFFFFF and spoil the bytes combined with it.
  return static_cast<unsigned char>(data[at]);
}
inline uint32_t BigEndian16(std::string_view data, size_t at) {
  return ByteAt(data, at) << 8 | ByteAt(data, at + 1);
}
inline uint32_t BigEndian32(std::string_view data, size_t at) {
  return BigEndian16(data, at) << 16 | BigEndian16(data, at + 2);
}
inline uint32_t LittleEndian16(std::string_view data, size_t at) {
  return ByteAt(data, at) | ByteAt(data, at + 1) << 8;
}
inline uint32_t LittleEndian24(std::string_view data, size_t at) {
  return LittleEndian16(data, at) | ByteAt(data, at + 2) << 16;
}
inline uint32_t LittleEndian32(std::string_view data, size_t at) {
  return LittleEndian16(data, at) | LittleEndian16(data, at + 2) << 16;
}

}  // namespace trawlix
