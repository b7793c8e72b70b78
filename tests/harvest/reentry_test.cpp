// A crawl step lets the event loop run (inside its link events and while it analyses a long
// page), so stop, a new job and closing can all come from inside one.
#include <gtest/gtest.h>

#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "harvest/harvest.h"
#include "support/event_loop.h"
#include "support/fake_prompter.h"
#include "support/http_env.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "support/test_job.h"

namespace trawlix {
namespace {

using testing::LoopbackServer;
using testing::Route;
using testing::WaitUntil;

// Every reading is 10 ms later than the last, so every chance to yield is taken.
class SteppingClock final : public MonotonicClock {
 public:
  uint64_t NowMs() const override { return now_ += 10; }

 private:
  mutable uint64_t now_ = 1000;
};

enum class Where { InLinkEvent, InYield };
enum class Action { Stop, StartAnotherJob, Close };

const char* Name(Where where) { return where == Where::InLinkEvent ? "link event" : "yield"; }
const char* Name(Action action) {
  switch (action) {
    case Action::Stop:
      return "stop";
    case Action::StartAnotherJob:
      return "start";
    case Action::Close:
      return "close";
  }
  return "";
}

TEST(Reentry, StopStartAndCloseFromInsideACrawlStep) {
  testing::ClearProxyEnvironment();
  LoopbackServer server;
  std::string longPage;
  constexpr int kLinks = 20000;
  for (int i = 0; i < kLinks; ++i) longPage += "<a href=\"p" + std::to_string(i) + ".html\"> ";
  server.Add("/", Route::Page(longPage + "x"));
  server.Add("/second.html", Route::Page("<a href=\"only.html\"> x"));

  for (const Where where : {Where::InLinkEvent, Where::InYield}) {
    for (const Action action : {Action::Stop, Action::StartAnotherJob, Action::Close}) {
      SCOPED_TRACE(std::string(Name(action)) + " in " + Name(where));
      testing::TempDir dir;
      Tjobinfo job;
      TransferPool pool;
      testing::FillStartUrlJob(job, server.Url("/"), dir.File("job"));
      job.searchdepth = 1;  // report the links, fetch no more pages
      testing::FakePrompter prompter;
      SteppingClock clock;
      THarvest harvest(pool, prompter, clock);
      int terminated = 0;
      harvest.OnTerminateApplication = [&] { ++terminated; };
      std::vector<std::string> shown;
      bool acted = false;
      bool actedInsideStep = false;
      size_t shownBeforeAction = 0;
      THttpScan* firstCrawler = nullptr;

      const auto act = [&] {
        acted = true;
        actedInsideStep = firstCrawler->InStep();
        shownBeforeAction = shown.size();
        switch (action) {
          case Action::Stop:
            harvest.StopJob();
            break;
          case Action::StartAnotherJob:
            job.starturl = server.Url("/second.html");
            harvest.StartAcceptedJob(job);
            break;
          case Action::Close:
            harvest.Shutdown();
            break;
        }
      };
      harvest.OnShowUrl = [&](const std::string& url) {
        shown.push_back(url);
        if (acted || shown.size() != 3) return;
        if (where == Where::InLinkEvent) {
          act();
        } else {
          QTimer::singleShot(0, act);  // runs at the analysis' next yield
        }
      };
      harvest.StartAcceptedJob(job);
      firstCrawler = harvest.HttpScan();
      const bool ended = WaitUntil(
          [&] { return acted && (action == Action::Close ? terminated > 0 : harvest.Idle()); });
      ASSERT_TRUE(ended);
      testing::PumpEvents(50);
      EXPECT_TRUE(actedInsideStep);
      EXPECT_LE(terminated, 1);
      // The long page's analysis ended at its next yield: far from all its links came out.
      const std::vector<std::string> after(shown.begin() + shownBeforeAction, shown.end());
      size_t oldJobLinks = 0;
      for (const std::string& url : after) oldJobLinks += url.find("/p") != std::string::npos;
      EXPECT_LT(oldJobLinks, 1000u);
      if (action == Action::StartAnotherJob) {
        // The replaced crawler reported nothing more; the new job ran to its end alone.
        EXPECT_EQ(oldJobLinks, 0u);
        EXPECT_EQ(after,
                  (std::vector<std::string>{server.Url("/second.html"), server.Url("/only.html")}));
        EXPECT_EQ(harvest.UrlFound(), 1);
      }
      EXPECT_TRUE(prompter.Texts().empty()) << prompter.Texts().front();
    }
  }
}

}  // namespace
}  // namespace trawlix
