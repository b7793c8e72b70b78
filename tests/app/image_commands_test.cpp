#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <memory>

#include "app/status_bar.h"
#include "app_fixture.h"
#include "support/event_loop.h"
#include "support/test_images.h"
#include "viewer/thumbnails.h"
#include "viewer/viewer.h"

namespace trawlix {
namespace {

class ImageCommandsTest : public testing::AppTest {
 protected:
  ImageCommandsTest() {
    shared.jobinfo.jobpath = dir.File("job");
    std::filesystem::create_directories(dir.File("job"));
  }
  // Lists n pictures named 0.bmp, 1.bmp, ... as downloads would.
  void List(int n) {
    for (int i = 0; i < n; ++i) Add(std::to_string(i) + ".bmp", 40 + i, 30);
  }
  void Add(const std::string& name, int width = 40, int height = 30) {
    testing::WriteImage(dir.File("job/" + name), width, height, "BMP");
    new QTreeWidgetItem(Window().lv_address,
                        {QString::fromStdString(name), QString::fromStdString("http://h/" + name)});
  }
  void Select(int index) {
    QTreeWidgetItem* item = Window().lv_address->topLevelItem(index);
    Window().lv_address->setCurrentItem(item);
    item->setSelected(true);
    // The viewer decodes on a worker; its load event comes with the picture.
    ASSERT_TRUE(testing::WaitUntil([&] { return !Window().Viewer1->Loading(); }));
  }
  int Selected() {
    const auto selected = Window().lv_address->selectedItems();
    return selected.isEmpty() ? -1 : Window().lv_address->indexOfTopLevelItem(selected.front());
  }
  QStringList Captions() {
    QStringList captions;
    for (int i = 0; i < Window().lv_address->topLevelItemCount(); ++i) {
      captions << Window().lv_address->topLevelItem(i)->text(0);
    }
    return captions;
  }
};

TEST_F(ImageCommandsTest, SelectingAnImageShowsItCentred) {
  Tmainform& w = Window();
  w.resize(900, 600);
  w.show();
  Add("wide.bmp", 100, 50);
  Select(0);
  EXPECT_EQ(w.Viewer1->FileName().toStdString(), dir.File("job/wide.bmp"));
  EXPECT_EQ(w.picwidth, 100);
  EXPECT_EQ(w.picheight, 50);
  EXPECT_EQ(w.Viewer1->Viewport().Left(), RoundHalfEven((w.Viewer1->width() - 100) / 2.0));
  EXPECT_EQ(w.Viewer1->Viewport().Top(), RoundHalfEven((w.Viewer1->height() - 50) / 2.0));
  EXPECT_EQ(w.showindex, 0);

  // A picture larger than the viewer is shown fitted, and centred by that size.
  Add("huge.bmp", 3000, 2000);
  Select(1);
  const TViewport& viewport = w.Viewer1->Viewport();
  ASSERT_TRUE(viewport.Stretch());
  EXPECT_EQ(viewport.Width(), w.Viewer1->width());
  EXPECT_EQ(viewport.Left(), 0);
  EXPECT_EQ(viewport.Top(), RoundHalfEven((w.Viewer1->height() - viewport.Height()) / 2.0));
  EXPECT_GT(viewport.Top(), 0);
  EXPECT_EQ(w.showindex, 1);
}

TEST_F(ImageCommandsTest, DeleteSelectsTheNextItem) {
  const struct {
    int items;
    int deleted;
    int selectedAfter;
  } cases[] = {{5, 4, 0}, {5, 2, 2}, {5, 0, 0}, {1, 0, -1}};
  for (const auto& c : cases) {
    Window().lv_address->clear();
    List(c.items);
    Select(c.deleted);
    const QString deletedName = Window().lv_address->topLevelItem(c.deleted)->text(0);
    Window().menu_deleteClick();
    EXPECT_EQ(Window().lv_address->topLevelItemCount(), c.items - 1);
    EXPECT_FALSE(std::filesystem::exists(dir.File("job/" + deletedName.toStdString())));
    EXPECT_EQ(Selected(), c.selectedAfter) << c.items << " items, deleted " << c.deleted;
    if (c.selectedAfter == 2) {
      EXPECT_EQ(Window().lv_address->topLevelItem(2)->text(0), "3.bmp");
    }
  }
  EXPECT_TRUE(prompter.shown.empty());
}

TEST_F(ImageCommandsTest, TheDeleteKeyDeletesAndAMissingFileIsDroppedWithAMessage) {
  List(3);
  Select(1);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(Window().lv_address, &press);
  EXPECT_EQ(Captions(), (QStringList{"0.bmp", "2.bmp"}));
  std::filesystem::remove(dir.File("job/0.bmp"));
  Select(0);
  Window().menu_delete->trigger();  // the list's pop-up menu shares the menu's action
  EXPECT_TRUE(Window().PopupMenu1->actions().contains(Window().menu_delete));
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{"file not exist!"});
  EXPECT_EQ(Captions(), QStringList{"2.bmp"});
}

// Delete goes to the desktop's Trash, as a file manager's does; Shift+Delete passes it by,
// after a question even for one image.
TEST_F(ImageCommandsTest, DeleteGoesToTheTrashAndShiftDeleteDeletesAfterAQuestion) {
  const testing::ScopedEnv data{"XDG_DATA_HOME", dir.File("data")};
  const std::string trash = dir.File("data/Trash");
  List(4);
  Select(0);
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(Window().lv_address, &del);
  EXPECT_EQ(Captions(), (QStringList{"1.bmp", "2.bmp", "3.bmp"}));
  EXPECT_TRUE(std::filesystem::exists(trash + "/files/0.bmp"));
  EXPECT_TRUE(std::filesystem::exists(trash + "/info/0.bmp.trashinfo"));
  EXPECT_TRUE(prompter.shown.empty());

  // The application takes its modifiers from the last key event, and the release of Shift
  // still carries Shift: a key without modifiers lets it go for the tests that follow.
  const auto shiftDelete = [&] {
    QTest::keyClick(Window().lv_address, Qt::Key_Delete, Qt::ShiftModifier);
    QTest::keyRelease(Window().lv_address, Qt::Key_Control);
  };
  Select(0);
  shiftDelete();  // answered Cancel: it stays
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{"Delete 1.bmp for good?"});
  EXPECT_EQ(Captions().size(), 3);
  prompter.shown.clear();
  prompter.confirmAnswers = {true};
  Select(0);
  shiftDelete();
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{"Delete 1.bmp for good?"});
  EXPECT_EQ(Captions(), (QStringList{"2.bmp", "3.bmp"}));
  EXPECT_FALSE(std::filesystem::exists(dir.File("job/1.bmp")));
  EXPECT_FALSE(std::filesystem::exists(trash + "/files/1.bmp"));

  prompter.shown.clear();
  prompter.confirmAnswers = {true};
  for (int row = 0; row < 2; ++row) Window().lv_address->topLevelItem(row)->setSelected(true);
  shiftDelete();
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{"Delete 2 images for good?"});
  EXPECT_TRUE(Captions().empty());
  EXPECT_FALSE(std::filesystem::exists(trash + "/files/2.bmp"));
}

