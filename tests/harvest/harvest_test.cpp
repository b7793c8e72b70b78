/*
 * Runs whole jobs of THarvest against a loopback server and checks what reaches the disk, the
 * record, the server and the callbacks. A test adds routes, sets the job's options, calls Start
 * and then turns the event loop with WaitUntil until the harvest is idle, since pages and images
 * arrive through that loop. The callbacks collect states, requests and saved URLs in shared lists
 * that are not emptied between two runs, so a second run has to clear them before whole lists are
 * compared. Several tests run a second job into the same folder, where the record left by the
 * first decides what is fetched.
 */
#include "harvest/harvest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/event_loop.h"
#include "support/fake_prompter.h"
#include "support/http_env.h"
#include "support/image_headers.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "support/test_job.h"

namespace trawlix {
namespace {

using testing::FakePrompter;
using testing::LoopbackServer;
using testing::Route;
using testing::TempDir;
using testing::WaitUntil;

class HarvestTest : public ::testing::Test {
 protected:
  HarvestTest() {
    testing::ClearProxyEnvironment();
    // The job folder is a subfolder that does not exist until a job makes it, which the dry run
    // test relies on.
    testing::FillStartUrlJob(job, "", dir.File("job"));
    harvest.OnStateText = [this](const std::string& text) { states.push_back(text); };
    harvest.OnRequestText = [this](const std::string& text) { requests.push_back(text); };
    harvest.OnStats = [this](const std::array<std::string, 5>& texts) { stats = texts; };
    harvest.OnImageSaved = [this](const ImageFacts& image) { saved.push_back(image.url); };
    harvest.OnWorkingChanged = [this](bool working) { working_.push_back(working); };
  }

  // Options must be set in job before this call; the start URL is filled in here because it
  // depends on the server of the test.
  void Start(const std::string& path) {
    job.starturl = server.Url(path);
    harvest.StartAcceptedJob(job);
  }

  // What the server was asked besides its robots.txt.
  size_t PagesAndImagesAsked() const {
    size_t asked = 0;
    for (const auto& request : server.Requests()) asked += request.target != "/robots.txt";
    return asked;
  }

