/*
 * Checks the about box from the bottom up: line breaking and the spread of extra pixels as plain
 * functions, then the link label and the whole form as widgets. The text tests use a fixed
 * character width so that expected pixels can be worked out by hand. The widget tests send events
 * and clicks directly and read the opened addresses from a recording shell. They need a
 * QApplication to exist before they run.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QPushButton>
#include <string>
#include <vector>

#include "about/about_box.h"
#include "about/hyper_link.h"
#include "about/jst_label.h"
#include "about/product.h"
#include "support/recording_shell.h"

namespace trawlix {
namespace {

// Ten pixels per character, blanks included.
int FixedWidth(std::string_view text) { return static_cast<int>(text.size()) * 10; }

// The compared parts of a built line: its text, the pixels it falls short of the width, and the
// gaps that share them.
struct Line {
  std::string text;
  int32_t extra;
  int32_t gaps;
  bool operator==(const Line&) const = default;
};

std::vector<Line> Lines(std::string_view text, int width) {
  std::vector<Line> lines;
  for (const TLineObj& line : BuildLines(text, width, FixedWidth)) {
    lines.push_back({line.FText, line.FExtra, line.FGaps});
  }
  return lines;
}

// GoogleTest finds this by argument lookup and prints a failed comparison in the form the table is
// written in.
void PrintTo(const Line& line, std::ostream* out) {
  *out << "{\"" << line.text << "\", " << line.extra << ", " << line.gaps << "}";
}

// At ten pixels a character, "aa bb cc" takes 80, so width 90 leaves 10 for its two gaps, while
// "aaa bbb ccc" fills 110 exactly and stays whole. In the case without blanks, the character that
// crosses the edge at 35 ends one line and also opens the next.
TEST(BuildLines, BreaksAtBlanksAndJustifiesTheBrokenLines) {
  const struct {
    const char* text;
    int width;
    std::vector<Line> lines;
  } cases[] = {
      {"aaa bbb ccc", 110, {{"aaa bbb ccc", 0, 0}}},
      {"aa bb cc dd", 90, {{"aa bb cc", 10, 2}, {"dd", 0, 0}}},  // 10 short over two gaps
      {"aa bb cc dd", 91, {{"aa bb cc", 11, 2}, {"dd", 0, 0}}},  // 11 short
      {"ab\r\ncd ef", 1000, {{"ab", 0, 0}, {"cd ef", 0, 0}}},
      {"ab\rcd", 1000, {{"ab", 0, 0}, {"cd", 0, 0}}},
      {"a\tb c", 1000, {{"a b c", 0, 0}}},
      {"a b\t", 1000, {{"a b\t", 0, 0}}},  // the last character is never looked at
      {"abcdefghij", 35, {{"abcd", 0, 0}, {"defg", 0, 0}, {"ghij", 0, 0}, {"j", 0, 0}}},
      {"", 100, {{"", 0, 0}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Lines(c.text, c.width), c.lines) << "text: " << c.text << " width " << c.width;
  }
}

// Every gap gets the whole quotient, and gap k one more when trunc(k f) grows, f being the
// fraction left over. For 8 over 3 the quotient is 2 and f is 2/3: trunc gives 0, 0, 1 for k = 0,
// 1, 2, hence 2, 2, 3. Without gaps the answer is 0 whatever the extra.
TEST(GapExtra, SpreadsTheExtraPixelsFromTheRight) {
  const struct {
    int32_t extra;
    int32_t gaps;
    std::vector<int32_t> perGap;  // k = 0, 1, ...
  } cases[] = {
      {10, 2, {5, 5}},   {11, 2, {5, 5}},  // one pixel short
      {7, 3, {2, 2, 2}},                   // f = 1/3: trunc(k f) never grows before k = 3
      {8, 3, {2, 2, 3}}, {0, 0, {0}},     {5, 0, {0, 0}},
  };
  for (const auto& c : cases) {
    const TLineObj line{c.extra, c.gaps, "x"};
    for (size_t k = 0; k < c.perGap.size(); ++k) {
      EXPECT_EQ(line.GapExtra(static_cast<int32_t>(k)), c.perGap[k])
          << c.extra << " over " << c.gaps << ", gap " << k;
    }
  }
}

using testing::RecordingShell;

TEST(THyperLink, ChangesColourUnderTheMouseAndOpensItsAddress) {
  RecordingShell shell;
  THyperLink link(shell);
  link.URL = "https://example.test/";
  int afterClicks = 0;
  link.OnAfterClick = [&](THyperLink&) { ++afterClicks; };
  EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(Qt::black));
  // Sent straight to the widget, so the test needs neither a visible window nor a real pointer.
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QApplication::sendEvent(&link, &enter);
  EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(Qt::blue));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&link, &leave);
  EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(Qt::black));
  link.Click();
  EXPECT_EQ(shell.opened, std::vector<std::string>{"https://example.test/"});
  // With CanStart off a click opens nothing more, yet OnAfterClick still runs, which is why it
  // counts two clicks against one opened address.
  link.CanStart = false;
  link.Click();
  EXPECT_EQ(shell.opened.size(), 1u);
  EXPECT_EQ(afterClicks, 2);
  link.SetUnSenseColor(Qt::darkGreen);
  EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(Qt::darkGreen));
}

TEST(Tfrmabout, NamesTheProductAndLinksToTheMaker) {
  RecordingShell shell;
  Tfrmabout about(shell);
  EXPECT_EQ(about.windowTitle(), "About Trawlix ");
  EXPECT_EQ(about.size(), QSize(371, 229));
  EXPECT_TRUE(about.JstLabel2->text().startsWith("Trawlix"));
  EXPECT_TRUE(about.JstLabel2->text().contains("Version 1.70"));
  EXPECT_EQ(about.HyperLink1->text(), QString("Homepage : ") + kHomePage);
  EXPECT_EQ(about.HyperLink2->URL, std::string("mailto:") + kMailAddress);
  about.HyperLink1->Click();
  EXPECT_EQ(shell.opened, std::vector<std::string>{kHomePage});
  // Shown first, because a form that was never shown is invisible anyway and the check after the
  // click would prove nothing.
  about.show();
  about.Button1->click();
  EXPECT_FALSE(about.isVisible());
  // The three items stand on lines of their own.
  const auto lines =
      BuildLines(about.JstLabel2->text().toStdString(), about.JstLabel2->contentsRect().width(),
                 [&](std::string_view text) {
                   return about.JstLabel2->fontMetrics().horizontalAdvance(
                       QString::fromStdString(std::string(text)));
                 });
  // Stops the test here if it fails, as the lines are indexed below. The real font decides the
  // wrapping, so there may be more than three.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0].FText.substr(0, 7), "Trawlix");
  EXPECT_NE(lines[1].FText.find("Version 1.70"), std::string::npos);
}

}  // namespace
}  // namespace trawlix