TEST_F(ImageCommandsTest, CommandsNeedASelectedImage) {
  List(2);
  Window().lv_address->clearSelection();
  Window().menu_deleteClick();
  Window().menu_movetoClick();
  Window().menu_copytoClick();
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>(3, "You should select a image first"));
  EXPECT_EQ(Window().lv_address->topLevelItemCount(), 2);
}

TEST_F(ImageCommandsTest, MoveAndCopyNeverOverwrite) {
  std::filesystem::create_directories(dir.File("elsewhere"));
  List(2);
  testing::WriteFile(dir.File("elsewhere/0.bmp"), "old");
  const std::string elsewhere = dir.File("elsewhere") + "/";  // a trailing separator too
  Select(0);
  prompter.folderAnswers = {elsewhere, elsewhere};
  Window().menu_copytoClick();
  Window().menu_movetoClick();
  EXPECT_EQ(prompter.Texts(), (std::vector<std::string>{"select a directory", "copy file error",
                                                        "select a directory", "move file error"}));
  EXPECT_EQ(testing::ReadFile(dir.File("elsewhere/0.bmp")), "old");
  EXPECT_EQ(Window().lv_address->topLevelItemCount(), 2);

  prompter.shown.clear();
  Select(1);
  prompter.folderAnswers = {elsewhere, elsewhere, std::nullopt};
  Window().menu_copytoClick();
  EXPECT_TRUE(std::filesystem::exists(dir.File("elsewhere/1.bmp")));
  EXPECT_EQ(Window().lv_address->topLevelItemCount(), 2);
  std::filesystem::remove(dir.File("elsewhere/1.bmp"));
  Window().menu_movetoClick();
  EXPECT_TRUE(std::filesystem::exists(dir.File("elsewhere/1.bmp")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("job/1.bmp")));
  EXPECT_EQ(Captions(), QStringList{"0.bmp"});
  Select(0);
  Window().menu_movetoClick();  // chooser cancelled: nothing
  EXPECT_EQ(Captions(), QStringList{"0.bmp"});
}

