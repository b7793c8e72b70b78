#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

#include "about/product.h"
#include "app/job_dialogs.h"
#include "app/status_bar.h"
#include "app/tool_icons.h"
#include "app_fixture.h"
#include "harvest/image_record.h"
#include "support/event_loop.h"
#include "support/fixture_site.h"
#include "support/loopback_server.h"
#include "support/modal.h"
#include "support/test_job.h"

namespace trawlix {
namespace {

using testing::AppTest;
using testing::LoopbackServer;
using testing::Route;
using testing::WaitUntil;

class MainformTest : public AppTest {
 protected:
  // Starts a job at url without the dialog, as an accepted "Ok" would.
  void StartJob(const std::string& url) {
    // The job description is filled first because StartAcceptedJob takes it as it stands. A test
    // that needs another limit makes these two calls itself and changes shared.jobinfo between
    // them.
    testing::FillStartUrlJob(shared.jobinfo, url, dir.File("job"));
    Window().Harvest().StartAcceptedJob(shared.jobinfo);
  }
  // A route that holds back even the response head for 60 seconds. A job started on it stays in
  // its first request, so a test can look at the running state without racing against the end of
  // the crawl.
  Route Slow() {
    Route route;
    route.body = "x";
    route.delayBeforeHeadMs = 60000;
    return route;
  }
};

TEST_F(MainformTest, StartsWithNoJobAndTheStoredSavePath) {
  Store("savepath=/stored/\n");
  Tmainform& w = Window();
  EXPECT_EQ(w.windowTitle(), kProductTitle);
  EXPECT_FALSE(w.menu_stop->isEnabled());
  EXPECT_FALSE(w.tool_stop->isEnabled());
  EXPECT_TRUE(w.menu_add->isEnabled());
  EXPECT_TRUE(w.tbtn_imagelist->isChecked());
  EXPECT_TRUE(w.menu_imagelist->isChecked());
  EXPECT_EQ(w.RxSlider1->minimum(), 0);
  EXPECT_EQ(w.RxSlider1->maximum(), 500);
  EXPECT_EQ(w.RxSlider1->value(), 100);
  EXPECT_EQ(w.RxSlider1->pageStep(), 100);
  EXPECT_EQ(w.lv_address->headerItem()->text(0), "      Image");
  EXPECT_EQ(w.lv_address->headerItem()->text(1), "Url");
  EXPECT_EQ(w.menu_add->text(), "Add  Job");
  EXPECT_EQ(w.tool_add->toolTip(), "Add a job");
  EXPECT_EQ(w.ToolButton2->toolTip(), "Globe Setting");
  // With no job, showtimer and Timer1 have their intervals set but are stopped; Timer2 alone
  // already runs.
  EXPECT_FALSE(w.showtimer.isActive());
  EXPECT_EQ(w.showtimer.interval(), 500);
  EXPECT_FALSE(w.Timer1().isActive());
  EXPECT_EQ(w.Timer1().interval(), 200);
  EXPECT_TRUE(w.Timer2().isActive());
  EXPECT_EQ(w.Timer2().interval(), 300);
  // Every control is reachable by its name.
  for (const char* name :
       {"mainbar",      "tool_add",    "tool_stop",   "ToolButton2", "tbtn_imagelist",
        "ToolButton3",  "ToolButton4", "ToolButton1", "Panel4",      "cb_autoshow",
        "RxSlider1",    "Panel3",      "Label1",      "edit_url",    "Panel2",
        "PageControl1", "TabSheet1",   "lv_address",  "Splitter1",   "Panel1",
        "Viewer1",      "StatusBar3",  "StatusBar1",  "TabSheet2",   "lv_gallery"}) {
    EXPECT_NE(w.findChild<QWidget*>(name), nullptr) << name;
  }
  // The window carries the program's icon, which a desktop shows in its task bar.
  EXPECT_FALSE(w.windowIcon().pixmap(48, 48).isNull());
  // Right-clicking the menu bar or the tool bar offers items that say what they do.
  const std::unique_ptr<QMenu> barsMenu(w.createPopupMenu());
  // createPopupMenu hands its menu to the caller, hence the unique_ptr. It may also return null,
  // so this must stop the test before the loop reads the actions.
  ASSERT_NE(barsMenu, nullptr);
  for (const QAction* item : barsMenu->actions()) {
    // Separators have no text by nature; an entry that is neither a separator nor named would show
    // as a blank line.
    EXPECT_FALSE(item->text().isEmpty() && !item->isSeparator());
  }
}

TEST_F(MainformTest, ResizingKeepsThePanelsInProportion) {
  Tmainform& w = Window();
  w.show();
  // 777 does not divide by five: five truncated shares of 155 would add up to 775 and leave 2
  // pixels uncovered. The sum below must still be the full width.
  for (const QSize size : {QSize(1000, 600), QSize(777, 500)}) {
    w.resize(size);
    // A shown window may get its new size only after events have been processed, so the panels are
    // measured once the width has arrived.
    ASSERT_TRUE(testing::WaitUntil([&] { return w.width() == size.width(); }));
    const int width = w.width();
    int total = 0;
    for (int panel = 0; panel < 5; ++panel) total += w.StatusBar3->PanelWidth(panel);
    EXPECT_EQ(total, width);
    // The right panel keeps a fixed 160 pixels and the left one takes the rest: 840 of 1000, then
    // 617 of 777.
    EXPECT_EQ(w.StatusBar1->PanelWidth(1), 160);
    EXPECT_EQ(w.StatusBar1->PanelWidth(0), width - 160);
    EXPECT_LE(w.edit_url->geometry().right(), w.Panel3->width());
  }
}

// The five statistics with three-digit figures.
constexpr const char* kStatisticsWithFigures[5] = {
    "Url found:123", "Page Searched:123", "Image found:123", "Image download:123", "123 second"};

// At the design width every statistic keeps its figure and the URL box its distance.
TEST_F(MainformTest, TheDesignWidthShowsEveryTextWhole) {
  Tmainform& w = Window();
  w.resize(540, 392);
  w.show();
  ASSERT_TRUE(testing::WaitUntil([&] { return w.isVisible() && w.width() == 540; }));
  const auto& texts = kStatisticsWithFigures;
  for (int panel = 0; panel < 5; ++panel) {
    // Measured with sample texts instead of the panels' current ones, since a window without a job
    // has no three-digit figures to show.
    EXPECT_GE(w.StatusBar3->PanelWidth(panel), w.StatusBar3->TextWidth(panel, texts[panel]))
        << texts[panel];
  }
  // x plus width is the first pixel after the label, so the difference is the free gap before the
  // URL box, at least 6 pixels.
  EXPECT_GE(w.edit_url->x() - (w.Label1->x() + w.Label1->width()), 6);
}

// With a larger font (a desktop's setting) the statistics take a second row rather than
// cutting their texts.
TEST_F(MainformTest, WithALargerFontTheStatisticsTakeASecondRow) {
  const QFont former = QApplication::font();
  QFont larger = former;
  // QFontInfo gives the size really used, while QFont::pixelSize() is -1 for a font set in points.
  // The integer arithmetic enlarges it by 1.6, for example from 15 to 24 pixels.
  larger.setPixelSize(QFontInfo(former).pixelSize() * 8 / 5);
  // Set before the window is asked for, so that its first layout already uses the larger font.
  QApplication::setFont(larger);
  Tmainform& w = Window();
  w.resize(540, 392);
  w.show();
  // The second row's last panel is laid out once the bar has its two rows.
  const auto* last = w.StatusBar3->findChild<QWidget*>("StatusBar3Panel4");
  ASSERT_NE(last, nullptr);
  EXPECT_TRUE(testing::WaitUntil([&] { return last->y() > 0; }));
  const auto& texts = kStatisticsWithFigures;
  EXPECT_EQ(w.StatusBar3->Rows(), 2);
  for (int panel = 0; panel < 5; ++panel) {
    const QWidget* label =
        w.StatusBar3->findChild<QWidget*>(QString("StatusBar3Panel%1").arg(panel));
    ASSERT_NE(label, nullptr);
    EXPECT_GE(label->width(), w.StatusBar3->TextWidth(panel, texts[panel])) << texts[panel];
    // Checked along with the width: a label could be wide enough for its text and still run past
    // the bar's right edge.
    EXPECT_LE(label->geometry().right(), w.StatusBar3->width()) << texts[panel];
  }
  QApplication::setFont(former);  // the window follows a font changed while it is open
  EXPECT_TRUE(testing::WaitUntil([&] { return w.StatusBar3->Rows() == 1; }));
}

TEST_F(MainformTest, TheCloseQueryAsksOnlyWhileACrawlWorks) {
  Tmainform& w = Window();
  w.show();
  // An accepted close hides the window, which is why show() is called again before the second
  // part.
  EXPECT_TRUE(w.close());  // no job ever started: no question
  EXPECT_TRUE(prompter.shown.empty());

  LoopbackServer server;
  server.Add("/slow", Slow());
  w.show();
  int terminations = 0;
  // Replaces the handler that would end the application, so the test can count the call and keep
  // running. It has to be in place before the question is answered with Yes.
  w.Harvest().OnTerminateApplication = [&] { ++terminations; };
  StartJob(server.Url("/slow"));
  ASSERT_TRUE(w.Harvest().Working());
  // No answer has been queued in confirmAnswers at this point, and the question then counts as
  // declined.
  EXPECT_FALSE(w.close());  // Cancel: the job goes on
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{"Do you want to quit?"});
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.Harvest().Working());