  LoopbackServer server;
  TempDir dir;
  Tjobinfo job;
  FakePrompter prompter;
  SteadyClock clock;
  TransferPool pool;
  THarvest harvest{pool, prompter, clock};
  std::vector<std::string> states;
  std::vector<std::string> requests;
  std::vector<std::string> saved;
  std::vector<bool> working_;
  std::array<std::string, 5> stats;
};

// Every image link a job finds ends in one outcome, told once by the stage that decided it:
// saved, already there, the same content as a file kept, refused by a rule with its values,
// or failed.
TEST_F(HarvestTest, EveryImageLinkEndsInOneOutcome) {
  // Large enough in bytes and pixels to pass both size rules, so that a.png, copy.png and p.png
  // can be decided only by other rules.
  const std::string photo = testing::PngHead(200, 200) + std::string(2000, 'p');
  server.Add("/robots.txt", Route::Page("User-agent: *\nDisallow: /private/\n", "text/plain"));
  server.Add("/", Route::Page(R"(<img src="a.png"><img src="copy.png"><img src="b.gif">
      <img src="ads/x.png"><img src="tiny.png"><img src="thumb.png"><img src="private/p.png">
      <img src="fake.png"><img src="missing.png"><img src="http://elsewhere.test/o.png">
      <a href="p.html">p</a> x)"));
  server.Add("/p.html", Route::Page(R"(<img src="a.png"><img src="b.gif"> x)"));
  server.Add("/a.png", Route::Page(photo, "image/png"));
  server.Add("/copy.png", Route::Page(photo, "image/png"));
  // Only the head, so it passes the pixel rule but falls under 1000 bytes. thumb.png is the
  // reverse: over 2000 bytes, but 20x20.
  server.Add("/tiny.png", Route::Page(testing::PngHead(200, 200), "image/png"));
  server.Add("/thumb.png",
             Route::Page(testing::PngHead(20, 20) + std::string(2000, 't'), "image/png"));
  // One more byte makes this picture differ, so it cannot end as a copy of a.png.
  server.Add("/private/p.png", Route::Page(photo + "p", "image/png"));
  server.Add("/fake.png", Route::Page("<p>no picture</p>", "text/html"));
  job.filetypes = ImageTypeSet::FromJoinedText("png");
  job.burlexclude = true;
  job.urlexclude = {"ads"};
  job.bfilesize = true;
  job.minsize = 1000;
  job.maxsize = 100000;
  job.minpixels = {100, 100};
  job.robots = true;
  job.bstayonweb = true;
  job.sitedomain = "127.0.0.1";
  // Each name keeps a list, so an image told twice would show up as two entries. a.png and b.gif
  // are linked from both pages to try this.
  std::map<std::string, std::vector<std::string>> ends;
  harvest.OnImageEnded = [&](const ImageFacts& image, const ImageEnd& end) {
    ends[image.url.substr(image.url.rfind('/') + 1)].push_back(EndText(image, end));
  };
  Start("/");
  ASSERT_TRUE(WaitUntil([&] { return harvest.Idle(); }));
  using Ends = std::vector<std::string>;
  // Of the two with the same bytes, the one whose download ends first is saved; the other
  // is its copy.
  const bool aFirst = ends["a.png"] == Ends{"saved as a.png"};
  const std::string kept = aFirst ? "a.png" : "copy.png";
  EXPECT_EQ(ends[aFirst ? "copy.png" : "a.png"], Ends{"the same content as " + kept});
  EXPECT_EQ(ends[kept], Ends{"saved as " + kept});
  // Which of the two is kept depends on timing, so both are taken out before the rest is compared
  // exactly. An unexpected image or a second outcome would then fail the comparison.
  ends.erase("a.png");
  ends.erase("copy.png");
  const std::map<std::string, Ends> expected = {
      {"b.gif", Ends{"refused by type"}},
      {"x.png", Ends{"refused by URL filter"}},
      {"o.png", Ends{"refused by off site"}},
      {"tiny.png", Ends{"refused by size: " + std::to_string(testing::PngHead(200, 200).size()) +
                        " bytes, outside 1000-100000"}},
      {"thumb.png", Ends{"refused by pixel size: 20x20, outside 100x100 to any"}},
      {"p.png", Ends{"refused by robots.txt: kept out by robots.txt"}},
      {"fake.png", Ends{"refused by not an image: not an image (text/html)"}},
      {"missing.png", Ends{"failed: 404 Not Found"}},
  };
  EXPECT_EQ(ends, expected);

  // Run again: what the record holds is already there, without a fetch.
  ends.clear();
  Start("/");
  ASSERT_TRUE(WaitUntil([&] { return harvest.Idle(); }));
  // Both URLs lead to the one file kept, because the record also remembers the URL whose bytes
  // were a copy.
  EXPECT_EQ(ends["a.png"], Ends{"already there as " + kept});
  EXPECT_EQ(ends["copy.png"], Ends{"already there as " + kept});
}

// Images still waiting when the job's image limit is reached end refused by the limit.
TEST_F(HarvestTest, ImagesPastTheLimitEndRefusedByIt) {
  std::string page;
  for (int i = 1; i <= 6; ++i) {
    const std::string name = std::to_string(i) + ".png";
    // Sizes of 101 to 106 bytes keep the six images from being copies of each other, which would
    // end them otherwise.
    server.Add("/" + name, Route::Image(100 + static_cast<size_t>(i), "image/png"));
    page += "<img src=\"" + name + "\">";
  }
  server.Add("/", Route::Page(page + " x"));
  // Two are saved, so the other 6 - 2 = 4 must each be told as refused and not vanish with the
  // queue.
  job.maximage = 2;
  std::vector<std::string> ends;
  harvest.OnImageEnded = [&](const ImageFacts& image, const ImageEnd& end) {
    ends.push_back(EndText(image, end));
  };
  Start("/");
  ASSERT_TRUE(WaitUntil([&] { return harvest.Idle(); }));
  EXPECT_EQ(std::count(ends.begin(), ends.end(), "refused by limit: 2 images"), 4) << ends.size();
  EXPECT_EQ(saved.size(), 2u);
  EXPECT_EQ(ends.size(), 6u);
}

// A job's pages and images come from the one source it is given, the HTTP transport by
// default; a source of its own sees every page fetcher and every image transfer.
TEST_F(HarvestTest, PagesAndImagesComeFromTheJobsSource) {
  // Hands the calls on to a real HTTP source, noting fetchers and image URLs on the way, so the
  // job runs as usual while the test sees what it asked for.
  class CountingSource final : public JobSource {
   public:
    explicit CountingSource(TransferPool& pool) : http_(pool) {}
    std::unique_ptr<PageFetcher> MakePageFetcher() override {
      ++fetchers;
      return http_.MakePageFetcher();
    }
    void StartTransfer(std::shared_ptr<HttpTransfer> transfer) override {
      // The URL is read first, as the next line moves the transfer away.
      urls.push_back(transfer->Request().url);
      http_.StartTransfer(std::move(transfer));
    }
    void SetMaxHostConnections(int32_t connections) override {
      http_.SetMaxHostConnections(connections);
    }
    int fetchers = 0;
    std::vector<std::string> urls;

   private:
    HttpJobSource http_;
  };
  CountingSource source(pool);
  // Declared after source, so it is destroyed before the source it points to.
  THarvest own(pool, prompter, clock, nullptr, nullptr, &source);
  std::vector<std::string> kept;
  own.OnImageSaved = [&](const ImageFacts& image) { kept.push_back(image.url); };
  server.Add("/", Route::Page(R"(<img src="a.png"><img src="b.png"> x)"));
  server.Add("/a.png", Route::Image(100, "image/png"));
  server.Add("/b.png", Route::Image(200, "image/png"));
  job.starturl = server.Url("/");
  own.StartAcceptedJob(job);
  ASSERT_TRUE(WaitUntil([&] { return own.Idle(); }));
  EXPECT_EQ(kept.size(), 2u);
  // One fetcher serves the whole job, and the page's URL is not among the transfers, so pages do
  // not go through StartTransfer.
  EXPECT_EQ(source.fetchers, 1);
  std::sort(source.urls.begin(), source.urls.end());
  EXPECT_EQ(source.urls, (std::vector<std::string>{server.Url("/a.png"), server.Url("/b.png")}));
}

TEST_F(HarvestTest, RunsAJobToItsEndAndListsTheImages) {
  // a.png is on both pages but counts once. That gives 4 URLs (a.png, p.html, gone.png, b.png)
  // without the start page, and 3 images, of which gone.png has no route and is not saved.
  server.Add("/", Route::Page("<img src=\"a.png\"> <a href=\"p.html\"> <img src=\"gone.png\"> x"));
  server.Add("/p.html", Route::Page("<img src=\"/b.png\"> <img src=\"a.png\"> x"));
  server.Add("/a.png", Route::Image(100, "image/png"));
  server.Add("/b.png", Route::Image(200, "image/png"));
  Start("/");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], "Request " + server.Url("/"));
  ASSERT_TRUE(WaitUntil([&] { return harvest.Idle(); }));
  EXPECT_EQ(states, (std::vector<std::string>{"Running", "Stoped"}));
  EXPECT_EQ(working_, (std::vector<bool>{true, false}));
  std::sort(saved.begin(), saved.end());
  EXPECT_EQ(saved, (std::vector<std::string>{server.Url("/a.png"), server.Url("/b.png")}));
  EXPECT_TRUE(std::filesystem::exists(dir.File("job/a.png")));
  EXPECT_TRUE(std::filesystem::exists(dir.File("job/b.png")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("job/gone.png")));
  EXPECT_EQ(harvest.UrlFound(), 4);
  EXPECT_EQ(harvest.imagefound(), 3);
  EXPECT_EQ(stats[0], "Url found:4");
  EXPECT_EQ(stats[1], "Page Searched:2");
  EXPECT_EQ(stats[2], "Image found:3");
  EXPECT_TRUE(stats[4].ends_with(" second"));
  EXPECT_TRUE(requests.back().starts_with("Thread ")) << requests.back();
}

TEST_F(HarvestTest, AServerThatAsksToWaitIsAskedAgainNoSooner) {
  // The first request gets a busy answer and the second the real one, for the page as well as for
  // an image.
  server.Add("/", Route::BusyThen(1, Route::Page("<img src=\"a.png\"> <img src=\"b.png\"> x")));
  server.Add("/a.png", Route::BusyThen(1, Route::Image(100, "image/png")));
  server.Add("/b.png", Route::Image(100, "image/png"));
  Start("/");
  ASSERT_TRUE(WaitUntil([&] { return harvest.Idle(); }, 20000));
  std::sort(saved.begin(), saved.end());
  EXPECT_EQ(saved, (std::vector<std::string>{server.Url("/a.png"), server.Url("/b.png")}));
  EXPECT_EQ(harvest.FailedCount(), 0u);
  for (const char* path : {"/", "/a.png"}) {
    std::vector<std::chrono::steady_clock::time_point> asked;
    for (const auto& request : server.Requests()) {
      if (request.target == path) asked.push_back(request.at);
    }
    // Exactly two requests: a third would be a needless extra try, and a gap under 1000 ms would
    // mean the second came too soon.
    ASSERT_EQ(asked.size(), 2u) << path;
    EXPECT_GE(asked[1] - asked[0], std::chrono::milliseconds(1000)) << path;
  }
}

TEST_F(HarvestTest, AJobRemovesLeftoverDownloadsButNotThoseOfARunningOne) {
  std::filesystem::create_directories(dir.File("job"));
  // A part file with no run behind it, unlike the next one, which stays open in this test. The job
  // has to tell them apart, because deleting a live one would lose the other run's download.
  testing::WriteFile(dir.File("job/.a.png.4242.part"), "left by a killed run");
  PartialFile running;  // another run's download, still under way
  ASSERT_TRUE(running.Create(dir.File("job/b.png")));
  server.Add("/", Route::Page("no images"));
  Start("/");
  ASSERT_TRUE(WaitUntil([&] { return harvest.Idle(); }));
  EXPECT_EQ(
      testing::PartialFiles(dir.File("job")),
      std::vector<std::string>{std::filesystem::path(running.TemporaryPath()).filename().string()});
}

TEST_F(HarvestTest, AJobThatFoundNothingSaysWhyAndTheCountFollowsEverySave) {
  server.Add("/missing.html", Route::Page("gone"));
  Route notFound = Route::Page("gone");
  notFound.status = 404;
  notFound.reason = "Not Found";
  // Adding a path again replaces its route, so this 404 is what the job meets. Later tests change
  // their start page in the same way.
  server.Add("/missing.html", notFound);
  Start("/missing.html");
  ASSERT_TRUE(WaitUntil([&] { return harvest.Idle(); }));
  EXPECT_EQ(states.back(), "Start page failed: status 404");

  std::vector<std::string> counts;
  // Takes the place of the fixture's OnStats, so stats is no longer filled here. Entry 3 is the
  // image count.
  harvest.OnStats = [&](const std::array<std::string, 5>& texts) { counts.push_back(texts[3]); };
  server.Add("/", Route::Page("<img src=\"a.png\"> <img src=\"b.png\"> x"));
  server.Add("/a.png", Route::Image(100, "image/png"));
  server.Add("/b.png", Route::Image(100, "image/png"));
  Start("/");
  ASSERT_TRUE(WaitUntil([&] { return harvest.Idle(); }));
  EXPECT_EQ(states.back(), "Stoped");
  EXPECT_EQ(counts.back(), "Image download:2");
  // The count must have stood at 1 on the way to 2, so it is told after each save and not just at
  // the end.
  EXPECT_NE(std::find(counts.begin(), counts.end(), "Image download:1"), counts.end());
}

// Requests are counted over the server's whole life, so a count of 1 after a second run means that
// run did not ask. The list is taken once, so that begin and end belong to the same one.
size_t Asked(const LoopbackServer& server, const std::string& target) {
  const auto requests = server.Requests();
  return static_cast<size_t>(std::count_if(requests.begin(), requests.end(),
                                           [&](const auto& r) { return r.target == target; }));
}

TEST_F(HarvestTest, AJobIntoAFolderWithARecordFetchesOnlyWhatIsNewAndKeepsNoCopies) {
  // Each call of Route::Image gives other bytes even for the same size, or b.png would be taken
  // for a copy. The true copy therefore has to be made by copying the route.
  const Route a = Route::Image(300, "image/png");
  Route copyOfA = a;  // the same picture under another URL
  server.Add("/a.png", a);
  server.Add("/copy/a.png", copyOfA);
  server.Add("/b.png", Route::Image(300, "image/png"));
  server.Add("/", Route::Page("<img src=\"a.png\"> <img src=\"b.png\"> x"));
  Start("/");
  ASSERT_TRUE(WaitUntil([&] { return harvest.Idle(); }));
  ASSERT_EQ(saved.size(), 2u);

  std::vector<std::string> listedAgain;
  harvest.OnAlreadyThere = [&](const ImageFacts& image) { listedAgain.push_back(image.url); };
  std::filesystem::remove(dir.File("job/b.png"));  // the user deleted it: it stays away
  server.Add("/", Route::Page("<img src=\"a.png\"> <img src=\"b.png\"> <img src=\"/copy/a.png\">"
                              " <img src=\"c.png\"> x"));
  server.Add("/c.png", Route::Image(300, "image/png"));
  saved.clear();
  Start("/");
  ASSERT_TRUE(WaitUntil([&] { return harvest.Idle(); }));
  // In the second run a.png and b.png are known from the record and not fetched. copy/a.png is new
  // as a URL, so it is fetched once, found to hold a.png's bytes and dropped. That leaves c.png as
  // the only save.
  EXPECT_EQ(saved, std::vector<std::string>{server.Url("/c.png")});
  EXPECT_EQ(listedAgain, std::vector<std::string>{server.Url("/a.png")});  // once, as a file
  EXPECT_EQ(harvest.SavedCount(), 1u);
  EXPECT_EQ(harvest.AlreadyThereCount(), 2u);  // a.png, and its copy
  EXPECT_EQ(Asked(server, "/a.png"), 1u);
  EXPECT_EQ(Asked(server, "/b.png"), 1u);
  EXPECT_EQ(Asked(server, "/copy/a.png"), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir.File("job/b.png")));
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.File("job"))) {
    files += entry.path().filename() != TImageRecord::kFileName;
  }
  EXPECT_EQ(files, 2u);  // a.png and c.png
  // 1 saved and 2 already there: the shown count includes both.
  EXPECT_EQ(stats[3], "Image download:3");

  // Afresh: every image is asked for again; what did not change is still not kept twice.
  job.bfresh = true;
  listedAgain.clear();
  saved.clear();
  Start("/");
  ASSERT_TRUE(WaitUntil([&] { return harvest.Idle(); }));
  EXPECT_EQ(Asked(server, "/a.png"), 2u);
  EXPECT_EQ(Asked(server, "/b.png"), 2u);
  EXPECT_EQ(saved, std::vector<std::string>{server.Url("/b.png")});  // deleted, so new again
  // a.png, copy/a.png and c.png, whose bytes are still in the folder; b.png is the one saved.
  EXPECT_EQ(harvest.AlreadyThereCount(), 3u);
}

