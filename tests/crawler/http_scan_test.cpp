/*
 * Drives THttpScan through whole crawls and checks what it fetches, reports and counts. Some tests
 * run the fixture's scan with a real TMFHttpGet against a loopback server; the others build their
 * own crawler on a FakePageFetcher, whose answers the test controls. In both, callbacks record
 * what happened, and a test usually sets routes, limits and handlers before Start, then waits with
 * WaitUntil for Working() to turn false before comparing. The deadline tests also replace the
 * clock and call Step themselves after moving it.
 */
#include "crawler/http_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "support/event_loop.h"
#include "support/fake_page_fetcher.h"
#include "support/fake_prompter.h"
#include "support/http_env.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "transport/http_get.h"

namespace trawlix {
namespace {

using testing::FakePageFetcher;
using testing::FakePrompter;
using testing::LoopbackServer;
using testing::Route;
using testing::TempDir;
using testing::WaitUntil;

// A clock the test moves by hand, to reach fetch deadlines without waiting for them.
class ManualClock final : public MonotonicClock {
 public:
  uint64_t NowMs() const override { return now; }
  // In milliseconds. It stands still unless a test adds to it, so a 5 second limit is crossed by
  // adding 5001 and no real time passes.
  uint64_t now = 1000000;
};

// The file types are one run of extensions without separators; they include the gif and png that
// the pages below show. The folder is only named here: Start is what creates it.
Tjobinfo JobInto(const std::string& folder) {
  Tjobinfo job;
  job.filetypes = ImageTypeSet::FromJoinedText("gifjpgjpegxbmpngbmp");
  job.jobpath = folder;
  return job;
}

// Records the events of one scan on real HTTP. Tests that build their own THttpScan share the job,
// prompter, clock and pool, but the callbacks set here belong to the fixture's scan alone, so such
// a test must install its own handlers.
class HttpScanTest : public ::testing::Test {
 protected:
  HttpScanTest() {
    // A proxy set in the environment of the machine could otherwise come between the scan and the
    // loopback server.
    testing::ClearProxyEnvironment();
    scan.OnWorking = [this](THttpScan&, bool working) {
      events.push_back(working ? "working" : "ended");
    };
    scan.OnError = [this](THttpScan&, const PageFailure& failure) {
      // A failure carries its number in one of two fields, depending on its kind. A missing page
      // is logged as "error 404 ..." from the status, while an empty answer, which is no status
      // failure, is logged as "error 0 ..." from errorCode.
      const auto code = failure.kind == PageFailure::Kind::Status
                            ? static_cast<uint32_t>(failure.status)
                            : failure.errorCode;
      events.push_back("error " + std::to_string(code) + " " + ErrorUrlText(failure));
    };
    // Records each link the scan reports, whether or not it goes on to fetch it; images holds the
    // subset wanted for download.
    scan.OnLinkFound = [this](THttpScan&, TLinkFound& link) {
      links.push_back(link.UrlFound);
      if (link.WantedImage()) images.push_back(link.UrlFound);
    };
    scan.OnUpdatedStats = [this](THttpScan&, int32_t q, int32_t g, int32_t k, int32_t done,
                                 int32_t retries, int32_t errors) {
      // The order fixes the indexes the tests use: 3 is pages done, 4 is retries and 5 is errors.
      // Only the latest report is kept, so after the end it holds the final totals.
      lastStats = {q, g, k, done, retries, errors};
      ++statsEvents;
    };
  }

  // Watches the fixture's scan. The time limit turns a crawl that never ends into a failed
  // assertion instead of a hang.
  bool RunToEnd(int timeoutMs = 10000) {
    return WaitUntil([&] { return !scan.Working(); }, timeoutMs);
  }