  prompter.confirmAnswers = {true};
  EXPECT_FALSE(w.close());  // Yes: the window stays until the application ends
  EXPECT_TRUE(w.isVisible());
  // Five seconds is far less than the 60 the server holds its answer back, so termination has to
  // come from abandoning the request, not from waiting for it to finish.
  ASSERT_TRUE(WaitUntil([&] { return terminations == 1; }, 5000));
}

TEST_F(MainformTest, AWindowWhoseJobIsStoppingClosesAtOnce) {
  LoopbackServer server;
  server.Add("/slow", Slow());
  Tmainform& w = Window();
  w.show();
  StartJob(server.Url("/slow"));
  w.menu_stopClick();
  EXPECT_EQ(w.StatusBar1->Text(1), "Stopping,please wait");
  // No events are waited for between Stop and close, so the job is still winding down here. A stop
  // already asked for is enough to let the window go without a question.
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(prompter.shown.empty());
}

// Another run holds the job folder: the window goes on, says why the job waits, and Stop
// ends the wait.
TEST_F(MainformTest, AJobWaitingForItsFolderSaysSoAndStopEndsTheWait) {
  LoopbackServer server;
  server.Add("/", Route::Page("x"));
  std::filesystem::create_directories(dir.File("job"));
  TImageRecord other;
  ASSERT_TRUE(other.Open(dir.File("job")));
  // The lock is held by a second record object in this same process. It stays in scope to the end
  // of the test, so the job cannot get the folder by waiting.
  ASSERT_TRUE(other.TryLock());
  Tmainform& w = Window();
  StartJob(server.Url("/"));
  EXPECT_EQ(w.StatusBar1->Text(1).toStdString(), "Waiting for another run in " + dir.File("job"));
  EXPECT_TRUE(w.tool_stop->isEnabled());
  EXPECT_FALSE(w.tool_add->isEnabled());
  w.menu_stopClick();
  // Checked without WaitUntil: a job that is only waiting has no request to abandon, so Stop goes
  // straight to the final text and skips "Stopping,please wait".
  EXPECT_EQ(w.StatusBar1->Text(1), "Stoped");
  EXPECT_TRUE(w.tool_add->isEnabled());
  EXPECT_TRUE(server.Requests().empty());
}

