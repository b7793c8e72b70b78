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

namespace trawlix {
namespace {

using testing::AppTest;
using testing::LoopbackServer;
using testing::WaitUntil;

class RenderWindowTest : public AppTest {};

TEST_F(RenderWindowTest, TheWindowRendersAPageThatNeedsIt) {
  if (FindBrowserExecutable().empty()) GTEST_SKIP() << "the headless browser is not installed";
  // CI runs as root, where the sandbox cannot start.
  Store("rendersandbox=0\nrenderdeadline=30\n");
  std::vector<std::string> corrected;
  BrowserHost host(LoadBrowserSettings(settings, corrected));
  browsers = &host;
  LoopbackServer server;
  for (const auto& [path, route] : testing::RoutesFromFolder(testing::TestDataPath("render"))) {
    server.Add(path, route);
  }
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
  EXPECT_FALSE(host.Alive());

  std::set<std::string> listed;
  for (int i = 0; i < w.lv_address->topLevelItemCount(); ++i) {
    listed.insert(w.lv_address->topLevelItem(i)->text(0).toStdString());
  }
  EXPECT_EQ(listed, (std::set<std::string>{"json-1.png", "json-2.png"}));
  EXPECT_EQ(requestTexts.count("Rendering " + server.Url("/json.html")), 1U);
  window.reset();
}

}  // namespace
}  // namespace trawlix