// The folder agrees with the disk: a file of an image's name is that image's own only when
// it holds its bytes, and a kept file that was changed no longer stands for a copy.
TEST_F(HarvestTest, AFileOfTheImagesNameIsItsOwnOnlyWithTheSameBytes) {
  const std::string same = "\x89PNG\r\n\x1A\n same bytes";
  server.Add("/same.png", Route::Page(same, "image/png"));
  server.Add("/other.png", Route::Page("\x89PNG\r\n\x1A\n new bytes", "image/png"));
  server.Add("/", Route::Page("<img src=\"same.png\"> <img src=\"other.png\"> x"));
  std::filesystem::create_directories(dir.File("job"));
  testing::WriteFile(dir.File("job/same.png"), same);  // from before records, say
  testing::WriteFile(dir.File("job/other.png"), "someone else's file");
  std::vector<std::string> listedAgain;
  harvest.OnAlreadyThere = [&](const ImageFacts& image) { listedAgain.push_back(image.url); };
  Start("/");
  ASSERT_TRUE(WaitUntil([&] { return harvest.Idle(); }));
  // No record exists yet, so the file is recognised by its bytes: the download is compared and
  // dropped, and the URL is told as already there instead of saved.
  EXPECT_EQ(listedAgain, std::vector<std::string>{server.Url("/same.png")});
  EXPECT_EQ(saved, std::vector<std::string>{server.Url("/other.png")});
  EXPECT_EQ(testing::ReadFile(dir.File("job/other.png")), "someone else's file");
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.File("job"))) {
    files.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(files.size(), 4u);  // same.png, other.png, the new other.png, the record
  TImageRecord record;
  ASSERT_TRUE(record.Open(dir.File("job")));
  ASSERT_NE(record.ByUrl(server.Url("/same.png")), nullptr);
  EXPECT_EQ(std::filesystem::path(record.ByUrl(server.Url("/same.png"))->path).filename(),
            "same.png");
  ASSERT_NE(record.ByUrl(server.Url("/other.png")), nullptr);
  // The record points to the name the image really got, not to the stranger's file that holds its
  // first choice.
  EXPECT_NE(std::filesystem::path(record.ByUrl(server.Url("/other.png"))->path).filename(),
            "other.png");
}