// What robots.txt kept out is told in the status bar when the job ends, as the help says.
TEST_F(MainformTest, TheStatusBarTellsWhatRobotsTxtKeptOut) {
  LoopbackServer server;
  server.Add("/robots.txt", Route::Page("User-agent: *\nDisallow: /private\n", "text/plain"));
  server.Add("/", Route::Page(R"(<a href="/private/a.html">a</a><img src="/private/b.png">
                                 <img src="/c.gif">)"));
  server.Add("/c.gif", Route::Image(100));
  Tmainform& w = Window();
  testing::FillStartUrlJob(shared.jobinfo, server.Url("/"), dir.File("job"));
  shared.jobinfo.robots = true;
  w.Harvest().StartAcceptedJob(shared.jobinfo);
  // The image is kept out after the crawl has ended: the count waits for it.
  EXPECT_TRUE(WaitUntil([&] { return w.StatusBar1->Text(0) == "2 kept out by robots.txt"; }))
      << w.StatusBar1->Text(0).toStdString();
  EXPECT_TRUE(w.Harvest().Idle());
}

TEST_F(MainformTest, JobCommandsFollowTheCrawl) {
  LoopbackServer server;
  server.Add("/slow", Slow());
  Tmainform& w = Window();
  StartJob(server.Url("/slow"));
  EXPECT_EQ(w.StatusBar1->Text(1), "Running");
  EXPECT_EQ(w.StatusBar1->Text(0).toStdString(), "Request " + server.Url("/slow"));
  EXPECT_EQ(w.edit_url->text().toStdString(), server.Url("/slow"));
  EXPECT_FALSE(w.menu_add->isEnabled() || w.tool_add->isEnabled());
  EXPECT_TRUE(w.menu_stop->isEnabled() && w.tool_stop->isEnabled());

  // The handler is called directly because a disabled button ignores click(). This reaches the
  // check inside the handler itself.
  w.menu_addClick();  // refused while the crawl works
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{"A job is running ,please stop it first"});

  w.tool_stop->click();
  ASSERT_TRUE(WaitUntil([&] { return !w.Harvest().Working(); }));
  EXPECT_EQ(w.StatusBar1->Text(1), "Stoped");
  EXPECT_TRUE(w.menu_add->isEnabled() && w.tool_add->isEnabled());
  EXPECT_FALSE(w.menu_stop->isEnabled() || w.tool_stop->isEnabled());
}

