#include "crawler/http_scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "support/event_loop.h"
#include "support/fake_prompter.h"
#include "support/http_env.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace trawlix {
namespace {

using testing::FakePrompter;
using testing::LoopbackServer;
using testing::Route;
using testing::TempDir;
using testing::WaitUntil;

// A clock the test moves by hand, to reach fetch deadlines without waiting for them.
class ManualClock final : public MonotonicClock {
 public:
  uint64_t NowMs() const override { return now; }
  uint64_t now = 1000000;
};

class HttpScanTest : public ::testing::Test {
 protected:
  HttpScanTest() {
    testing::ClearProxyEnvironment();
    shared.jobinfo.filetypes = "gifjpgjpegxbmpngbmp";
    shared.jobinfo.jobpath = dir.File("job");
    scan.OnWorking = [this](THttpScan&, bool working) {
      events.push_back(working ? "working" : "ended");
    };
    scan.OnError = [this](THttpScan&, const std::string& url, uint32_t code, const std::string&) {
      events.push_back("error " + std::to_string(code) + " " + url);
    };
    scan.OnLinkFound = [this](THttpScan&, TLinkFound& link) {
      links.push_back(link.UrlFound);
      if (link.WantedImage()) images.push_back(link.UrlFound);
    };
    scan.OnUpdatedStats = [this](THttpScan&, int32_t q, int32_t g, int32_t k, int32_t done,
                                 int32_t retries, int32_t errors) {
      lastStats = {q, g, k, done, retries, errors};
      ++statsEvents;
    };
  }

  bool RunToEnd(int timeoutMs = 10000) {
    return WaitUntil([&] { return !scan.Working(); }, timeoutMs);
  }

  LoopbackServer server;
  TempDir dir;
  TPublicVar shared;
  FakePrompter prompter;
  SteadyClock clock;
  THttpScan scan{shared, prompter, clock};
  std::vector<std::string> events;
  std::vector<std::string> links;
  std::vector<std::string> images;  // links to download
  std::array<int32_t, 6> lastStats{};
  int statsEvents = 0;
};

TEST_F(HttpScanTest, StartsWithItsDefaultsAndIgnoresCountsBelowOne) {
  EXPECT_EQ(scan.TimeOut(), 300);
  EXPECT_EQ(scan.Retries, 3);
  EXPECT_EQ(scan.DepthSearchLevel(), 3);
  EXPECT_EQ(scan.ConcurrentDownloads(), 5);
  EXPECT_EQ(scan.Agent, "Internet Explorer");
  scan.SetDepthSearchLevel(0);
  scan.SetConcurrentDownloads(-2);
  EXPECT_EQ(scan.DepthSearchLevel(), 3);
  EXPECT_EQ(scan.ConcurrentDownloads(), 5);
  EXPECT_FALSE(scan.Working());
}

TEST_F(HttpScanTest, StartRefusesWhatItCannotCrawl) {
  EXPECT_FALSE(scan.Start(""));
  EXPECT_FALSE(scan.Start("no scheme"));
  scan.FileOfResults = dir.File("no/such/folder/results.txt");
  EXPECT_FALSE(scan.Start(server.Url("/")));
  EXPECT_EQ(
      prompter.Texts(),
      (std::vector<std::string>{
          "You must set the \"starting url\" property before starting", "Invalid Url : no scheme",
          "unable to create file " + dir.File("no/such/folder/results.txt")}));
  EXPECT_EQ(prompter.shown[0].kind, Prompter::Kind::Information);
  EXPECT_EQ(prompter.shown[1].kind, Prompter::Kind::Error);
  EXPECT_FALSE(scan.Working());
  EXPECT_TRUE(events.empty());
}

TEST_F(HttpScanTest, AStartedCrawlQueuesTheStartingUrlAndReportsZeros) {
  server.Add("/", Route::Page("<html>no links</html>"));
  ASSERT_TRUE(scan.Start(server.Url("/")));
  EXPECT_EQ(events, std::vector<std::string>{"working"});
  EXPECT_EQ(statsEvents, 1);
  EXPECT_EQ(lastStats, (std::array<int32_t, 6>{}));
  ASSERT_EQ(scan.Queue().Count(), 1u);
  EXPECT_EQ(scan.Queue().UrlAt(0), server.Url("/"));
  EXPECT_EQ(scan.Queue().RecordAt(0).Level, 1);
  EXPECT_EQ(scan.Queue().RecordAt(0).Tries, 1);
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("job")));

  EXPECT_FALSE(scan.Start(server.Url("/")));
  EXPECT_EQ(prompter.Texts().back(), "I'm already working !");
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(events, (std::vector<std::string>{"working", "ended"}));
  EXPECT_EQ(lastStats[3], 1);  // done
}

TEST_F(HttpScanTest, CrawlsLevelByLevelUpToTheDepth) {
  server.Add("/", Route::Page("<a href=\"/l2.html\"> <img src=\"/a.gif\"> x"));
  server.Add("/l2.html", Route::Page("<a href=\"/l3.html\"> x"));
  server.Add("/l3.html", Route::Page("<a href=\"/l4.html\"> <a href=\"/\"> x"));
  server.Add("/l4.html", Route::Page("never fetched"));
  scan.SetDepthSearchLevel(3);
  ASSERT_TRUE(scan.Start(server.Url("/")));
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(links, (std::vector<std::string>{server.Url("/l2.html"), server.Url("/a.gif"),
                                             server.Url("/l3.html"), server.Url("/l4.html")}));
  std::vector<std::string> fetched;
  for (const auto& request : server.Requests()) fetched.push_back(request.target);
  EXPECT_EQ(fetched, (std::vector<std::string>{"/", "/l2.html", "/l3.html"}));
  EXPECT_EQ(images, std::vector<std::string>{server.Url("/a.gif")});
  EXPECT_EQ(lastStats[3], 3);
}