TEST_F(HarvestTest, AKeptFileTheUserChangedNoLongerStandsForACopy) {
  const std::string picture = "\x89PNG\r\n\x1A\n the picture";
  server.Add("/a.png", Route::Page(picture, "image/png"));
  server.Add("/copy/a.png", Route::Page(picture, "image/png"));
  server.Add("/", Route::Page("<img src=\"a.png\"> x"));
  Start("/");
  ASSERT_TRUE(WaitUntil([&] { return harvest.Idle(); }));
  ASSERT_EQ(saved.size(), 1u);
  // Edited in place: the same size, other bytes, a later modification time.
  std::string edited = picture;
  // Only the last byte changes, so the size alone would not give the edit away.
  edited.back() = '!';
  testing::WriteFile(dir.File("job/a.png"), edited);
  // Set an hour ahead so that the modification time differs for certain, even where the file
  // system keeps coarse times and the test runs fast.
  std::filesystem::last_write_time(
      dir.File("job/a.png"), std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
  saved.clear();
  server.Add("/", Route::Page("<img src=\"a.png\"> <img src=\"/copy/a.png\"> x"));
  Start("/");
  ASSERT_TRUE(WaitUntil([&] { return harvest.Idle(); }));
  // a.png is known and left alone, but its file no longer has the recorded bytes, so the copy's
  // picture is saved instead of dropped.
  EXPECT_EQ(saved, std::vector<std::string>{server.Url("/copy/a.png")});
  EXPECT_EQ(testing::ReadFile(dir.File("job/a.png")), edited);
}

TEST_F(HarvestTest, ADryRunLeavesNoTrace) {
  server.Add("/", Route::Page("<img src=\"a.png\"> x"));
  server.Add("/a.png", Route::Image(300, "image/png"));
  std::vector<std::string> would;
  // Pages are still fetched in a dry run, since a.png is found in one. The image goes to
  // OnWouldDownload, and neither the folder nor a record is made.
  harvest.DryRun = true;
  harvest.OnWouldDownload = [&](const std::string& url) { would.push_back(url); };
  Start("/");
  ASSERT_TRUE(WaitUntil([&] { return harvest.Idle(); }));
  EXPECT_EQ(would, std::vector<std::string>{server.Url("/a.png")});
  EXPECT_FALSE(std::filesystem::exists(dir.File("job")));
  EXPECT_FALSE(harvest.JobFailed());
}

TEST_F(HarvestTest, ASavedNameNeverStartsWithADot) {
  // Both leading dots of ..x.png go, not just one. Part files such as .a.png.4242.part begin with
  // a dot, so an image saved under such a name could be mistaken for one.
  server.Add("/", Route::Page("<img src=\"/.trawlix-record.jsonl.png\"> <img src=\"/..x.png\">"));
  server.Add("/.trawlix-record.jsonl.png", Route::Image(300, "image/png"));
  server.Add("/..x.png", Route::Image(300, "image/png"));
  Start("/");
  ASSERT_TRUE(WaitUntil([&] { return harvest.Idle(); }));
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(dir.File("job/trawlix-record.jsonl.png")));
  EXPECT_TRUE(std::filesystem::exists(dir.File("job/x.png")));
  TImageRecord record;
  ASSERT_TRUE(record.Open(dir.File("job")));
  EXPECT_EQ(record.Size(), 2u);
}