// Several selected images: one question before a deletion, every image acted on, and what
// failed told in one message at the end.
TEST_F(ImageCommandsTest, CommandsActOnEverySelectedImage) {
  std::filesystem::create_directories(dir.File("elsewhere"));
  const std::string elsewhere = dir.File("elsewhere");
  const auto selectRows = [&](std::initializer_list<int> rows) {
    Window().lv_address->clearSelection();
    for (const int row : rows) Window().lv_address->topLevelItem(row)->setSelected(true);
  };
  const auto exists = [&](const std::string& path) {
    return std::filesystem::exists(dir.File(path));
  };

  // Delete, answered Cancel: nothing goes.
  List(5);
  selectRows({1, 3});
  Window().menu_deleteClick();
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{"Delete 2 images?"});
  EXPECT_EQ(Captions().size(), 5);

  // Yes: each goes as one would; a file gone meanwhile leaves the list and is told.
  prompter.shown.clear();
  std::filesystem::remove(dir.File("job/4.bmp"));
  selectRows({1, 3, 4});
  prompter.confirmAnswers = {true};
  Window().menu_deleteClick();
  EXPECT_EQ(Captions(), (QStringList{"0.bmp", "2.bmp"}));
  EXPECT_FALSE(exists("job/1.bmp") || exists("job/3.bmp"));
  EXPECT_EQ(prompter.Texts(),
            (std::vector<std::string>{"Delete 3 images?",
                                      "1 of 3 images was not deleted:\n4.bmp: file not exist!"}));
  EXPECT_EQ(Selected(), 1);  // the row that came where the first deleted one stood

  // Copy to: one folder for all; a name the folder has already is not overwritten.
  prompter.shown.clear();
  Window().lv_address->clear();
  List(3);
  testing::WriteFile(dir.File("elsewhere/1.bmp"), "old");
  selectRows({0, 1, 2});
  prompter.folderAnswers = {elsewhere};
  Window().menu_copytoClick();
  EXPECT_TRUE(exists("elsewhere/0.bmp") && exists("elsewhere/2.bmp"));
  EXPECT_EQ(testing::ReadFile(dir.File("elsewhere/1.bmp")), "old");
  EXPECT_EQ(prompter.Texts(),
            (std::vector<std::string>{"select a directory",
                                      "1 of 3 images was not copied:\n1.bmp: copy file error"}));
  EXPECT_EQ(Captions().size(), 3);

  // Move to: what moved leaves the list, what failed stays.
  prompter.shown.clear();
  std::filesystem::remove(dir.File("elsewhere/0.bmp"));
  selectRows({0, 1});
  prompter.folderAnswers = {elsewhere};
  Window().menu_movetoClick();
  EXPECT_EQ(Captions(), (QStringList{"1.bmp", "2.bmp"}));
  EXPECT_TRUE(exists("elsewhere/0.bmp") && exists("job/1.bmp"));
  EXPECT_EQ(prompter.Texts(),
            (std::vector<std::string>{"select a directory",
                                      "1 of 2 images was not moved:\n1.bmp: move file error"}));
  EXPECT_EQ(Selected(), -1);

  // Nothing failed: no message after the chooser.
  prompter.shown.clear();
  selectRows({0, 1});
  prompter.folderAnswers = {dir.File("job")};  // copied onto themselves: refused, both told
  Window().menu_copytoClick();
  ASSERT_EQ(prompter.shown.size(), 2U);
  EXPECT_EQ(prompter.shown[1].text.substr(0, 29), "2 of 2 images were not copied");
  prompter.shown.clear();
  std::filesystem::remove_all(dir.File("elsewhere"));
  std::filesystem::create_directories(dir.File("elsewhere"));
  selectRows({0, 1});
  prompter.folderAnswers = {elsewhere};
  Window().menu_movetoClick();
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{"select a directory"});
  EXPECT_TRUE(Captions().isEmpty());
}