TEST_F(MainformTest, TheLimitsStopTheJobOncePassed) {
  LoopbackServer server;
  server.Add("/slow", Slow());
  Tmainform& w = Window();
  StartJob(server.Url("/slow"));
  THttpScan& scan = *w.Harvest().HttpScan();
  // The statistics handler is called by hand, so no thousand pages need to be served. The limit is
  // inclusive: 1000 pages pass in silence, 1001 bring the message and the stop request.
  w.Harvest().HttpScanUpdatedStats(scan, 0, 1, 0, 1000, 0, 0);
  EXPECT_TRUE(prompter.shown.empty());
  w.Harvest().HttpScanUpdatedStats(scan, 0, 1, 0, 1001, 0, 0);
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{"The robot has searched  1001  pages"});
  EXPECT_TRUE(scan.StopRequested());
  EXPECT_EQ(w.StatusBar3->Text(1), "Page Searched:1001");
  ASSERT_TRUE(WaitUntil([&] { return !w.Harvest().Working(); }));

  prompter.shown.clear();
  testing::FillStartUrlJob(shared.jobinfo, server.Url("/slow"), dir.File("job"));
  // Changed after the job is filled and before it starts, which StartJob would leave no room for.
  shared.jobinfo.maximage = 5;
  w.Harvest().StartAcceptedJob(shared.jobinfo);
  // The image figure comes from the rows of the list, not from the handler's arguments: six rows
  // exceed the limit of 5. The tree owns the items created here.
  for (int i = 0; i < 6; ++i) new QTreeWidgetItem(w.lv_address, {"x.gif", "http://h/x.gif"});
  // The scan is asked for again, as the earlier reference belongs to the job that has ended. The
  // page figure is 0, so only the image limit can cause the message.
  w.Harvest().HttpScanUpdatedStats(*w.Harvest().HttpScan(), 0, 1, 0, 0, 0, 0);
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{"The robot has downloaded  6  images"});
  EXPECT_EQ(w.StatusBar3->Text(3), "Image download:6");
}

TEST_F(MainformTest, HelpAndTheHomePageOpenThroughTheDesktop) {
  Tmainform& w = Window();
  w.HelpTopic1->trigger();
  w.HomePage1->trigger();
  EXPECT_EQ(shell.opened,
            (std::vector<std::string>{"file://" + dir.path() + "/trawlhelp.htm", kHomePage}));
}

