#pragma once

#include <QColor>
#include <string>
#include <vector>

namespace trawlix::testing {

// Picture files made by the tests, of a given size and colour.
void WriteImage(const std::string& path, int width, int height, const char* format,
                QColor colour = Qt::darkCyan);
// An AVIF, encoded with libavif (Qt writes no AVIF).
void WriteAvif(const std::string& path, int width, int height);
// A GIF of two frames (Qt reads GIF but does not write it).
void WriteGif(const std::string& path, int width, int height);
// An animated cursor: one icon per colour, the rate in sixtieths of a second.
void WriteAni(const std::string& path, const std::vector<QColor>& frames, int jiffies,
              int size = 32);

}  // namespace trawlix::testing
