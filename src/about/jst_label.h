#pragma once

#include <QLabel>
#include <QRect>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace trawlix {

// One laid-out line of a justified label.
struct TLineObj {
  int32_t FExtra = 0;  // pixels spread over the gaps; 0 when the line is not justified
  int32_t FGaps = 0;   // gaps that share them
  std::string FText;

  // Extra pixels of the k-th gap counted from the right end of the line, from 0.
  int32_t GapExtra(int32_t k) const;
};

// Width in pixels of a piece of text.
using TextMeasure = std::function<int(std::string_view text)>;

// Breaks text into lines of at most width pixels, justifying every line that was broken
// at a blank; the last line of a paragraph (before a carriage return, or of the text)
// is not justified. A word wider than the width is cut where it overflows.
std::vector<TLineObj> BuildLines(std::string_view text, int width, const TextMeasure& measure);

// A multi-line label whose lines reach both edges: the blanks of each line are widened
// so that its last word ends at the right edge.
class TJstLabel : public QLabel {
 public:
  explicit TJstLabel(QWidget* parent = nullptr);

  void SetAutoSize(bool autoSize);
  bool AutoSize() const { return autoSize_; }
  // Sets the height from the line count when AutoSize is on.
  void AdjustBounds();
  // Draws one line into rect with a per-character advance.
  void DrawLine(QPainter& painter, const QRect& rect, const TLineObj& line) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void DoDrawText(QPainter& painter, const QRect& rect) const;
  TextMeasure Measure() const;
  int LineHeight() const;

  bool autoSize_ = false;
};

}  // namespace trawlix