  LoopbackServer server;
  TempDir dir;
  // Members are initialized in declaration order, so dir must stay above job, and job, prompter,
  // clock and pool above scan, which is built from them.
  Tjobinfo job = JobInto(dir.File("job"));
  FakePrompter prompter;
  SteadyClock clock;
  TransferPool pool;
  THttpScan scan{job, std::make_unique<TMFHttpGet>(pool), prompter, clock};
  std::vector<std::string> events;
  std::vector<std::string> links;
  std::vector<std::string> images;  // links to download
  std::array<int32_t, 6> lastStats{};
  int statsEvents = 0;
};

// A count of 0 or -2 leaves the earlier value standing; it is neither stored nor raised to 1.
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

// Each refusal returns false and shows one message, in the order of the calls. The scan never
// enters its working state, so no "working" event is raised that would need a matching "ended".
TEST_F(HttpScanTest, StartRefusesWhatItCannotCrawl) {
  EXPECT_FALSE(scan.Start(""));
  EXPECT_FALSE(scan.Start("no scheme"));
  // The parent folders do not exist, so the results file cannot be opened. The url is a good one
  // here, which leaves the file as the only reason to refuse.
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

// These checks run before the event loop is given a turn, so they see what Start itself leaves
// behind: one queued record, one report of zeros and the job folder.
TEST_F(HttpScanTest, AStartedCrawlQueuesTheStartingUrlAndReportsZeros) {
  server.Add("/", Route::Page("<html>no links</html>"));
  ASSERT_TRUE(scan.Start(server.Url("/")));
  EXPECT_EQ(events, std::vector<std::string>{"working"});
  EXPECT_EQ(statsEvents, 1);
  EXPECT_EQ(lastStats, (std::array<int32_t, 6>{}));
  ASSERT_EQ(scan.Queue().Count(), 1u);
  EXPECT_EQ(scan.Queue().UrlAt(0), server.Url("/"));
  EXPECT_EQ(scan.Queue().RecordAt(0).Level, 1);
  // The count already includes the fetch about to be made, which is why a limit of 3 means three
  // requests in all and not three more after the first.
  EXPECT_EQ(scan.Queue().RecordAt(0).Tries, 1);
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("job")));

  // A refused second Start must not disturb the running crawl: it still ends with one "working"
  // and one "ended".
  EXPECT_FALSE(scan.Start(server.Url("/")));
  EXPECT_EQ(prompter.Texts().back(), "I'm already working !");
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(events, (std::vector<std::string>{"working", "ended"}));
  EXPECT_EQ(lastStats[3], 1);  // done
}

TEST_F(HttpScanTest, CrawlsLevelByLevelUpToTheDepth) {
  server.Add("/", Route::Page("<a href=\"/l2.html\"> <img src=\"/a.gif\"> x"));
  server.Add("/l2.html", Route::Page("<a href=\"/l3.html\"> x"));
  // The link back to "/" is neither reported nor fetched again, because that url has been seen.
  // Without this rule a site whose pages link each other would be crawled in circles.
  server.Add("/l3.html", Route::Page("<a href=\"/l4.html\"> <a href=\"/\"> x"));
  server.Add("/l4.html", Route::Page("never fetched"));
  // The starting page is level 1, so /l2.html is level 2 and /l3.html level 3. /l4.html would be
  // level 4: it is reported as a link but not fetched.
  scan.SetDepthSearchLevel(3);
  ASSERT_TRUE(scan.Start(server.Url("/")));
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(links, (std::vector<std::string>{server.Url("/l2.html"), server.Url("/a.gif"),
                                             server.Url("/l3.html"), server.Url("/l4.html")}));
  std::vector<std::string> fetched;
  for (const auto& request : server.Requests()) fetched.push_back(request.target);
  EXPECT_EQ(fetched, (std::vector<std::string>{"/", "/l2.html", "/l3.html"}));
  EXPECT_EQ(images, std::vector<std::string>{server.Url("/a.gif")});
  // Pages only: /a.gif is handed to OnLinkFound and not fetched by the scan, so it is not counted.
  EXPECT_EQ(lastStats[3], 3);
}

TEST_F(HttpScanTest, RetriesAFailingPageAndReportsItsLastFailure) {
  server.Add("/empty", Route::Page(""));  // no body: a failed fetch
  ASSERT_TRUE(scan.Start(server.Url("/empty")));
  ASSERT_TRUE(RunToEnd());
  // Retries is the total number of tries. With the default of 3 there are three requests, of which
  // two count as retries, and one error is reported after the last.
  EXPECT_EQ(server.Requests().size(), 3u);
  EXPECT_EQ(lastStats[4], 2);  // retries
  EXPECT_EQ(lastStats[5], 1);  // errors
  ASSERT_EQ(events.size(), 3u);
  EXPECT_TRUE(events[1].starts_with("error 0 " + server.Url("/empty"))) << events[1];
}

// With Retries at 1 the first try is also the last, so the failing page is asked for once.
TEST_F(HttpScanTest, FetchesOnceWithOneRetryOrLess) {
  server.Add("/empty", Route::Page(""));
  scan.Retries = 1;
  ASSERT_TRUE(scan.Start(server.Url("/empty")));
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(server.Requests().size(), 1u);
}

// A status answer is final: the server did reply, so asking again is not worth a try, unlike the
// empty answer above that is fetched three times.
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
  // Far longer than the 10 seconds RunToEnd allows, so the crawl can end in time only if Stop
  // aborts the fetch instead of waiting for its answer.
  slow.delayBeforeHeadMs = 60000;
  server.Add("/slow", slow);
  ASSERT_TRUE(scan.Start(server.Url("/slow")));
  // Waiting for the request to arrive makes sure that Stop meets a fetch in progress and not one
  // still in the queue.
  ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() == 1; }));
  scan.Stop();
  // Stopping takes two steps: the request is noted at once, but the scan works on until its
  // fetches have ended. A Start in between is refused, and the flag is cleared at the end so that
  // a later Start is accepted.
  EXPECT_TRUE(scan.StopRequested());
  EXPECT_FALSE(scan.Start(server.Url("/")));
  EXPECT_EQ(prompter.Texts().back(), "Waiting for processes to abort");
  ASSERT_TRUE(RunToEnd());
  EXPECT_FALSE(scan.StopRequested());
  EXPECT_EQ(events.back(), "ended");
  server.Add("/", Route::Page("fine"));
  EXPECT_TRUE(scan.Start(server.Url("/")));
}

