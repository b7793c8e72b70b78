/*
 * Lays out text in justified lines and paints them character by character. BuildLines breaks the
 * text and notes for each line its spare pixels and gaps; GapExtra shares the pixels out, and
 * DrawLine adds them to the blanks' advances. The layout is not stored: AdjustBounds and
 * DoDrawText each build it again from the current text, width and font.
 */
#include "about/jst_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <cmath>

namespace trawlix {
namespace {

// Characters first through last, 1-based and inclusive; empty when last < first.
std::string Piece(std::string_view text, size_t first, size_t last) {
  if (last < first || first < 1) return "";
  return std::string(text.substr(first - 1, last - first + 1));
}

}  // namespace

// Each gap gets the whole quotient, and one pixel more where the running sum of the fractions
// passes a whole number. With 11 pixels over 4 gaps, the quotient is 2 and the fraction 0.75, so
// gaps 0 to 3 get 2, 2, 3 and 3.
int32_t TLineObj::GapExtra(int32_t k) const {
  if (FGaps == 0) return 0;
  const int32_t whole = FExtra / FGaps;
  const double fraction = static_cast<double>(FExtra) / FGaps - whole;
  if (k <= 0) return whole;
  const auto now = static_cast<int64_t>(std::trunc(k * fraction));
  const auto before = static_cast<int64_t>(std::trunc((k - 1) * fraction));
  return now > before ? whole + 1 : whole;
}

std::vector<TLineObj> BuildLines(std::string_view original, int width, const TextMeasure& measure) {
  std::string text(original);
  const size_t n = text.size();
  const auto at = [&](size_t position) -> char& { return text[position - 1]; };
  std::vector<TLineObj> lines;
  size_t i = 1;
  size_t lineStart = 1;
  // Starts at -1 because the blank a line is broken at is counted too but is no gap inside it: "aa
  // bb cc" broken before "cc" has passed two blanks and has one gap.
  int32_t gaps = -1;
  size_t lastBlank = 1;
  while (i < n) {
    const char c = at(i);
    if (c == '\t' || c == ' ') {
      at(i) = ' ';
      ++gaps;
      lastBlank = i;
      ++i;
    } else if (c == '\r') {
      lines.push_back({0, 0, Piece(text, lineStart, i - 1)});
      // A line feed right after the carriage return belongs to the same break, so the pair does
      // not make an empty line.
      lineStart = i + 1 <= n && at(i + 1) == '\n' ? i + 2 : i + 1;
      i = lineStart;
      gaps = -1;
    } else {
      ++i;
    }
    // The piece already includes the character at i, which the loop has not handled yet, so an
    // overflow is noticed one character ahead.
    if (measure(Piece(text, lineStart, std::min(i, n))) <= width) continue;
    // After a break the last blank may lie before the new line's start; such a blank must not be
    // used again.
    const std::string head = lastBlank >= lineStart ? Piece(text, lineStart, lastBlank - 1) : "";
    if (!head.empty()) {
      lines.push_back({width - measure(head), gaps, head});
      lineStart = lastBlank + 1;
      // Scanning goes back to the word after the blank, so that its characters and blanks are
      // counted for the new line.
      i = lineStart;
    } else {
      // A word wider than the label: cut where it overflows.
      lines.push_back({0, 0, Piece(text, lineStart, std::min(i, n))});
      lineStart = i;
    }
    gaps = -1;
  }
  // Runs for empty text as well, so there is at least one line and an auto-sized label keeps one
  // line's height.
  lines.push_back({0, 0, Piece(text, lineStart, n)});
  return lines;
}

TJstLabel::TJstLabel(QWidget* parent) : QLabel(parent) {
  setWordWrap(true);
  setObjectName("JstLabel");
}

void TJstLabel::SetAutoSize(bool autoSize) {
  // Turning it on sizes the label at once; turning it off leaves the last height fixed.
  autoSize_ = autoSize;
  AdjustBounds();
}

TextMeasure TJstLabel::Measure() const {
  const QFontMetrics metrics(font());
  return [metrics](std::string_view piece) {
    return metrics.horizontalAdvance(
        QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size())));
  };
}

int TJstLabel::LineHeight() const { return QFontMetrics(font()).boundingRect("Wg").height(); }

void TJstLabel::AdjustBounds() {
  if (!autoSize_) return;
  const auto lines = BuildLines(text().toStdString(), width(), Measure());
  // The new height brings another resize event, but the width and so the line count are the same,
  // and it ends there.
  setFixedHeight(static_cast<int>(lines.size()) * LineHeight());
}

void TJstLabel::DrawLine(QPainter& painter, const QRect& rect, const TLineObj& line) const {
  if (line.FText.empty()) return;
  const QFontMetrics metrics(font());
  const QString text = QString::fromStdString(line.FText);
  // Cumulative extents, and how many characters fit in the rectangle's width + 1.
  std::vector<int> extents;
  for (qsizetype count = 1; count <= text.size(); ++count) {
    const int extent = metrics.horizontalAdvance(text.left(count));
    if (extent > rect.width() + 1) break;
    extents.push_back(extent);
  }
  const size_t fit = extents.size();
  if (fit == 0) return;
  // One advance per character; the blanks take the line's extra pixels.
  std::vector<int> advances(fit);
  int32_t blanks = 0;
  // Runs from right to left because GapExtra numbers the gaps from the right end.
  for (size_t index = fit - 1; index >= 1; --index) {
    advances[index] = extents[index] - extents[index - 1];
    if (text[static_cast<qsizetype>(index)] == ' ') advances[index] += line.GapExtra(blanks++);
  }
  advances[0] = extents[0];
  const auto drawAt = [&](const QRect& where) {
    int x = where.left();
    const int baseline = where.top() + metrics.ascent();
    for (size_t index = 0; index < fit; ++index) {
      painter.drawText(x, baseline, QString(text[static_cast<qsizetype>(index)]));
      x += advances[index];
    }
  };
  if (isEnabled()) {
    painter.setPen(palette().color(QPalette::WindowText));
    drawAt(rect);
  } else {
    // A disabled label looks engraved: a light copy one pixel down and right, then the dark text
    // over it.
    painter.setPen(palette().color(QPalette::Light));
    drawAt(rect.translated(1, 1));
    painter.setPen(palette().color(QPalette::Dark));
    drawAt(rect);
  }
}

void TJstLabel::DoDrawText(QPainter& painter, const QRect& rect) const {
  painter.setFont(font());
  const int lineHeight = LineHeight();
  const auto lines = BuildLines(text().toStdString(), rect.width(), Measure());
  for (size_t n = 0; n < lines.size(); ++n) {
    const int top = std::min(rect.bottom(), rect.top() + static_cast<int>(n) * lineHeight);
    const int bottom = std::min(rect.bottom(), rect.top() + static_cast<int>(n + 1) * lineHeight);
    DrawLine(painter, QRect(QPoint(rect.left(), top), QPoint(rect.right(), bottom)), lines[n]);
  }
}

void TJstLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (autoFillBackground()) painter.fillRect(rect(), palette().color(backgroundRole()));
  DoDrawText(painter, contentsRect());
}

void TJstLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  AdjustBounds();
}

void TJstLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // A new font changes both where lines break and how tall they are.
  if (event->type() == QEvent::FontChange) AdjustBounds();
}

}  // namespace trawlix