// A name handed to an image a filter refused made no file: a later job of the window gives
// it to that image unprefixed, as a first job would.
TEST_F(HarvestTest, ANameAFilterLeftUnusedIsFreeAgain) {
  server.Add("/", Route::Page("<img src=\"tiny.png\"> x"));
  // 100 bytes is below the minimum of 1000, so the first run ends without a file; the second, with
  // the rule off, must save tiny.png with no number in front.
  server.Add("/tiny.png", Route::Image(100, "image/png"));
  job.bfilesize = true;
  job.minsize = 1000;
  Start("/");
  ASSERT_TRUE(WaitUntil([&] { return harvest.Idle(); }));
  EXPECT_TRUE(saved.empty());
  job.bfilesize = false;
  Start("/");
  ASSERT_TRUE(WaitUntil([&] { return harvest.Idle() && !saved.empty(); }));
  EXPECT_TRUE(std::filesystem::exists(dir.File("job/tiny.png")));
}

// Another run holds the folder: the job waits for it without blocking, reads what the other
// recorded meanwhile, and a stop ends the wait.
TEST_F(HarvestTest, AJobWaitsForTheRunThatHoldsItsFolder) {
  server.Add("/", Route::Page("<img src=\"a.png\"> <img src=\"b.png\"> x"));
  server.Add("/a.png", Route::Image(300, "image/png"));
  server.Add("/b.png", Route::Image(300, "image/png"));
  std::filesystem::create_directories(dir.File("job"));
  testing::WriteFile(dir.File("job/a.png"), "saved by the other run");
  // A second record object plays the other run. It is held by a pointer so that reset can give up
  // the lock while the test goes on.
  auto other = std::make_unique<TImageRecord>();
  ASSERT_TRUE(other->Open(dir.File("job")));
  ASSERT_TRUE(other->TryLock());

  Start("/");
  // The wait begins within Start, and the job counts as working even though nothing has been asked
  // of the server.
  EXPECT_TRUE(harvest.WaitingForFolder());
  EXPECT_TRUE(harvest.Working());
  EXPECT_EQ(states.back(), "Waiting for another run in " + dir.File("job"));
  harvest.StopJob();
  EXPECT_FALSE(harvest.Working());
  EXPECT_EQ(states.back(), "Stoped");
  EXPECT_TRUE(server.Requests().empty());

  Start("/");
  ASSERT_TRUE(harvest.WaitingForFolder());
  // Written while the job waits: it must read the record on after it gets the lock, or it would
  // fetch a.png, whose line was not there when the wait began.
  ASSERT_TRUE(other->Append({.url = server.Url("/a.png"), .path = "a.png"}));
  other.reset();
  ASSERT_TRUE(WaitUntil([&] { return !harvest.WaitingForFolder() && harvest.Idle(); }));
  EXPECT_EQ(saved, std::vector<std::string>{server.Url("/b.png")});
  EXPECT_EQ(Asked(server, "/a.png"), 0u);
  EXPECT_EQ(harvest.AlreadyThereCount(), 1u);
  // The job is over: the folder is free for the next run.
  TImageRecord next;
  ASSERT_TRUE(next.Open(dir.File("job")));
  EXPECT_TRUE(WaitUntil([&] { return next.TryLock(); }));
}

