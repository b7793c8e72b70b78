#pragma once

#include <QImage>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace trawlix {

// An animated cursor (a RIFF "ACON" file): its frames in showing order and how long
// each stays, from the file's default rate in sixtieths of a second.
struct AnimatedCursor {
  std::vector<QImage> frames;
  int32_t jiffiesPerFrame = 0;  // 1/60 s
  int FrameIntervalMs() const { return jiffiesPerFrame * 1000 / 60; }
};

// The parts of an ACON file, before any frame is decoded.
struct AconChunks {
  int32_t frameCount = 0;
  int32_t stepCount = 0;
  int32_t displayRate = 0;              // jiffies per frame
  std::vector<std::string_view> icons;  // each an ICO or CUR file
  std::vector<uint32_t> sequence;       // frame index per step, when the file gives one
};

// Splits the bytes of an ACON file; nothing when they are not one (or are cut short).
std::optional<AconChunks> ParseAcon(std::string_view bytes);

// Reads an animated cursor file; nothing when it cannot be read or holds no frame.
std::optional<AnimatedCursor> ReadAnimatedCursor(const QString& path);

}  // namespace trawlix
