/*
 * Turns an animated cursor file into pictures in two steps: ParseAcon splits the bytes into header
 * values, step order and icon pieces, then ReadAnimatedCursor decodes the pieces with Qt and lays
 * them out in that order. The pieces are views, not copies, so the file's bytes must outlive them.
 */
#include "imaging/ani_reader.h"

#include <QByteArray>
#include <QFile>
#include <cstring>

#include "platform/byte_order.h"

namespace trawlix {
namespace {

// Walks the chunks of a RIFF list body: four-character id, 32-bit size, data, padding
// to an even length. False when a chunk claims more bytes than there are.
template <typename Visit>
bool ForEachChunk(std::string_view body, Visit&& visit) {
  size_t at = 0;
  while (at + 8 <= body.size()) {
    const std::string_view id = body.substr(at, 4);
    const uint32_t size = LittleEndian32(body, at + 4);
    // Compared with what is left after the 8-byte chunk head, so a huge size is refused before
    // substr could quietly shorten it.
    if (size > body.size() - at - 8) return false;
    visit(id, body.substr(at + 8, size));
    // The size leaves out the padding: a 5-byte chunk at 0 puts the next one at 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1u);
  }
  return true;
}

}  // namespace

std::optional<AconChunks> ParseAcon(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "ACON") {
    return std::nullopt;
  }
  const uint32_t riffSize = LittleEndian32(bytes, 4);
  // The RIFF size also counts the four bytes of "ACON", which are already passed; bytes after the
  // RIFF end are left out.
  const std::string_view body = bytes.substr(12, std::min<size_t>(riffSize - 4, bytes.size() - 12));
  AconChunks acon;
  bool haveHeader = false;
  const bool whole = ForEachChunk(body, [&](std::string_view id, std::string_view data) {
    if (id == "anih" && data.size() >= 36) {
      haveHeader = true;
      acon.frameCount = static_cast<int32_t>(LittleEndian32(data, 4));
      acon.stepCount = static_cast<int32_t>(LittleEndian32(data, 8));
      acon.displayRate = static_cast<int32_t>(LittleEndian32(data, 28));
    } else if (id == "seq " && data.size() >= 4) {
      for (size_t at = 0; at + 4 <= data.size(); at += 4)
        acon.sequence.push_back(LittleEndian32(data, at));
    } else if (id == "LIST" && data.size() >= 4 && data.substr(0, 4) == "fram") {
      ForEachChunk(data.substr(4), [&](std::string_view frameId, std::string_view frame) {
        if (frameId == "icon") acon.icons.push_back(frame);
      });
    }
  });
  if (!whole || !haveHeader || acon.icons.empty()) return std::nullopt;
  return acon;
}

std::optional<AnimatedCursor> ReadAnimatedCursor(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  const auto acon =
      ParseAcon(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  if (!acon) return std::nullopt;
  std::vector<QImage> decoded;
  for (const std::string_view icon : acon->icons) {
    const QByteArray data(icon.data(), static_cast<qsizetype>(icon.size()));
    QImage image = QImage::fromData(data, "ICO");
    if (image.isNull()) image = QImage::fromData(data, "CUR");
    // One bad icon ends the reading: leaving it out would shift the positions that the sequence
    // counts by.
    if (image.isNull()) return std::nullopt;
    decoded.push_back(std::move(image));
  }
  AnimatedCursor cursor;
  // Without a usable rate a frame stays 10 jiffies, which FrameIntervalMs turns into 166 ms.
  cursor.jiffiesPerFrame = acon->displayRate > 0 ? acon->displayRate : 10;
  if (acon->sequence.empty()) {
    cursor.frames = std::move(decoded);
  } else {
    for (const uint32_t index : acon->sequence) {
      // The sequence may repeat frames: 0, 1, 2, 1 shows four from three icons. An index past the
      // icons is passed over.
      if (index < decoded.size()) cursor.frames.push_back(decoded[index]);
    }
  }
  if (cursor.frames.empty()) return std::nullopt;
  return cursor;
}

}  // namespace trawlix