TEST_F(HarvestTest, NoWaitFailsTheJobWhileAnotherRunHoldsTheFolder) {
  std::filesystem::create_directories(dir.File("job"));
  TImageRecord other;
  ASSERT_TRUE(other.Open(dir.File("job")));
  ASSERT_TRUE(other.TryLock());
  harvest.NoWait = true;
  Start("/");
  EXPECT_TRUE(harvest.JobFailed());
  EXPECT_FALSE(harvest.Working());
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{"another run is using " + dir.File("job")});
}

// A link typed as a page that answers with an image is an image of the page that named it;
// one that answers with something else is fetched no further than its head.
TEST_F(HarvestTest, APageLinkThatIsAnImageIsSavedAsOne) {
  const std::string jpeg = "\xFF\xD8\xFF a photo";
  server.Add("/", Route::Page("<a href=\"/photo/123\"> <a href=\"/files/big\"> x"));
  server.Add("/photo/123", Route::Page(jpeg, "image/jpeg"));
  server.Add("/files/big", Route::Page(std::string(3'000'000, 'z'), "application/zip"));
  Start("/");
  ASSERT_TRUE(WaitUntil([&] { return harvest.Idle(); }));
  EXPECT_EQ(saved, std::vector<std::string>{server.Url("/photo/123")});
  // The URL has no extension, so .jpg is added from what the answer is.
  EXPECT_EQ(testing::ReadFile(dir.File("job/123.jpg")), jpeg);
  // The start page and both links were asked for as pages, so all 3 count, though one became an
  // image and one was given up. Neither is a failure.
  EXPECT_EQ(stats[1], "Page Searched:3");
  EXPECT_EQ(harvest.FailedCount(), 0u);
}

// The record says what an image is: the alt text of its img and the title of its page.
TEST_F(HarvestTest, TheRecordKeepsTheAltTextAndThePageTitle) {
  // The entity is decoded and runs of white space, the line break too, become one space, with none
  // left at the ends. An image without alt gets an empty one, yet still the page's title.
  server.Add("/", Route::Page("<title> Holiday &amp;\n sea </title><img src=\"a.png\" "
                              "alt=\"A   beach\"> <img src=\"b.png\"> x"));
  server.Add("/a.png", Route::Image(300, "image/png"));
  server.Add("/b.png", Route::Image(300, "image/png"));
  Start("/");
  ASSERT_TRUE(WaitUntil([&] { return harvest.Idle(); }));
  TImageRecord record;
  ASSERT_TRUE(record.Open(dir.File("job")));
  const ImageFacts* a = record.ByUrl(server.Url("/a.png"));
  const ImageFacts* b = record.ByUrl(server.Url("/b.png"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->alt, "A beach");
  EXPECT_EQ(a->title, "Holiday & sea");
  EXPECT_EQ(b->alt, "");
  EXPECT_EQ(b->title, "Holiday & sea");
}

TEST_F(HarvestTest, AddJobIsRefusedWhileACrawlWorks) {
  EXPECT_TRUE(harvest.MayAddJob());
  server.Add("/slow", Route::Page("x", "text/html", 60000));
  // The page is held back for 60 seconds, so the crawl is still working when MayAddJob is asked.
  // The refusal shows its message itself; the first call above left none.
  Start("/slow");
  EXPECT_TRUE(harvest.Working());
  EXPECT_FALSE(harvest.MayAddJob());
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{"A job is running ,please stop it first"});
}

