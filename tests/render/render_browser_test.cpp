// trawlix-harvest rendering pages in the real headless browser, against a fixture site on
// 127.0.0.1: what the pages' scripts make is found, no request leaves without Trawlix, and no
// browser process outlives a job, a stop or a killed harvester.
#include <signal.h>

#include <QProcess>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "render/render_harvest_fixture.h"

namespace trawlix {
namespace {

using testing::LoopbackServer;
using testing::Route;
using testing::TempDir;

using RenderBrowserTest = testing::RenderHarvestTest;

TEST_F(RenderBrowserTest, FindsWhatThePagesScriptsMakeThroughTrawlixAlone) {
  SkipWithoutBrowser();
  Store(60);
  QProcess harvester;
  StartHarvester(harvester, "/index.html", {"--depth", "2"});
  ASSERT_TRUE(harvester.waitForFinished(240000));
  const std::string errors = harvester.readAllStandardError().toStdString();
  EXPECT_EQ(harvester.exitCode(), 0) << errors;
  // The end came after the browser was gone.
  EXPECT_TRUE(NoBrowserLeft());

  const std::set<std::string> expected = AllImages();
  EXPECT_EQ(Saved(), expected) << errors;

  // Every request the servers saw came from Trawlix: the page fetches, the browser's own
  // requests and the downloads all carry its one User-Agent, and all are GETs (the
  // preflight was answered inside; the socket, the beacon and the post never left).
  std::vector<testing::RecordedRequest> requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  const std::optional<std::string> agent = requests.front().Header("User-Agent");
  // The other origin's robots.txt was asked for first, once, as for any host.
  std::vector<testing::RecordedRequest> elsewhere = other.Requests();
  ASSERT_EQ(elsewhere.size(), 2U);
  EXPECT_EQ(elsewhere[0].requestLine, "GET /robots.txt HTTP/1.1");
  EXPECT_EQ(elsewhere[1].requestLine, "GET /api/photos.json HTTP/1.1");
  for (const auto& request : elsewhere) requests.push_back(request);
  for (const auto& request : requests) {
    EXPECT_EQ(request.Header("User-Agent"), agent) << request.requestLine;
    EXPECT_EQ(request.Header("User-Agent")->find("Chrome"), std::string::npos);
    EXPECT_TRUE(request.requestLine.starts_with("GET ")) << request.requestLine;
  }
  for (const char* never : {"/socket", "/beacon", "/form"}) EXPECT_FALSE(Requested(never));
  EXPECT_TRUE(Requested("/api/scroll-3.json"));
  // An image the browser had is saved from that answer, not asked for again.
  std::map<std::string, int> asked;
  for (const auto& request : requests) {
    if (request.target.starts_with("/img/")) ++asked[request.target];
  }
  EXPECT_EQ(asked.size(), expected.size());
  for (const auto& [target, times] : asked) EXPECT_EQ(times, 1) << target;
}

// Two jobs of a batch side by side share the one browser, which renders their pages in
// turn, and each job keeps what its own page's scripts made.
TEST_F(RenderBrowserTest, JobsSideBySideShareTheBrowser) {
  SkipWithoutBrowser();
  Store(60);
  LoopbackServer second("127.0.0.2");
  LoopbackServer secondOther;
  testing::ServeRenderSite(second, secondOther);
  testing::WriteFile(dir.File("list.txt"),
                     server.Url("/json.html") + "\n" + second.Url("/json.html") + "\n");
  QProcess harvester;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString(dir.File("config")));
  environment.insert("HOME", QString::fromStdString(dir.path()));
  environment.insert("TMPDIR", QString::fromStdString(Marker()));
  harvester.setProcessEnvironment(environment);
  harvester.start(
      TRAWLIX_HARVEST_PATH,
      {"--save-path", QString::fromStdString(dir.File("out")), "--render", "always", "--depth", "1",
       "--jobs", "2", "--input-file", QString::fromStdString(dir.File("list.txt"))});
  ASSERT_TRUE(harvester.waitForFinished(240000));
  const std::string errors = harvester.readAllStandardError().toStdString();
  EXPECT_EQ(harvester.exitCode(), 0) << errors;
  for (const char* host : {"127.0.0.1", "127.0.0.2"}) {
    const std::string folder = dir.File(std::string("out/") + host);
    EXPECT_TRUE(std::filesystem::exists(folder + "/json-1.png")) << host << errors;
    EXPECT_TRUE(std::filesystem::exists(folder + "/json-2.png")) << host << errors;
  }
  EXPECT_TRUE(NoBrowserLeft());
}

// auto renders the pages built by their scripts, and finds all that always finds, without
// rendering any plain page (only a browser would ask for their script).
TEST_F(RenderBrowserTest, ARendersRequestsKeepTheJobsHeadersAndRobotsTxt) {
  SkipWithoutBrowser();
  Store(60);
  server.Add("/robots.txt",
             Route::Page("User-agent: *\nDisallow: /img/json-2.png\n", "text/plain"));
  QProcess harvester;
  StartHarvester(harvester, "/json.html", {"--depth", "1", "--header", "X-Gallery: members"});
  ASSERT_TRUE(harvester.waitForFinished(240000));
  const std::string errors = harvester.readAllStandardError().toStdString();
  EXPECT_EQ(harvester.exitCode(), 0) << errors;
  EXPECT_EQ(Saved(), std::set<std::string>{"json-1.png"}) << errors;
  EXPECT_FALSE(Requested("/img/json-2.png"));
  EXPECT_TRUE(Requested("/img/json-1.png"));
  size_t robots = 0;
  for (const auto& request : server.Requests()) {
    SCOPED_TRACE(request.requestLine);
    EXPECT_EQ(request.Header("X-Gallery"), "members");
    robots += request.target == "/robots.txt";
  }
  EXPECT_EQ(robots, 1U);
}

TEST_F(RenderBrowserTest, AutoRendersThePagesThatNeedItAndNoPlainOne) {
  SkipWithoutBrowser();
  Store(60);
  QProcess harvester;
  StartHarvester(harvester, "/index.html", {"--depth", "2"}, "auto");
  ASSERT_TRUE(harvester.waitForFinished(240000));
  const std::string errors = harvester.readAllStandardError().toStdString();
  EXPECT_EQ(harvester.exitCode(), 0) << errors;
  EXPECT_EQ(Saved(), AllImages()) << errors;
  EXPECT_TRUE(Requested("/api/scroll-3.json"));
  EXPECT_FALSE(Requested("/js/plain.js"));
  EXPECT_TRUE(NoBrowserLeft());
}

TEST_F(RenderBrowserTest, APageThatNeverEndsLoadingEndsAtTheRenderTimeOut) {
  SkipWithoutBrowser();
  Store(2);
  QProcess harvester;
  StartHarvester(harvester, "/hang.html", {"--depth", "2"});
  ASSERT_TRUE(harvester.waitForFinished(120000));
  const std::string errors = harvester.readAllStandardError().toStdString();
  EXPECT_EQ(harvester.exitCode(), 0) << errors;
  EXPECT_NE(errors.find("the render took longer than 2 s"), std::string::npos) << errors;
  EXPECT_TRUE(NoBrowserLeft());
}

TEST_F(RenderBrowserTest, ABrowserKilledInMidRenderLeavesTheStaticScanAndTheJobGoesOn) {
  SkipWithoutBrowser();
  QProcess harvester;
  const pid_t browser = RenderingHangPage(harvester);
  ASSERT_GT(browser, 0);
  ::kill(browser, SIGKILL);
  ASSERT_TRUE(harvester.waitForFinished(240000));
  const std::string errors = harvester.readAllStandardError().toStdString();
  EXPECT_EQ(harvester.exitCode(), 0) << errors;
  EXPECT_NE(errors.find("hang.html: the browser was lost"), std::string::npos) << errors;
  // The page's static scan found the next page, which a new browser rendered.
  EXPECT_EQ(Saved(), std::set<std::string>{"next.png"}) << errors;
  EXPECT_TRUE(NoBrowserLeft());
}

// A browser past its memory cap is ended; its pages are taken as they came and the job ends.
TEST_F(RenderBrowserTest, ABrowserPastItsMemoryCapIsEnded) {
  SkipWithoutBrowser();
  Store(60, "rendermemory=64\n");  // below what any browser takes
  QProcess harvester;
  StartHarvester(harvester, "/hang.html", {"--depth", "2"});
  ASSERT_TRUE(harvester.waitForFinished(240000));
  const std::string errors = harvester.readAllStandardError().toStdString();
  EXPECT_EQ(harvester.exitCode(), 0) << errors;
  EXPECT_NE(errors.find("hang.html: the browser was lost (the browser took "), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("past its cap of 64 MB)"), std::string::npos) << errors;
  EXPECT_TRUE(Requested("/next.html"));
  EXPECT_TRUE(NoBrowserLeft());
}

TEST_F(RenderBrowserTest, AStopDuringARenderEndsTheBrowserWithTheJob) {
  SkipWithoutBrowser();
  QProcess harvester;
  ASSERT_GT(RenderingHangPage(harvester), 0);
  ::kill(static_cast<pid_t>(harvester.processId()), SIGINT);
  ASSERT_TRUE(harvester.waitForFinished(60000));
  EXPECT_EQ(harvester.exitCode(), 128 + SIGINT);
  EXPECT_TRUE(NoBrowserLeft());
}

TEST_F(RenderBrowserTest, AKilledHarvesterTakesItsBrowserAlong) {
  SkipWithoutBrowser();
  QProcess harvester;
  ASSERT_GT(RenderingHangPage(harvester), 0);
  harvester.kill();
  ASSERT_TRUE(harvester.waitForFinished(60000));
  // The browser dies with the harvester; its helpers with it.
  EXPECT_TRUE(testing::WaitUntil([&] { return NoBrowserLeft(); }, 60000));
  // Its profile could not be removed by it; the next run that renders removes it.
  EXPECT_FALSE(std::filesystem::is_empty(Marker()));
  QProcess next;
  StartHarvester(next, "/index.html", {"--depth", "1"});
  ASSERT_TRUE(next.waitForFinished(120000));
  EXPECT_EQ(next.exitCode(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(Marker()));
}

TEST_F(RenderBrowserTest, ASandboxThatCannotStartLeavesRenderingOffWithWhy) {
  SkipWithoutBrowser();
  if (::geteuid() != 0) GTEST_SKIP() << "the sandbox refuses only root";
  testing::WriteFile(dir.File("config/Trawlix/Trawlix.conf"), "[General]\nrendertimeout=60\n");
  QProcess harvester;
  StartHarvester(harvester, "/index.html", {"--depth", "2"});
  ASSERT_TRUE(harvester.waitForFinished(120000));
  const std::string errors = harvester.readAllStandardError().toStdString();
  EXPECT_EQ(harvester.exitCode(), 0) << errors;
  EXPECT_NE(errors.find("rendering is off: the browser's sandbox cannot run as root"),
            std::string::npos)
      << errors;
  EXPECT_EQ(Saved(),
            (std::set<std::string>{"static.png", "gallery-1.png", "gallery-2.png", "blog-1.png"}));
}

}  // namespace
}  // namespace trawlix
