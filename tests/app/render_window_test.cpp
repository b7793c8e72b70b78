// The window harvesting a page built by its scripts, with "when a page needs it" and the real
// headless browser.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <set>
#include <string>

#include "app/job_dialogs.h"
#include "app_fixture.h"
#include "render/browser_host.h"
#include "support/event_loop.h"
#include "support/fixture_site.h"
#include "support/loopback_server.h"
#include "support/modal.h"
#include "support/test_job.h"

namespace trawlix {
namespace {

using testing::AppTest;
using testing::LoopbackServer;
using testing::WaitUntil;

class RenderWindowTest : public AppTest {
 protected:
  // The window goes before the browser host it uses.
  ~RenderWindowTest() override { window.reset(); }

  // The window's browser, from the stored options; false when it is not installed.
  bool UseBrowser() {
    if (FindBrowserExecutable().empty()) return false;
    // CI runs as root, where the sandbox cannot start.
    Store("rendersandbox=0\nrenderdeadline=30\n");
    std::vector<std::string> corrected;
    host = std::make_unique<BrowserHost>(LoadBrowserSettings(settings, corrected));
    browsers = host.get();
    for (const auto& [path, route] : testing::RoutesFromFolder(testing::TestDataPath("render"))) {
      server.Add(path, route);
    }
    return true;
  }

  LoopbackServer server;
  std::unique_ptr<BrowserHost> host;
};

TEST_F(RenderWindowTest, TheWindowRendersAPageThatNeedsIt) {
  if (!UseBrowser()) GTEST_SKIP() << "the headless browser is not installed";
  Tmainform& w = Window();
  w.show();
  // What the status bar's request panel was given, as it is given.
  std::set<std::string> requestTexts;
  auto show = w.Harvest().OnRequestText;
  w.Harvest().OnRequestText = [&requestTexts, show](const std::string& text) {
    requestTexts.insert(text);
    show(text);
  };

  testing::WhenModalShows([&](QWidget* dialog) {
    auto* addJob = dynamic_cast<Tfrmaddurl*>(dialog);
    ASSERT_NE(addJob, nullptr);
    addJob->edit_url->setText(QString::fromStdString(server.Url("/json.html")));
    addJob->options->edit_mediapath->setText(QString::fromStdString(dir.File("saved")));
    addJob->options->searchdepth->setText("1");
    QComboBox* render = addJob->options->Combo("render");
    render->setCurrentIndex(render->findText("when a page needs it"));
    addJob->options->Edit("rendertimeout")->setText("60");
    addJob->Ok->click();
  });
  w.tool_add->click();
  ASSERT_TRUE(shared.jobaccepted);
  ASSERT_TRUE(WaitUntil([&] { return w.Harvest().Working(); }, 30000));
  // The job's end comes once its browser has gone.
  ASSERT_TRUE(WaitUntil([&] { return !w.Harvest().Working(); }, 120000));
  EXPECT_FALSE(host->Alive());

  std::set<std::string> listed;
  for (int i = 0; i < w.lv_address->topLevelItemCount(); ++i) {
    listed.insert(w.lv_address->topLevelItem(i)->text(0).toStdString());
  }
  EXPECT_EQ(listed, (std::set<std::string>{"json-1.png", "json-2.png"}));
  EXPECT_EQ(requestTexts.count("Rendering " + server.Url("/json.html")), 1U);
}

// Stop while a page renders: the render is cancelled and the job ends once its browser has.
TEST_F(RenderWindowTest, StopDuringARenderEndsTheBrowserWithTheJob) {
  if (!UseBrowser()) GTEST_SKIP() << "the headless browser is not installed";
  testing::Route never = testing::Route::Page("", "text/javascript");
  never.delayBeforeHeadMs = 600000;  // the page never ends loading
  server.Add("/hang.js", never);
  Tmainform& w = Window();
  testing::FillStartUrlJob(shared.jobinfo, server.Url("/hang.html"), dir.File("job"));
  shared.jobinfo.render = RenderMode::Always;
  shared.jobinfo.rendertimeout = 60;
  w.Harvest().StartAcceptedJob(shared.jobinfo);
  const auto asked = [&](const std::string& target) {
    for (const auto& request : server.Requests()) {
      if (request.target == target) return true;
    }
    return false;
  };
  ASSERT_TRUE(WaitUntil([&] { return asked("/hang.js"); }, 120000));
  ASSERT_TRUE(host->Alive());
  w.menu_stopClick();
  ASSERT_TRUE(WaitUntil([&] { return !w.Harvest().Working(); }, 60000));
  EXPECT_FALSE(host->Alive());
  // The page was not taken (nor its link followed) after the stop.
  EXPECT_FALSE(asked("/next.html"));
}

}  // namespace
}  // namespace trawlix
