#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QSplitter>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "about/about_box.h"
#include "app/status_bar.h"
#include "app_fixture.h"
#include "harvest/image_record.h"
#include "support/dark_palette.h"
#include "support/event_loop.h"
#include "support/test_images.h"
#include "viewer/viewer.h"

namespace trawlix {
namespace {

// WCAG's contrast ratio of two colours: 1 (none) to 21 (black on white).
double Luminance(QColor colour) {
  const auto channel = [](double value) {
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
         0.0722 * channel(colour.blueF());
}
double Contrast(QColor a, QColor b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of an area have (its ground), and the strongest contrast any
// pixel of the area makes with it (its text or drawing).
struct AreaColours {
  QColor ground;
  double strongest = 1.0;
};
AreaColours ColoursOf(const QImage& image, const QRect& area) {
  std::map<QRgb, int> counts;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y)];
  }
  AreaColours colours;
  if (counts.empty()) return colours;
  colours.ground = QColor(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                            return a.second < b.second;
                          })->first);
  for (const auto& [pixel, count] : counts) {
    colours.strongest = std::max(colours.strongest, Contrast(QColor(pixel), colours.ground));
  }
  return colours;
}

class WindowTest : public testing::AppTest {
 protected:
  std::string Folder() const { return dir.File("kept"); }
};

TEST_F(WindowTest, UnderADarkThemeTextAndToolsReadOnTheirGround) {
  const QPalette former = QApplication::palette();
  const QString formerStyle = QApplication::style()->name();
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setPalette(testing::DarkPalette());
  Tmainform& w = Window();
  w.resize(900, 600);
  w.show();
  auto* row = new QTreeWidgetItem(w.lv_address, {"a-readable-name.png", "http://h/a.png"});
  ASSERT_TRUE(testing::WaitUntil([&] { return !w.lv_address->visualItemRect(row).isEmpty(); }));

  const QImage list = w.lv_address->viewport()->grab().toImage();
  const QRect rowArea = w.lv_address->visualItemRect(row);
  const AreaColours rowColours = ColoursOf(list, rowArea);
  EXPECT_GE(rowColours.strongest, 4.5) << "list row on " << rowColours.ground.name().toStdString();
  EXPECT_LT(Luminance(rowColours.ground), 0.2);  // the list is dark, as the theme is

  // The viewer's ground is dark too: what the theme writes on it would read.
  const QImage viewer = w.Viewer1->grab().toImage();
  const QColor viewerGround = ColoursOf(viewer, viewer.rect()).ground;
  EXPECT_GE(Contrast(viewerGround, testing::DarkPalette().color(QPalette::WindowText)), 4.5)
      << viewerGround.name().toStdString();

  // Every tool icon stands out from the bar (3:1, as for any drawing that is not text).
  for (QToolButton* tool : w.mainbar->findChildren<QToolButton*>()) {
    if (!tool->isVisible()) continue;  // the bar's overflow button, with nothing to show
    const QImage button = tool->grab().toImage();
    EXPECT_GE(ColoursOf(button, button.rect()).strongest, 3.0) << tool->objectName().toStdString();
  }
  // The About box's texts and links too.
  Tfrmabout about(shell);
  about.show();
  for (const char* name : {"JstLabel2", "HyperLink1"}) {
    QWidget* text = about.findChild<QWidget*>(name);
    ASSERT_NE(text, nullptr) << name;
    const QImage grabbed = text->grab().toImage();
    EXPECT_GE(ColoursOf(grabbed, grabbed.rect()).strongest, 4.5) << name;
  }
  window.reset();
  QApplication::setPalette(former);
  QApplication::setStyle(QStyleFactory::create(formerStyle));
}

// The gallery gets a share of a wider window, the user can move the splitter, and the
// window starts again with the size and the split it was closed with.
TEST_F(WindowTest, TheGalleryGrowsWithTheWindowAndTheLayoutIsKept) {
  {
    Tmainform& w = Window();
    w.ShowAsLastKept();  // nothing kept yet: maximised
    EXPECT_TRUE(w.isMaximized());
    w.setWindowState(Qt::WindowNoState);
    w.resize(1000, 600);
    ASSERT_TRUE(testing::WaitUntil([&] { return w.Splitter1->width() > 900; }));
    const int list = w.Splitter1->sizes().front();
    EXPECT_GT(list, 272 + 100);  // before, the list kept its 272 px at any width
    EXPECT_LT(list, w.Splitter1->sizes().back());
    // The gallery lays out three thumbnails beside each other (two before).
    for (int i = 0; i < 6; ++i) {
      new QTreeWidgetItem(w.lv_address, {QString("%1.png").arg(i), "http://h/"});
    }
    w.PageControl1->setCurrentWidget(w.findChild<QWidget*>("TabSheet2"));
    const auto galleryColumns = [&] {
      std::set<int> columns;
      for (int i = 0; i < 6; ++i) {
        columns.insert(w.lv_gallery->visualRect(w.lv_gallery->model()->index(i, 0)).x());
      }
      return columns.size();
    };
    EXPECT_TRUE(testing::WaitUntil([&] { return galleryColumns() >= 3; })) << galleryColumns();
    w.Splitter1->setSizes({600, w.Splitter1->width() - 605});  // the user drags the splitter
    w.menu_full->trigger();  // full screen and back: the split stays
    w.menu_full->trigger();
    EXPECT_TRUE(testing::WaitUntil([&] { return w.Splitter1->sizes().front() == 600; }))
        << w.Splitter1->sizes().front();
    ASSERT_TRUE(w.close());
  }
  window.reset();
  Tmainform& again = Window();
  again.ShowAsLastKept();
  EXPECT_TRUE(testing::WaitUntil([&] { return again.Splitter1->sizes().front() == 600; }))
      << again.Splitter1->sizes().front();
  EXPECT_FALSE(again.isMaximized());
  EXPECT_EQ(again.size(), QSize(1000, 600));
  // The list hidden and shown again comes back at the width it had.
  const int kept = again.Splitter1->sizes().front();
  again.menu_imagelist->trigger();
  again.menu_imagelist->trigger();
  EXPECT_EQ(again.Splitter1->sizes().front(), kept);
}