// Selecting in the gallery selects whole rows of the list, and accessibility tools are told
// which rows those are.
TEST_F(ImageCommandsTest, TheGallerysSelectionIsWholeRowsOfTheList) {
  Tmainform& w = Window();
  w.resize(800, 500);
  w.show();
  List(4);
  // Before the gallery was ever shown or laid out, its cells have their size already.
  QAccessibleInterface* unshown = QAccessible::queryAccessibleInterface(w.lv_gallery);
  ASSERT_NE(unshown, nullptr);
  ASSERT_EQ(unshown->childCount(), 4);
  EXPECT_EQ(unshown->child(0)->rect().size(),
            w.lv_gallery->visualRect(w.lv_gallery->model()->index(0, 0)).size());
  EXPECT_FALSE(unshown->child(0)->rect().isEmpty());
  w.PageControl1->setCurrentWidget(w.findChild<QWidget*>("TabSheet2"));
  QAbstractItemModel& rows = *w.lv_gallery->model();
  w.lv_gallery->selectionModel()->clear();
  w.lv_gallery->setCurrentIndex(rows.index(1, 0));
  const QRect third = w.lv_gallery->visualRect(rows.index(3, 0));
  ASSERT_TRUE(third.isValid());
  // A click with Ctrl held, as a user adds a thumbnail to what is selected.
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent click(
        type, QPointF(third.center()),
        w.lv_gallery->viewport()->mapToGlobal(QPointF(third.center())), Qt::LeftButton,
        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::ControlModifier);
    QApplication::sendEvent(w.lv_gallery->viewport(), &click);
  }
  const QModelIndexList selected = w.lv_address->selectionModel()->selectedRows();
  QList<int> selectedRows;
  for (const QModelIndex& index : selected) selectedRows << index.row();
  std::sort(selectedRows.begin(), selectedRows.end());
  EXPECT_EQ(selectedRows, (QList<int>{1, 3}));
  for (const int row : {1, 3}) {
    EXPECT_TRUE(w.lv_address->topLevelItem(row)->isSelected());
    EXPECT_TRUE(w.lv_address->selectionModel()->isSelected(
        w.lv_address->model()->index(row, 1)));  // the Url too
  }
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(w.lv_address);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->tableInterface(), nullptr);
  QList<int> told = list->tableInterface()->selectedRows();
  std::sort(told.begin(), told.end());
  EXPECT_EQ(told, (QList<int>{1, 3}));

  // The gallery shows each thumbnail once to them, with its place and size.
  QAccessibleInterface* gallery = QAccessible::queryAccessibleInterface(w.lv_gallery);
  ASSERT_NE(gallery, nullptr);
  ASSERT_EQ(gallery->childCount(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(gallery->child(i)->text(QAccessible::Name), QString("%1.bmp").arg(i));
    EXPECT_FALSE(gallery->child(i)->rect().isEmpty()) << i;
  }
}

TEST_F(ImageCommandsTest, AFileNamedWithBlanksIsShownAndDeletedAsListed) {
  Add("plain.bmp", 30, 20);
  Add(" spaced.bmp", 20, 10);  // a leading blank is part of the saved name
  Select(0);
  Select(1);
  EXPECT_EQ(Window().Viewer1->FileName().toStdString(), dir.File("job/ spaced.bmp"));
  EXPECT_EQ(Window().Viewer1->ImageWidth(), 20);
  Window().menu_deleteClick();
  EXPECT_TRUE(prompter.shown.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.File("job/ spaced.bmp")));
}

TEST_F(ImageCommandsTest, AfterAMoveNoOtherRowIsSelected) {
  std::filesystem::create_directories(dir.File("elsewhere"));
  List(3);
  Select(1);
  const QString shown = Window().Viewer1->FileName();
  prompter.folderAnswers = {dir.File("elsewhere")};
  Window().menu_movetoClick();
  EXPECT_EQ(Captions(), (QStringList{"0.bmp", "2.bmp"}));
  EXPECT_EQ(Selected(), -1);
  EXPECT_EQ(Window().lv_address->currentItem(), nullptr);
  EXPECT_EQ(Window().Viewer1->FileName(), shown);  // nothing else was shown
}