TEST_F(HttpScanTest, RetriesAFailingPageAndReportsItsLastFailure) {
  server.Add("/empty", Route::Page(""));  // no body: a failed fetch
  ASSERT_TRUE(scan.Start(server.Url("/empty")));
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(server.Requests().size(), 3u);
  EXPECT_EQ(lastStats[4], 2);  // retries
  EXPECT_EQ(lastStats[5], 1);  // errors
  ASSERT_EQ(events.size(), 3u);
  EXPECT_TRUE(events[1].starts_with("error 0 " + server.Url("/empty"))) << events[1];
}

TEST_F(HttpScanTest, FetchesOnceWithOneRetryOrLess) {
  server.Add("/empty", Route::Page(""));
  scan.Retries = 1;
  ASSERT_TRUE(scan.Start(server.Url("/empty")));
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpScanTest, ReportsAStatusOtherThan200OnceWithoutRetry) {
  ASSERT_TRUE(scan.Start(server.Url("/missing")));
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(events,
            (std::vector<std::string>{"working", "error 404 " + server.Url("/missing"), "ended"}));
  EXPECT_EQ(lastStats[5], 1);
}

TEST_F(HttpScanTest, StopEndsTheCrawlAndAllowsANewStart) {
  Route slow = Route::Page("<a href=\"/next.html\"> x");
  slow.delayBeforeHeadMs = 60000;
  server.Add("/slow", slow);
  ASSERT_TRUE(scan.Start(server.Url("/slow")));
  ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() == 1; }));
  scan.Stop();
  EXPECT_TRUE(scan.StopRequested());
  EXPECT_FALSE(scan.Start(server.Url("/")));
  EXPECT_EQ(prompter.Texts().back(), "Waiting for processes to abort");
  ASSERT_TRUE(RunToEnd());
  EXPECT_FALSE(scan.StopRequested());
  EXPECT_EQ(events.back(), "ended");
  server.Add("/", Route::Page("fine"));
  EXPECT_TRUE(scan.Start(server.Url("/")));
}

TEST_F(HttpScanTest, APageThatRunsPastItsDeadlineIsReportedAndKilled) {
  ManualClock manual;
  THttpScan timed(shared, prompter, manual);
  std::vector<std::string> errors;
  timed.OnError = [&](THttpScan&, const std::string& url, uint32_t, const std::string&) {
    errors.push_back(url);
  };
  Route slow = Route::Page("late");
  slow.delayBeforeHeadMs = 60000;
  server.Add("/slow", slow);
  timed.SetTimeOut(5);
  timed.Retries = 1;
  ASSERT_TRUE(timed.Start(server.Url("/slow")));
  ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() == 1; }));
  manual.now += 5001;
  ASSERT_TRUE(WaitUntil([&] { return !timed.Working(); }));
  ASSERT_GE(errors.size(), 1u);
  EXPECT_EQ(errors[0], "timeout : " + server.Url("/slow"));
}

TEST_F(HttpScanTest, ShutdownEndsTheApplicationInTheFourthStep) {
  int terminations = 0;
  scan.OnTerminateApplication = [&] { ++terminations; };
  scan.Shutdown();
  for (int step = 1; step <= 3; ++step) scan.Step();
  EXPECT_EQ(terminations, 0);
  scan.Step();
  EXPECT_EQ(terminations, 1);
  EXPECT_TRUE(events.empty());
}

TEST_F(HttpScanTest, AJobFolderThatCannotBeMadeIsAnErrorAfterTheStart) {
  testing::WriteFile(dir.File("file"), "x");
  shared.jobinfo.jobpath = dir.File("file/job");
  server.Add("/", Route::Page("x"));
  try {
    scan.Start(server.Url("/"));
    ADD_FAILURE() << "no error";
  } catch (const TrawlixError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot create " + dir.File("file/job"));
  }
  EXPECT_TRUE(scan.Working());
  EXPECT_TRUE(RunToEnd());
}

TEST_F(HttpScanTest, APageWhoseAnalysisFailsIsHandledOnce) {
  THttpScan filtered(shared, prompter, clock);
  filtered.OnLinkFound = [](THttpScan&, TLinkFound&) { throw TrawlixError("a handler failed"); };
  server.Add("/", Route::Page("<a href=\"/x.html\"> x"));
  ASSERT_TRUE(filtered.Start(server.Url("/")));
  ASSERT_TRUE(WaitUntil([&] { return !filtered.Working(); }));
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{"a handler failed"});
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpScanTest, WritesTheResultsFileAndClosesItAtTheEnd) {
  server.Add("/", Route::Page("<a href=\"/p.html\"> <img src=\"i.png\"> x"));
  server.Add("/p.html", Route::Page("x"));
  scan.FileOfResults = dir.File("results.txt");
  ASSERT_TRUE(scan.Start(server.Url("/")));
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(
      testing::ReadFile(dir.File("results.txt")),
      "\"htm\";\"" + server.Url("/p.html") + "\"\r\n\"png\";\"" + server.Url("/i.png") + "\"\r\n");
}

}  // namespace
}  // namespace trawlix