TEST_F(HarvestTest, StopJobEmptiesTheImageQueueUntilTheCrawlHasStopped) {
  harvest.StopJob();  // no crawler yet: nothing
  EXPECT_TRUE(states.empty());
  server.Add("/slow", Route::Page("x", "text/html", 60000));
  Start("/slow");
  ASSERT_TRUE(WaitUntil([&] { return PagesAndImagesAsked() == 1; }));
  // The slow page has given no images, so one is put in the queue by hand to show that StopJob
  // drops it.
  harvest.ImageQueue() = {{"http://h/a.gif", "http://h/"}};
  harvest.StopJob();
  EXPECT_EQ(states.back(), "Stopping,please wait");
  EXPECT_TRUE(harvest.ImageQueue().empty());
  // The stop is not finished when StopJob returns: the crawl has a request open, and the retry
  // goes inactive only after the crawl has ended. A new job is allowed afterwards.
  EXPECT_TRUE(harvest.StopRetryActive());
  ASSERT_TRUE(WaitUntil([&] { return !harvest.Working(); }));
  EXPECT_EQ(states.back(), "Stoped");
  ASSERT_TRUE(WaitUntil([&] { return !harvest.StopRetryActive(); }));
  EXPECT_TRUE(harvest.MayAddJob());
}

TEST_F(HarvestTest, AJobStartedRightAfterAStopIsNotStoppedByIt) {
  server.Add("/slow", Route::Page("x", "text/html", 60000));
  Start("/slow");
  ASSERT_TRUE(WaitUntil([&] { return PagesAndImagesAsked() == 1; }));
  harvest.StopJob();
  ASSERT_TRUE(WaitUntil([&] { return !harvest.Working(); }));
  Start("/slow");  // before the stop's retry timer has ticked again
  // Gives a retry left over from the stop time to fire; if it still acted, it would stop the
  // second job.
  testing::PumpEvents(600);
  EXPECT_TRUE(harvest.Working());
  EXPECT_FALSE(harvest.StopRetryActive());
}

TEST_F(HarvestTest, ThePageLimitStopsTheJobWhenItIsPassed) {
  // The limit has to be passed, not just reached, so the job stops at 2 pages and the message says
  // so. Fewer than 5 requests shows that pages already found were left.
  job.maxpage = 1;
  server.Add("/", Route::Page("<a href=\"/2.html\"> <a href=\"/3.html\"> x"));
  server.Add("/2.html", Route::Page("<a href=\"/4.html\"> x", "text/html", 100));
  server.Add("/3.html", Route::Page("<a href=\"/5.html\"> x", "text/html", 100));
  server.Add("/4.html", Route::Page("x", "text/html", 100));
  server.Add("/5.html", Route::Page("x", "text/html", 100));
  Start("/");
  ASSERT_TRUE(WaitUntil([&] { return !harvest.Working(); }));
  ASSERT_FALSE(prompter.shown.empty());
  EXPECT_EQ(prompter.Texts()[0], "The robot has searched  2  pages");
  EXPECT_LT(PagesAndImagesAsked(), 5u);
}

TEST_F(HarvestTest, NoMoreImagesThanTheLimitAreSavedAndTheMessageComesOnce) {
  job.maximage = 5;
  std::string page;
  for (int i = 0; i < 40; ++i) {
    const std::string path = "/" + std::to_string(i) + ".png";
    Route image = Route::Image(2000, "image/png");
    image.chunkSize = 500;
    image.delayBetweenChunksMs = 20;  // slow enough for the crawl to end first
    server.Add(path, image);
    page += "<img src=\"" + path + "\"> ";
  }
  server.Add("/", Route::Page(page + "x"));
  Start("/");
  ASSERT_TRUE(WaitUntil([&] { return harvest.Idle(); }, 20000));
  // A second message could come after the job is idle, so the loop gets a little longer to show
  // it.
  testing::PumpEvents(50);
  EXPECT_EQ(harvest.SavedCount(), 5u);
  EXPECT_EQ(saved.size(), 5u);
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{"The robot has downloaded  5  images"});
  size_t imagesAsked = 0;
  for (const auto& request : server.Requests()) imagesAsked += request.target.ends_with(".png");
  // Running downloads have to count towards the limit too: with eight slots and nothing saved yet,
  // more than 5 images would otherwise be started. So the server sees exactly 5 requests, not
  // merely 5 files kept.
  EXPECT_EQ(imagesAsked, 5u);
}

// Eight images whose server never answers hold the eight slots only until their time-out;
// the image behind them is saved and the job ends.
TEST_F(HarvestTest, StalledImagesDoNotStarveTheOthersAndTheJobEnds) {
  job.imagetimeout = 1;
  std::string page;
  for (int i = 0; i < 8; ++i) {
    Route stalled = Route::Image(100000, "image/png");
    // The server sends 100 of 100000 bytes and then goes quiet, so the download has begun and only
    // the time-out can end it.
    stalled.chunkSize = 100;
    stalled.delayBetweenChunksMs = 600000;
    server.Add("/stalled" + std::to_string(i) + ".png", stalled);
    page += "<img src=\"/stalled" + std::to_string(i) + ".png\"> ";
  }
  server.Add("/good.png", Route::Image(100, "image/png"));
  server.Add("/", Route::Page(page + "<img src=\"/good.png\"> x"));
  Start("/");
  ASSERT_TRUE(WaitUntil([&] { return harvest.Idle(); }, 30000));
  EXPECT_EQ(saved, std::vector<std::string>{server.Url("/good.png")});
  EXPECT_EQ(harvest.FailedCount(), 8u);
  EXPECT_TRUE(testing::PartialFiles(dir.File("job")).empty());
}