TEST_F(ImageCommandsTest, DoubleClickOpensTheImagesAddressAndOpenShowsTheFolder) {
  List(1);
  Select(0);
  Window().lv_addressDblClick();
  Window().menu_openClick();
  shared.jobinfo.jobpath.clear();
  Store("savepath=/stored/pics/\n");
  Window().menu_openClick();
  EXPECT_EQ(shell.opened,
            (std::vector<std::string>{"http://h/0.bmp", dir.File("job"), "/stored/pics/"}));
}

TEST_F(ImageCommandsTest, TheSlideShowWalksTheListAndRestsAfterTheLast) {
  Tmainform& w = Window();
  List(5);
  w.cb_autoshow->click();
  EXPECT_TRUE(w.AutoShow());
  EXPECT_TRUE(w.showtimer.isActive());
  EXPECT_EQ(w.showtimer.interval(), 500);  // until the slider first moves
  std::vector<int> shown;
  for (int tick = 0; tick < 6; ++tick) {
    w.showtimerTimer();
    shown.push_back(Selected());
  }
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4, 4}));
  Add("5.bmp");  // a sixth download goes on with the show
  w.showtimerTimer();
  EXPECT_EQ(Selected(), 5);
  EXPECT_EQ(w.Viewer1->FileName().toStdString(), dir.File("job/5.bmp"));

  // After deletions the position wraps.
  w.showindex = 9;
  w.showtimerTimer();
  EXPECT_EQ(Selected(), 9 % 6);

  w.RxSlider1->setValue(500);
  EXPECT_EQ(w.showtimer.interval(), 50);
  w.RxSlider1->setValue(0);
  EXPECT_EQ(w.showtimer.interval(), 550);
  w.cb_autoshow->click();
  EXPECT_FALSE(w.showtimer.isActive());
  const int before = Selected();
  w.showtimerTimer();
  EXPECT_EQ(Selected(), before);
}

TEST_F(ImageCommandsTest, TheGalleryShowsTheListsImagesAndSharesItsSelection) {
  Tmainform& w = Window();
  w.resize(800, 500);
  w.show();
  List(3);
  QAbstractItemModel& rows = *w.lv_gallery->model();
  EXPECT_EQ(rows.rowCount(), 3);
  w.PageControl1->setCurrentWidget(w.findChild<QWidget*>("TabSheet2"));
  w.lv_gallery->setCurrentIndex(rows.index(2, 0));
  EXPECT_EQ(Selected(), 2);
  EXPECT_EQ(w.Viewer1->FileName().toStdString(), dir.File("job/2.bmp"));  // the viewer follows
  Select(0);
  EXPECT_TRUE(w.lv_gallery->selectionModel()->isSelected(rows.index(0, 0)));
  EXPECT_FALSE(w.lv_gallery->selectionModel()->isSelected(rows.index(2, 0)));

  // Thumbnails are made off the GUI thread for the cells painted, then shown.
  const QString first = QString::fromStdString(dir.File("job/0.bmp"));
  w.Thumbnails().Find(first);
  ASSERT_TRUE(testing::WaitUntil([&] { return !w.Thumbnails().Find(first).isNull(); }));
  EXPECT_EQ(w.Thumbnails().Find(first).size(), QSize(40, 30));  // small ones keep their size

  // The image commands act on what the gallery selected; a new download joins it.
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(w.lv_gallery, &del);
  EXPECT_EQ(Captions(), (QStringList{"1.bmp", "2.bmp"}));
  EXPECT_EQ(rows.rowCount(), 2);
  Add("3.bmp");
  EXPECT_EQ(rows.rowCount(), 3);
}

TEST_F(ImageCommandsTest, DraggingRowsOutHandsOverTheirFilesAsUrls) {
  Tmainform& w = Window();
  List(3);
  std::filesystem::remove(dir.File("job/1.bmp"));  // gone meanwhile: not handed over
  // From the list and from the gallery, which shows the list's rows.
  for (QAbstractItemView* view :
       std::initializer_list<QAbstractItemView*>{w.lv_address, w.lv_gallery}) {
    SCOPED_TRACE(view->objectName().toStdString());
    QModelIndexList rows;
    for (const int row : {0, 1, 2}) rows << view->model()->index(row, 0);
    const std::unique_ptr<QMimeData> data(view->model()->mimeData(rows));
    ASSERT_NE(data, nullptr);
    QStringList files;
    for (const QUrl& url : data->urls()) files << url.toString();
    files.sort();
    EXPECT_EQ(files.join(' ').toStdString(),
              "file://" + dir.File("job/0.bmp") + " file://" + dir.File("job/2.bmp"));
  }
  EXPECT_TRUE(w.lv_address->dragEnabled());
  EXPECT_TRUE(w.lv_gallery->dragEnabled());
  EXPECT_EQ(w.lv_address->selectionMode(), QAbstractItemView::ExtendedSelection);
}