TEST_F(HttpScanTest, APageThatRunsPastItsDeadlineIsReportedThenRetriedAsItsNextTry) {
  ManualClock manual;
  auto fake = std::make_unique<FakePageFetcher>();
  // Taken before the pointer is moved into the scan, which then owns the fetcher. The reference is
  // good only while that scan lives; the tests below use the same pattern.
  FakePageFetcher& fetcher = *fake;
  THttpScan timed(job, std::move(fake), prompter, manual);
  std::vector<std::string> errors;
  timed.OnError = [&](THttpScan&, const PageFailure& failure) {
    errors.push_back(ErrorUrlText(failure));
  };
  const std::string url = "http://site.test/slow";
  // In seconds, while the clock counts milliseconds: the limit is reached 5000 after the fetch
  // began, and 5001 is just past it.
  timed.SetTimeOut(5);
  timed.Retries = 2;
  ASSERT_TRUE(timed.Start(url));
  ASSERT_TRUE(WaitUntil([&] { return fetcher.Pending() == 1; }));
  manual.now += 5001;
  // Called directly so that the deadline is judged against the moved clock at once. The timeout is
  // reported on this first try, whereas a failed transfer is reported only after its last.
  timed.Step();
  EXPECT_EQ(errors, std::vector<std::string>{"timeout : " + url});
  EXPECT_EQ(fetcher.cancelled.size(), 1u);
  // The cancelled fetch comes back failed and is fetched again, as its second try.
  ASSERT_TRUE(WaitUntil([&] { return fetcher.requests.size() == 2; }));
  EXPECT_EQ(fetcher.requests[1].url, url);
  // The second try is the last one allowed by Retries, and it succeeds, so the timeout stays the
  // only error.
  ASSERT_TRUE(fetcher.Answer(url, FakePageFetcher::Page("late but here")));
  ASSERT_TRUE(WaitUntil([&] { return !timed.Working(); }));
  EXPECT_EQ(errors.size(), 1u);
}

// A page held back by its host's pace has not been asked for: its time starts when it is.
TEST_F(HttpScanTest, APageWaitingForItsHostsTurnIsNotLate) {
  ManualClock manual;
  auto fake = std::make_unique<FakePageFetcher>();
  FakePageFetcher& fetcher = *fake;
  THttpScan timed(job, std::move(fake), prompter, manual);
  std::vector<std::string> errors;
  timed.OnError = [&](THttpScan&, const PageFailure& failure) {
    errors.push_back(ErrorUrlText(failure));
  };
  const std::string url = "http://site.test/paced";
  // Marks the url as held back by the fetcher: it is pending, but its request has not gone out.
  fetcher.waitingUrls.insert(url);
  timed.SetTimeOut(5);
  ASSERT_TRUE(timed.Start(url));
  ASSERT_TRUE(WaitUntil([&] { return fetcher.Pending() == 1; }));
  // Twelve times the limit, yet nothing is late, since the time spent waiting does not count.
  manual.now += 60000;
  timed.Step();
  EXPECT_TRUE(errors.empty());
  fetcher.waitingUrls.clear();  // its turn came now
  // Time counts from the end of the wait: 4000 is within the limit of 5000, and the 1001 added
  // below makes 5001, which is past it.
  manual.now += 4000;
  timed.Step();
  EXPECT_TRUE(errors.empty());
  manual.now += 1001;
  timed.Step();
  EXPECT_EQ(errors, std::vector<std::string>{"timeout : " + url});
}