TEST_F(HarvestTest, TheImageLimitCountsTheListedImages) {
  job.maximage = 5;
  // The count comes from the callback and no image is downloaded: 6 is over the limit of 5, so the
  // job stops and the message names the listed number.
  size_t listed = 6;
  harvest.ListedImageCount = [&] { return listed; };
  server.Add("/slow", Route::Page("x", "text/html", 500));
  Start("/slow");
  ASSERT_TRUE(WaitUntil([&] { return !harvest.Working(); }));
  ASSERT_FALSE(prompter.shown.empty());
  EXPECT_EQ(prompter.Texts()[0], "The robot has downloaded  6  images");
}

TEST_F(HarvestTest, AJobFolderThatCannotBeMadeGoesToTheErrorBox) {
  testing::WriteFile(dir.File("file"), "x");
  job.jobpath = dir.File("file/job");
  server.Add("/", Route::Page("x"));
  Start("/");
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{"Cannot create " + dir.File("file/job")});
  EXPECT_EQ(prompter.shown[0].what, "error");
  EXPECT_TRUE(requests.empty());  // ended before "Request"
  // A job that fails this early must still become idle, or its caller would wait forever.
  ASSERT_TRUE(WaitUntil([&] { return harvest.Idle(); }));
}

// Two harvests in one process share the transport and nothing else: each saves its own
// site's images into its own folder, with its own counts and record.
TEST(TwoHarvests, RunSideBySideEachWithItsOwnJob) {
  testing::ClearProxyEnvironment();
  TempDir dir;
  TransferPool pool;
  SteadyClock clock;
  struct Side {
    LoopbackServer server;
    FakePrompter prompter;
    Tjobinfo job;
    std::unique_ptr<THarvest> harvest;
    std::vector<std::string> saved;
    std::array<std::string, 5> stats;
  };
  // The callbacks below keep references to these elements, so they have to stay in place; an array
  // does not move them as a growing vector could.
  std::array<Side, 2> sides;
  for (size_t i = 0; i < sides.size(); ++i) {
    Side& side = sides[i];
    const std::string name = i == 0 ? "left" : "right";
    std::string page;
    // Left gets 3 images and right 4, so counts that were mixed up between the two would show.
    for (int n = 0; n < 3 + static_cast<int>(i); ++n) {
      const std::string path = "/" + name + std::to_string(n) + ".png";
      Route image = Route::Image(3000, "image/png");
      image.chunkSize = 1000;
      image.delayBetweenChunksMs = 5;  // the two runs overlap
      side.server.Add(path, image);
      page += "<img src=\"" + path + "\"> ";
    }
    side.server.Add("/", Route::Page(page + "x"));
    testing::FillStartUrlJob(side.job, side.server.Url("/"), dir.File(name));
    side.harvest = std::make_unique<THarvest>(pool, side.prompter, clock);
    side.harvest->OnImageSaved = [&side](const ImageFacts& image) {
      side.saved.push_back(std::filesystem::path(image.path).filename().string());
    };
    side.harvest->OnStats = [&side](const std::array<std::string, 5>& texts) {
      side.stats = texts;
    };
  }
  // Both are started before the event loop turns, and then share it.
  for (Side& side : sides) side.harvest->StartAcceptedJob(side.job);
  ASSERT_TRUE(WaitUntil([&] { return sides[0].harvest->Idle() && sides[1].harvest->Idle(); }));

  for (size_t i = 0; i < sides.size(); ++i) {
    const Side& side = sides[i];
    const std::string name = i == 0 ? "left" : "right";
    const size_t count = 3 + i;
    std::vector<std::string> expected;
    for (size_t n = 0; n < count; ++n) expected.push_back(name + std::to_string(n) + ".png");
    std::vector<std::string> saved = side.saved;
    std::sort(saved.begin(), saved.end());
    EXPECT_EQ(saved, expected) << name;
    std::vector<std::string> inFolder;
    for (const auto& entry : std::filesystem::directory_iterator(dir.File(name))) {
      if (entry.path().filename() != TImageRecord::kFileName) {
        inFolder.push_back(entry.path().filename().string());
      }
    }
    std::sort(inFolder.begin(), inFolder.end());
    EXPECT_EQ(inFolder, expected) << name;
    EXPECT_EQ(side.harvest->SavedCount(), count) << name;
    // The page links to images only, so the URLs found equal the images.
    EXPECT_EQ(side.harvest->UrlFound(), static_cast<int32_t>(count)) << name;
    EXPECT_EQ(side.stats[0], "Url found:" + std::to_string(count)) << name;
    EXPECT_EQ(side.stats[3], "Image download:" + std::to_string(count)) << name;
    EXPECT_TRUE(side.prompter.shown.empty()) << name;
    TImageRecord record;
    ASSERT_TRUE(record.Open(dir.File(name)));
    EXPECT_EQ(record.Size(), count) << name;
    for (size_t n = 0; n < count; ++n) {
      EXPECT_NE(record.ByUrl(side.server.Url("/" + expected[n])), nullptr) << expected[n];
    }
  }
}

}  // namespace
}  // namespace trawlix