TEST_F(ImageCommandsTest, OpenSourcePageOpensThePageTheLinkWasFoundOn) {
  Tmainform& w = Window();
  List(2);
  w.lv_address->topLevelItem(0)->setData(1, Qt::UserRole, "http://h/gallery.html");
  Select(0);
  w.pmenu_sourcepage->trigger();
  Select(1);  // no page known: the image's own address
  w.pmenu_sourcepage->trigger();
  EXPECT_EQ(shell.opened, (std::vector<std::string>{"http://h/gallery.html", "http://h/1.bmp"}));
  EXPECT_TRUE(w.PopupMenu1->actions().contains(w.pmenu_sourcepage));
}

// However a toggle changes (a click, the keyboard, an accessibility tool setting its check
// mark), what it stands for follows.
TEST_F(ImageCommandsTest, TogglesActOnTheirCheckMarkHoweverItChanged) {
  Tmainform& w = Window();
  w.show();
  const struct {
    const char* how;
    std::function<void()> toggle;
  } ways[] = {
      {"check box set", [&] { w.cb_autoshow->setChecked(!w.cb_autoshow->isChecked()); }},
      {"space key",
       [&] {
         QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
         QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
         QApplication::sendEvent(w.cb_autoshow, &press);
         QApplication::sendEvent(w.cb_autoshow, &release);
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    const bool before = w.AutoShow();
    way.toggle();
    EXPECT_EQ(w.AutoShow(), !before);
    EXPECT_EQ(w.showtimer.isActive(), !before);
    EXPECT_EQ(w.cb_autoshow->isChecked(), !before);
  }
  w.tbtn_imagelist->setChecked(false);
  EXPECT_FALSE(w.bimagelist);
  EXPECT_FALSE(w.menu_imagelist->isChecked());
  EXPECT_FALSE(w.PageControl1->isVisible());
  w.menu_imagelist->setChecked(true);
  EXPECT_TRUE(w.bimagelist);
  EXPECT_TRUE(w.tbtn_imagelist->isChecked());
  EXPECT_TRUE(w.PageControl1->isVisible());
}

TEST_F(ImageCommandsTest, TheImageListToggleKeepsMenuAndButtonInStep) {
  Tmainform& w = Window();
  w.show();
  w.tbtn_imagelist->click();
  EXPECT_FALSE(w.bimagelist);
  EXPECT_FALSE(w.menu_imagelist->isChecked());
  EXPECT_FALSE(w.tbtn_imagelist->isChecked());
  EXPECT_FALSE(w.PageControl1->isVisible());
  EXPECT_EQ(w.Splitter1->handleWidth(), 0);
  w.menu_imagelist->trigger();
  EXPECT_TRUE(w.menu_imagelist->isChecked());
  EXPECT_TRUE(w.tbtn_imagelist->isChecked());
  EXPECT_TRUE(w.PageControl1->isVisible());
  EXPECT_EQ(w.Splitter1->handleWidth(), 5);
}

// Leaving full screen gives back the size and the size limits the window had: it stays
// resizable and can be maximised.
TEST_F(ImageCommandsTest, FullScreenComesBackToTheFormerSizeWithTheListStillOff) {
  Tmainform& w = Window();
  w.resize(800, 500);
  w.show();
  const QSize minimum = w.minimumSize();
  const QSize maximum = w.maximumSize();
  w.menu_imagelistClick();  // list off
  w.ToolButton3->click();   // full screen
  EXPECT_TRUE(w.FullScreen());
  EXPECT_TRUE(w.menu_full->isChecked());
  EXPECT_EQ(w.pos(), QPoint(0, 0));
  EXPECT_EQ(w.size(), w.screen()->geometry().size());
  for (QWidget* bar :
       std::initializer_list<QWidget*>{w.Panel3, w.mainbar, w.StatusBar1, w.StatusBar3}) {
    EXPECT_FALSE(bar->isVisible()) << bar->objectName().toStdString();
  }
  EXPECT_FALSE(w.PageControl1->isVisible());
  for (QAction* menu : w.menuBar()->actions()) EXPECT_FALSE(menu->isVisible());
  EXPECT_EQ(w.savedwidth, 800);
  EXPECT_EQ(w.savedheight, 500);

  w.Viewer1DblClick();  // a double click on the viewer leaves full screen
  EXPECT_FALSE(w.FullScreen());
  EXPECT_EQ(w.size(), QSize(800, 500));
  EXPECT_EQ(w.pos(), QPoint(0, 0));
  EXPECT_EQ(w.minimumSize(), minimum);
  EXPECT_EQ(w.maximumSize(), maximum);
  EXPECT_NE(w.minimumSize(), w.maximumSize());
  EXPECT_FALSE(w.PageControl1->isVisible());
  EXPECT_TRUE(w.Panel3->isVisible() && w.mainbar->isVisible() && w.StatusBar1->isVisible());
  for (QAction* menu : w.menuBar()->actions()) EXPECT_TRUE(menu->isVisible());

  w.menu_full->trigger();  // the viewer's pop-up item, in and out again
  EXPECT_TRUE(w.PopupMenu2->actions().contains(w.menu_full));
  EXPECT_TRUE(w.FullScreen());
  w.Panel1DblClick();
  EXPECT_FALSE(w.FullScreen());
  // The URL box follows the window back, as a plain resize makes it.
  EXPECT_TRUE(
      testing::WaitUntil([&] { return w.edit_url->geometry().right() <= w.Panel3->width(); }));
  EXPECT_LE(w.edit_url->geometry().right(), w.Panel3->width());
  EXPECT_LT(w.edit_url->width(), 800);

  // A maximised window is maximised again.
  w.setWindowState(Qt::WindowMaximized);
  w.menu_full->trigger();
  EXPECT_FALSE(w.isMaximized());
  w.menu_full->trigger();
  EXPECT_TRUE(w.windowState().testFlag(Qt::WindowMaximized));
  EXPECT_EQ(w.maximumSize(), maximum);
}

// Full screen answers the keys a picture viewer's does: the arrows step through the images,
// Escape and F11 leave it; outside it the arrows stay the list's and F11 enters it.
TEST_F(ImageCommandsTest, FullScreenAnswersEscapeF11AndTheArrows) {
  Tmainform& w = Window();
  for (int i = 0; i < 3; ++i) {
    new QTreeWidgetItem(w.lv_address, {QString("%1.png").arg(i), "http://h/"});
  }
  w.show();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  w.lv_address->setCurrentItem(w.lv_address->topLevelItem(0));
  QTest::keyClick(&w, Qt::Key_F11);
  ASSERT_TRUE(w.FullScreen());
  const auto current = [&] {
    return w.lv_address->indexOfTopLevelItem(w.lv_address->currentItem());
  };
  const struct {
    Qt::Key key;
    int index;
  } steps[] = {{Qt::Key_Right, 1}, {Qt::Key_Down, 2}, {Qt::Key_Right, 2},
               {Qt::Key_Left, 1},  {Qt::Key_Up, 0},   {Qt::Key_Up, 0}};
  for (const auto& step : steps) {
    QTest::keyClick(w.focusWidget() != nullptr ? w.focusWidget() : &w, step.key);
    EXPECT_EQ(current(), step.index) << step.key;
    EXPECT_TRUE(w.lv_address->currentItem()->isSelected());
  }
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(w.FullScreen());
  QTest::keyClick(&w, Qt::Key_F11);
  EXPECT_TRUE(w.FullScreen());
  QTest::keyClick(&w, Qt::Key_F11);
  EXPECT_FALSE(w.FullScreen());
  // Outside full screen an arrow is the focused control's.
  w.edit_url->setFocus();
  w.edit_url->setText("http://a/");
  w.edit_url->setCursorPosition(0);
  QTest::keyClick(w.edit_url, Qt::Key_Right);
  EXPECT_EQ(w.edit_url->cursorPosition(), 1);
  EXPECT_EQ(current(), 0);
}

}  // namespace
}  // namespace trawlix