TEST_F(HttpScanTest, KeepsWhatItKnowsOfAPageAcrossItsTriesItself) {
  auto fake = std::make_unique<FakePageFetcher>();
  FakePageFetcher& fetcher = *fake;
  THttpScan crawler(job, std::move(fake), prompter, clock);
  std::vector<std::string> failures;
  crawler.OnError = [&](THttpScan&, const PageFailure& failure) {
    failures.push_back(failure.url + " " + failure.text);
    EXPECT_EQ(failure.kind, PageFailure::Kind::Transfer);
    EXPECT_EQ(failure.transfer, TransferFailure::Connect);
  };
  crawler.OnLinkFound = [&](THttpScan&, TLinkFound& link) { links.push_back(link.UrlFound); };
  // The start is level 1 and a.html and b.html are level 2, so deeper.html, found on a.html, would
  // be level 3. It is reported as a link and not fetched.
  crawler.SetDepthSearchLevel(2);
  crawler.SetConcurrentDownloads(2);
  fetcher.Add("http://site.test/", FakePageFetcher::Page("<a href=a.html> <a href=b.html>"));
  fetcher.Add("http://site.test/a.html", FakePageFetcher::Page("<a href=deeper.html>"));
  fetcher.Add("http://site.test/b.html",
              FakePageFetcher::Failure(TransferFailure::Connect, "connection refused"));
  ASSERT_TRUE(crawler.Start("http://site.test/"));
  ASSERT_TRUE(WaitUntil([&] { return !crawler.Working(); }));
  // b.html is tried Retries times, then reported once; deeper.html is past the depth.
  std::vector<std::string> fetched;
  for (const PageRequest& request : fetcher.requests) fetched.push_back(request.url);
  EXPECT_EQ(fetched, (std::vector<std::string>{"http://site.test/", "http://site.test/a.html",
                                               "http://site.test/b.html", "http://site.test/b.html",
                                               "http://site.test/b.html"}));
  EXPECT_EQ(failures, std::vector<std::string>{"http://site.test/b.html connection refused"});
  EXPECT_EQ(links, (std::vector<std::string>{"http://site.test/a.html", "http://site.test/b.html",
                                             "http://site.test/deeper.html"}));
  EXPECT_EQ(fetcher.requests[0].agent, "Internet Explorer");
  // maxpagebytes is in units of 2^20 bytes. The value is widened to 64 bits before the shift, so a
  // limit of 2048 or more does not overflow a 32-bit integer.
  EXPECT_EQ(fetcher.requests[0].maxBodyBytes, int64_t{job.maxpagebytes} << 20);
}

// Which pages a crawl fetches does not depend on the order of the answers: /x is first seen
// on /z, a page of the last level, and later on /y, a page of a lower level whose answer
// comes last; it is fetched all the same, and reported once.
TEST_F(HttpScanTest, APageWithinTheDepthIsFetchedWhateverTheOrderOfAnswers) {
  for (const bool lowerLevelLast : {true, false}) {
    SCOPED_TRACE(lowerLevelLast ? "the lower level answers last" : "it answers first");
    auto fake = std::make_unique<FakePageFetcher>();
    FakePageFetcher& fetcher = *fake;
    THttpScan crawler(job, std::move(fake), prompter, clock);
    std::vector<std::string> reported;
    crawler.OnLinkFound = [&](THttpScan&, TLinkFound& link) { reported.push_back(link.UrlFound); };
    crawler.SetDepthSearchLevel(3);
    const std::string site = "http://site.test";
    // Both /a and /y are level 2. Seen through /a and /z, /x would be level 4 and too deep; seen
    // through /y it is level 3 and within the depth. Having been reported from /z must therefore
    // not mark it as done with.
    fetcher.Add(site + "/", FakePageFetcher::Page("<a href=/a> <a href=/y>"));
    fetcher.Add(site + "/a", FakePageFetcher::Page("<a href=/z>"));
    fetcher.Add(site + "/z", FakePageFetcher::Page("<a href=/x>"));  // level 3: not followed
    fetcher.Add(site + "/x", FakePageFetcher::Page("the end"));
    // A url without an added page stays pending in the fake until Answer is called, which is how
    // /y is made to come last.
    if (!lowerLevelLast) fetcher.Add(site + "/y", FakePageFetcher::Page("<a href=/x>"));
    ASSERT_TRUE(crawler.Start(site + "/"));
    if (lowerLevelLast) {
      // Waits until /x has been reported from /z and /y is the one fetch left, so the order under
      // test is certain before /y is answered.
      ASSERT_TRUE(WaitUntil([&] {
        return std::count(reported.begin(), reported.end(), site + "/x") == 1 &&
               fetcher.Pending() == 1;
      }));
      ASSERT_TRUE(fetcher.Answer(site + "/y", FakePageFetcher::Page("<a href=/x>")));
    }
    ASSERT_TRUE(WaitUntil([&] { return !crawler.Working(); }));
    std::vector<std::string> fetched;
    for (const PageRequest& request : fetcher.requests) fetched.push_back(request.url);
    EXPECT_EQ(std::count(fetched.begin(), fetched.end(), site + "/x"), 1) << fetched.size();
    EXPECT_EQ(std::count(reported.begin(), reported.end(), site + "/x"), 1);
  }
}