// A window manager lets the user shrink the window as far as its size hints say: a layout at
// a full screen's width leaves them no wider than before (before, every panel kept its width).
TEST_F(WindowTest, AWideLayoutLeavesTheWindowFreeToShrink) {
  Tmainform& w = Window();
  w.show();
  for (const QSize size : {QSize(1920, 1080), QSize(1280, 392)}) {
    w.resize(size);
    ASSERT_TRUE(testing::WaitUntil([&] { return w.width() == size.width(); }));
    w.layout()->activate();
    EXPECT_LE(w.minimumSizeHint().width(), 800) << size.width();
    EXPECT_LE(w.minimumSizeHint().height(), 500) << size.width();
    EXPECT_LE(w.minimumWidth(), 800);
  }
  w.resize(800, 500);
  ASSERT_TRUE(testing::WaitUntil([&] { return w.size() == QSize(800, 500); })) << w.size().width();
  // Each panel is laid out at the width it was given.
  int total = 0;
  const QList<QLabel*> panels = w.StatusBar3->findChildren<QLabel*>();
  ASSERT_EQ(panels.size(), 5);
  for (int panel = 0; panel < 5; ++panel) {
    total += w.StatusBar3->PanelWidth(panel);
    EXPECT_TRUE(testing::WaitUntil([&] {
      return panels[panel]->width() == w.StatusBar3->PanelWidth(panel);
    })) << panel;
  }
  EXPECT_EQ(total, 800);
}

// A window closed maximised starts maximised, and un-maximised it has the size it had before.
TEST_F(WindowTest, AWindowClosedMaximisedComesBackMaximisedWithItsNormalSize) {
  {
    Tmainform& w = Window();
    w.resize(1000, 650);
    w.show();
    ASSERT_TRUE(testing::WaitUntil([&] { return w.size() == QSize(1000, 650); }));
    w.showMaximized();
    ASSERT_TRUE(testing::WaitUntil([&] { return w.isMaximized(); }));
    ASSERT_TRUE(w.close());
  }
  window.reset();
  Tmainform& again = Window();
  again.ShowAsLastKept();
  EXPECT_TRUE(again.isMaximized());
  again.showNormal();
  EXPECT_TRUE(testing::WaitUntil([&] { return again.size() == QSize(1000, 650); }))
      << again.size().width() << "x" << again.size().height();
}

// A folder's record may name anything (folders are shared and downloaded): the desktop is
// handed web addresses alone, a search result's own page is its source page, and its texts
// are shown as text.
TEST_F(WindowTest, AHostileRecordHandsTheDesktopNothingButWebAddresses) {
  std::filesystem::create_directories(Folder());
  for (const char* name : {"a.png", "b.png", "c.png"}) {
    testing::WriteImage(Folder() + "/" + name, 10, 10, "PNG");
  }
  const ImageFacts launcher{.url = "file://" + Folder() + "/launch.desktop",
                            .page = "javascript:alert(1)",
                            .path = "a.png"};
  const ImageFacts result{.url = "https://api.test/v1/images/7",
                          .page = "https://api.test/v1/?q=owl",
                          .result = {.title = "<b>Big</b> owl",
                                     .creator = "<Unknown>",
                                     .source = "https://photos.test/owl-7"},
                          .path = "b.png"};
  const ImageFacts sneaky{.url = "http://h/c.png",
                          .page = "file:///etc/passwd",
                          .result = {.source = "javascript:alert(2)"},
                          .path = "c.png"};
  testing::WriteFile(
      Folder() + "/" + std::string(TImageRecord::kFileName),
      TImageRecord::Line(launcher) + TImageRecord::Line(result) + TImageRecord::Line(sneaky));
  Tmainform& w = Window();
  w.show();
  prompter.folderAnswers = {Folder() + "/"};
  w.menu_openfolder->trigger();
  ASSERT_EQ(w.lv_address->topLevelItemCount(), 3);
  prompter.shown.clear();
  for (int row = 0; row < 3; ++row) {
    w.lv_address->clearSelection();
    w.lv_address->topLevelItem(row)->setSelected(true);
    w.lv_addressDblClick();
    w.pmenu_sourcepage->trigger();
  }
  EXPECT_EQ(shell.opened,
            (std::vector<std::string>{"https://api.test/v1/images/7", "https://photos.test/owl-7",
                                      "http://h/c.png"}));
  const std::vector<std::string> told = prompter.Texts();
  ASSERT_EQ(told.size(), 3U);
  EXPECT_EQ(told[0],
            "Not opened: file://" + Folder() + "/launch.desktop is no web address (http or https)");
  EXPECT_EQ(told[1], "Not opened: javascript:alert(1) is no web address (http or https)");
  EXPECT_EQ(told[2], "Not opened: javascript:alert(2) is no web address (http or https)");
  EXPECT_EQ(w.lv_address->topLevelItem(1)->toolTip(0).toStdString(),
            "<p style='white-space:pre'>&lt;b&gt;Big&lt;/b&gt; owl\nBy &lt;Unknown&gt;</p>");
}