TEST_F(MainformTest, AUserHarvestsTheFixtureSiteThroughTheAddJobDialog) {
  LoopbackServer mainServer;
  LoopbackServer otherServer;
  const testing::FixtureSite site(mainServer.Port(), otherServer.Port());
  site.ServeOn(mainServer, otherServer);
  Tmainform& w = Window();
  w.show();

  // The user adds the job through the dialog, as a user would fill it in.
  const auto addTheJob = [&] {
    // Registered before the click, because the click does not return until the modal dialog is
    // closed.
    testing::WhenModalShows([&](QWidget* dialog) {
      auto* addJob = dynamic_cast<Tfrmaddurl*>(dialog);
      ASSERT_NE(addJob, nullptr);
      addJob->edit_url->setText(QString::fromStdString(mainServer.Url("/index.html")));
      addJob->options->edit_mediapath->setText(QString::fromStdString(dir.File("saved")));
      addJob->options->ck_urlexclude->setChecked(true);
      addJob->options->Edit_urlexclude->setText("ads");
      addJob->Ok->click();
    });
    w.tool_add->click();
  };
  addTheJob();
  // A failed ASSERT inside the dialog callback leaves only that callback, so the test checks here
  // that the job was really accepted.
  ASSERT_TRUE(shared.jobaccepted);
  // The slow page's fetch times out after 300 seconds unless told otherwise; stop then.
  ASSERT_TRUE(WaitUntil([&] { return w.lv_address->topLevelItemCount() == 7; }, 30000));
  w.menu_stopClick();
  ASSERT_TRUE(WaitUntil([&] { return w.Harvest().Idle(); }, 30000));

  // Sets are compared because downloads may finish in any order.
  std::set<std::string> listed;
  for (int i = 0; i < w.lv_address->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = w.lv_address->topLevelItem(i);
    listed.insert(item->text(0).toStdString());
    EXPECT_TRUE(item->text(1).startsWith("http://127.0.0.1:"));
  }
  EXPECT_EQ(listed, site.SavedFiles(true));
  for (const std::string& name : listed) {
    // The folder under the save path is named after the host without its port.
    EXPECT_TRUE(std::filesystem::exists(dir.File("saved/127.0.0.1/" + name))) << name;
  }
  EXPECT_TRUE(w.StatusBar3->Text(1).startsWith("Page Searched:"));
  EXPECT_TRUE(w.StatusBar3->Text(2).startsWith("Image found:"));
  EXPECT_TRUE(w.StatusBar3->Text(4).endsWith(" second"));
  EXPECT_EQ(w.StatusBar1->Text(1), "Stoped");

  // The same job again: what the folder holds is listed at once, nothing is fetched again.
  const size_t asked = mainServer.Requests().size();
  addTheJob();
  // Listed as their links are found, several at once; the slow page's image may join them.
  ASSERT_TRUE(WaitUntil([&] { return w.lv_address->topLevelItemCount() >= 7; }, 30000))
      << w.lv_address->topLevelItemCount() << " listed, " << w.StatusBar1->Text(1).toStdString();
  w.menu_stopClick();
  ASSERT_TRUE(WaitUntil([&] { return w.Harvest().Idle(); }, 30000));
  std::set<std::string> listedAgain;
  for (int i = 0; i < w.lv_address->topLevelItemCount(); ++i) {
    listedAgain.insert(w.lv_address->topLevelItem(i)->text(0).toStdString());
  }
  for (const std::string& name : listed) EXPECT_EQ(listedAgain.count(name), 1u) << name;
  // Only what the first run had not saved (the slow page's image) may be fetched.
  EXPECT_LE(w.Harvest().SavedCount(), 1u);
  for (size_t i = asked; i < mainServer.Requests().size(); ++i) {
    const std::string target = mainServer.Requests()[i].target;
    // Reduces a target to its file name, "/a/b.gif" to "b.gif", to compare it with the list. Pages
    // may be fetched again; an image already listed may not.
    const std::string name = target.substr(target.rfind('/') + 1);
    EXPECT_EQ(listed.count(name), 0u) << target;
  }
}