// A page's stylesheets and all they import are part of the page, at its level whatever the
// depth: a chain ends at the count of stylesheets a page, a loop at the seen-URL set, each
// sheet fetched once.
TEST_F(HttpScanTest, ImportsArePartOfTheirPageUpToACount) {
  const struct {
    const char* chain;
    int sheets;  // s0.css ... imports the next; the last imports `last`
    const char* last;
    size_t fetched;  // the page and its sheets
  } cases[] = {
      {"a chain longer than the count", 40, "s40.css", 1 + kMaxStylesheetsPerPage},
      {"a loop", 2, "s0.css", 1 + 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chain);
    auto fake = std::make_unique<FakePageFetcher>();
    FakePageFetcher& fetcher = *fake;
    THttpScan crawler(job, std::move(fake), prompter, clock);
    // At depth 1 no link is followed, so whatever is fetched beyond the page is there because it
    // belongs to the page.
    crawler.SetDepthSearchLevel(1);
    const std::string site = "http://site.test/";
    fetcher.Add(site, FakePageFetcher::Page("<link rel=stylesheet href=/s0.css>"));
    for (int i = 0; i <= c.sheets; ++i) {
      // For the loop, with 2 sheets, s0.css imports s1.css and s1.css imports s0.css again. The
      // s2.css also added is imported by none, so it must not be fetched.
      const std::string next = i + 1 < c.sheets ? "s" + std::to_string(i + 1) + ".css" : c.last;
      fetcher.Add(site + "s" + std::to_string(i) + ".css",
                  FakePageFetcher::Page("@import '" + next + "'; p { background: url(i" +
                                        std::to_string(i) + ".png) }"));
    }
    ASSERT_TRUE(crawler.Start(site));
    ASSERT_TRUE(WaitUntil([&] { return !crawler.Working(); }));
    std::set<std::string> fetched;
    for (const PageRequest& request : fetcher.requests) fetched.insert(request.url);
    // The list counts each request and the set each different url; equal sizes show that no sheet
    // was asked for twice.
    EXPECT_EQ(fetcher.requests.size(), c.fetched);
    EXPECT_EQ(fetched.size(), c.fetched);
  }
}