// Open Folder lists a job folder as its record knows it, with the image files the record
// does not know, and the commands act on its files.
TEST_F(WindowTest, OpenFolderListsAJobFolderWithoutAJob) {
  std::filesystem::create_directories(Folder());
  testing::WriteImage(Folder() + "/b.png", 30, 20, "PNG");
  testing::WriteImage(Folder() + "/a.png", 20, 10, "PNG");
  testing::WriteImage(Folder() + "/c.bmp", 10, 10, "BMP");
  testing::WriteFile(Folder() + "/.a.png.77.part", "partial");
  testing::WriteFile(Folder() + "/notes.txt", "not an image");
  testing::WriteImage(dir.File("outside.png"), 10, 10, "PNG");
  // A link in the folder is no file of it, whatever it points at.
  std::filesystem::create_symlink(dir.File("outside.png"), Folder() + "/linked.png");
  const ImageFacts b{.url = "http://h/b.png",
                     .page = "http://h/page.html",
                     .result = {.title = "Bay", .creator = "Ana", .licence = "CC BY 4.0"},
                     .path = "b.png"};
  const auto line = [](const char* name) {
    return TImageRecord::Line({.url = std::string("http://h/") + name, .path = name});
  };
  testing::WriteFile(Folder() + "/" + std::string(TImageRecord::kFileName),
                     TImageRecord::Line(b) + line("gone.png") +
                         // A name that leads out of the folder is no image of it.
                         R"({"file":"../outside.png","url":"http://h/outside.png"})"
                         "\n" +
                         line("a.png") + line("linked.png") + "{\"torn");

  Tmainform& w = Window();
  w.show();
  prompter.folderAnswers = {Folder() + "/"};
  w.menu_openfolder->trigger();
  QStringList rows;
  for (int i = 0; i < w.lv_address->topLevelItemCount(); ++i) {
    rows << w.lv_address->topLevelItem(i)->text(0) + " " + w.lv_address->topLevelItem(i)->text(1);
  }
  EXPECT_EQ(rows, (QStringList{"b.png http://h/b.png", "a.png http://h/a.png", "c.bmp "}));
  EXPECT_EQ(w.lv_address->topLevelItem(0)->toolTip(0),
            "<p style='white-space:pre'>Bay\nBy Ana\nLicence: CC BY 4.0</p>");
  EXPECT_EQ(w.StatusBar1->Text(0).toStdString(), "3 images in " + Folder() + "/");
  ASSERT_TRUE(testing::WaitUntil([&] { return !w.Viewer1->Loading(); }));
  EXPECT_EQ(w.Viewer1->FileName().toStdString(), Folder() + "/b.png");

  // The commands act on the folder's files; Open image directory shows the folder.
  w.lv_address->clearSelection();
  w.lv_address->topLevelItem(2)->setSelected(true);
  w.menu_deleteClick();
  EXPECT_FALSE(std::filesystem::exists(Folder() + "/c.bmp"));
  w.lv_address->clearSelection();
  w.lv_address->topLevelItem(0)->setSelected(true);
  w.pmenu_sourcepage->trigger();
  w.menu_openClick();
  EXPECT_EQ(shell.opened, (std::vector<std::string>{"http://h/page.html", Folder() + "/"}));

  // A folder that cannot be listed is told, and the list stays.
  prompter.shown.clear();
  prompter.folderAnswers = {dir.File("no-such-folder")};
  w.menu_openfolder->trigger();
  ASSERT_EQ(prompter.shown.size(), 2U);
  EXPECT_EQ(prompter.shown[1].text.rfind("Cannot open " + dir.File("no-such-folder"), 0), 0U);
  EXPECT_EQ(w.lv_address->topLevelItemCount(), 2);
}

}  // namespace
}  // namespace trawlix