// A keyword job with an image search described as data, through the Add Job dialog: its
// combo box lists the engine after the two others, and each image found tells its licence and
// creator in its tool tip.
TEST_F(MainformTest, AKeywordJobWithAnOpenCollectionShowsLicenceAndCreator) {
  LoopbackServer server;
  engines = LoadEngineCatalog("/nonexistent", nullptr);
  for (EngineDescription& engine : engines.engines) engine.base = server.Url("");
  const EngineDescription& openverse = *engines.Find("openverse");
  std::string answer = testing::ReadFile(testing::TestDataPath("engines/openverse-page1.json"));
  for (size_t at = 0; (at = answer.find("{main}", at)) != std::string::npos;) {
    answer.replace(at, 6, server.Url(""));
  }
  const std::string first = EngineRequestUrl(openverse, "cats", 0);
  server.Add(first.substr(server.Url("").size()), Route::Page(answer, "application/json"));
  server.Add("/photos/tawny.jpg", Route::Image(700, "image/jpeg"));
  server.Add("/photos/asleep.png", Route::Image(600, "image/png"));
  Tmainform& w = Window();
  w.show();
  testing::WhenModalShows([&](QWidget* dialog) {
    auto* addJob = dynamic_cast<Tfrmaddurl*>(dialog);
    ASSERT_NE(addJob, nullptr);
    ASSERT_EQ(addJob->cb_Searchengineer->count(), 2 + static_cast<int>(engines.engines.size()));
    EXPECT_EQ(addJob->cb_Searchengineer->itemText(1), "Google image search");
    addJob->RadioButton2->setChecked(true);
    addJob->cb_Searchengineer->setCurrentText(QString::fromStdString(openverse.name));
    addJob->edit_key->setText("cats");
    addJob->options->edit_mediapath->setText(QString::fromStdString(dir.File("saved")));
    addJob->options->searchdepth->setText("1");
    addJob->Ok->click();
  });
  w.tool_add->click();
  ASSERT_TRUE(shared.jobaccepted) << (prompter.Texts().empty() ? "" : prompter.Texts().back());
  ASSERT_TRUE(WaitUntil([&] { return w.lv_address->topLevelItemCount() == 2; }, 30000));
  ASSERT_TRUE(WaitUntil([&] { return w.Harvest().Idle(); }, 30000));
  for (int i = 0; i < w.lv_address->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = w.lv_address->topLevelItem(i);
    if (item->text(0) != "tawny.jpg") continue;
    EXPECT_EQ(
        item->toolTip(0),
        "<p style='white-space:pre'>Tawny cat on a wall\nBy Ann Example\nLicence: by 2.0</p>");
    EXPECT_EQ(item->toolTip(1), item->toolTip(0));
  }
  EXPECT_TRUE(std::filesystem::exists(dir.File("saved/127.0.0.1_cats/tawny.jpg")));
}

// Adds the help page in steps to show the order of preference: the file beside the program wins,
// then ../share/trawlix seen from the program's folder. With neither present the path beside the
// program is returned although nothing is there.
TEST(HelpPage, IsFoundBesideTheProgramOrWhereItIsInstalled) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.File("usr/bin"));
  std::filesystem::create_directories(dir.File("usr/share/trawlix"));
  const std::string bin = dir.File("usr/bin");
  EXPECT_EQ(HelpPagePath(bin), bin + "/trawlhelp.htm");  // neither: where a build has it
  testing::WriteFile(dir.File("usr/share/trawlix/trawlhelp.htm"), "help");
  EXPECT_EQ(HelpPagePath(bin), dir.File("usr/share/trawlix/trawlhelp.htm"));
  testing::WriteFile(bin + "/trawlhelp.htm", "help");
  EXPECT_EQ(HelpPagePath(bin), bin + "/trawlhelp.htm");
}

TEST(ToolIcons, AreDrawnForHighDensityScreensToo) {
  for (const int number : {1, 2, 4, 5, 7, 8, 9}) {
    // size() counts physical pixels, so 32 by 32 at ratio 2.0 must give 64 by 64. QIcon does not
    // enlarge a bitmap beyond its own size, so an icon drawn only at 32 pixels would fail.
    const QIcon icon = ToolIcon(number);
    // Without a theme (offscreen) the drawn icon: twice the pixels at twice the density.
    EXPECT_EQ(icon.pixmap(QSize(32, 32), 2.0).size(), QSize(64, 64)) << number;
  }
}

}  // namespace
}  // namespace trawlix