// A frame's document is fetched as part of its page, even at depth 1, and so are its own
// frames and a frameset's; a frame the page also links is fetched all the same, once; a loop
// of frames ends at the frames already followed.
TEST_F(HttpScanTest, FramesArePartOfTheirPage) {
  auto fake = std::make_unique<FakePageFetcher>();
  FakePageFetcher& fetcher = *fake;
  THttpScan crawler(job, std::move(fake), prompter, clock);
  std::vector<std::string> images;
  crawler.OnLinkFound = [&](THttpScan&, TLinkFound& link) {
    if (link.WantedImage()) images.push_back(link.UrlFound + " on " + link.FromUrl);
  };
  crawler.SetDepthSearchLevel(1);
  const std::string site = "http://site.test/";
  // /frame.html is first met as a plain link, which depth 1 does not follow, and then as a frame.
  // The earlier sighting must not keep the frame from being fetched.
  fetcher.Add(site, FakePageFetcher::Page("<a href=/frame.html>x</a><iframe src=/frame.html>"
                                          "</iframe><frameset><frame src=/left.html></frameset>"));
  fetcher.Add(site + "frame.html",
              FakePageFetcher::Page("<img src=a.gif> <iframe src=/inner.html></iframe>"));
  fetcher.Add(site + "inner.html",
              FakePageFetcher::Page("<img src=b.gif><iframe src=/frame.html></iframe>"));
  fetcher.Add(site + "left.html", FakePageFetcher::Page("<img src=c.gif>"));
  ASSERT_TRUE(crawler.Start(site));
  ASSERT_TRUE(WaitUntil([&] { return !crawler.Working(); }));
  // A multiset keeps duplicates, so a frame fetched twice would fail the comparison; the order of
  // the answers does not matter.
  std::multiset<std::string> fetched;
  for (const PageRequest& request : fetcher.requests) fetched.insert(request.url);
  EXPECT_EQ(fetched, (std::multiset<std::string>{site, site + "frame.html", site + "left.html",
                                                 site + "inner.html"}));
  std::sort(images.begin(), images.end());
  // Each image names the frame's own document as the page it was found on, not the page that holds
  // the frame.
  EXPECT_EQ(images, (std::vector<std::string>{site + "a.gif on " + site + "frame.html",
                                              site + "b.gif on " + site + "inner.html",
                                              site + "c.gif on " + site + "left.html"}));
}

TEST_F(HttpScanTest, ShutdownEndsEveryFetchAndTheApplicationWithoutAnotherEvent) {
  auto fake = std::make_unique<FakePageFetcher>();
  FakePageFetcher& fetcher = *fake;
  THttpScan crawler(job, std::move(fake), prompter, clock);
  std::vector<std::string> seen;
  crawler.OnWorking = [&](THttpScan&, bool working) {
    seen.push_back(working ? "working" : "ended");
  };
  crawler.OnError = [&](THttpScan&, const PageFailure&) { seen.push_back("error"); };
  int terminations = 0;
  crawler.OnTerminateApplication = [&] { ++terminations; };
  ASSERT_TRUE(crawler.Start("http://site.test/never"));
  // Makes sure that a fetch is under way when Shutdown is called, so there is something to cancel.
  ASSERT_TRUE(WaitUntil([&] { return fetcher.Pending() == 1; }));
  crawler.Shutdown();
  EXPECT_EQ(fetcher.Pending(), 0u);
  ASSERT_TRUE(WaitUntil([&] { return terminations == 1; }));
  // The cancelled fetch's result is still delivered; it raises nothing.
  ASSERT_TRUE(WaitUntil([&] { return crawler.Fetching() == 0; }));
  crawler.Step();
  EXPECT_EQ(terminations, 1);
  // Unlike Stop, Shutdown raises no "ended" and no error: the only sign of its end is
  // OnTerminateApplication, raised once even though Step runs again afterwards.
  EXPECT_EQ(seen, std::vector<std::string>{"working"});
}

TEST_F(HttpScanTest, AJobFolderThatCannotBeMadeIsAnErrorAfterTheStart) {
  // A plain file stands where the job folder's parent should be, so the folder cannot be created
  // beneath it.
  testing::WriteFile(dir.File("file"), "x");
  THttpScan scan(JobInto(dir.File("file/job")), std::make_unique<TMFHttpGet>(pool), prompter,
                 clock);
  server.Add("/", Route::Page("x"));
  try {
    scan.Start(server.Url("/"));
    ADD_FAILURE() << "no error";
  } catch (const TrawlixError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot create " + dir.File("file/job"));
  }
  // The exception leaves Start after the scan has begun working, so a caller that catches it must
  // not take the scan for idle, as it could after Start returned false.
  EXPECT_TRUE(scan.Working());
  EXPECT_TRUE(RunToEnd());
}

// An exception from a handler is shown through the prompter and the crawl goes on to its end. The
// page is not fetched again, which would only run the same handler into the same error, and the
// link it was reporting is not followed.
TEST_F(HttpScanTest, APageWhoseAnalysisFailsIsHandledOnce) {
  THttpScan filtered(job, std::make_unique<TMFHttpGet>(pool), prompter, clock);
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
  // One line per link in the order found, as quoted type and url ending in CRLF. The link to
  // p.html is listed as "htm", and the relative i.png is written as a full url.
  EXPECT_EQ(
      testing::ReadFile(dir.File("results.txt")),
      "\"htm\";\"" + server.Url("/p.html") + "\"\r\n\"png\";\"" + server.Url("/i.png") + "\"\r\n");
}

}  // namespace
}  // namespace trawlix
