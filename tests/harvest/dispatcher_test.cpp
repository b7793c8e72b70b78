/*
 * Runs the image dispatcher against a loopback server: images put in the queue are started by Tick
 * in free slots, and the name of a file is settled only when its download is complete. The fixture
 * shares one queue, slot array and download set with the dispatcher, so a test steers it by
 * changing these and calling Tick. Tests that keep files must install KeepNamed before that Tick
 * and then run the event loop until nothing is running.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "harvest/image_dispatcher.h"
#include "harvest/keep_stages.h"
#include "platform/text.h"
#include "support/event_loop.h"
#include "support/http_env.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace trawlix {
namespace {

using testing::LoopbackServer;
using testing::Route;
using testing::TempDir;
using testing::WaitUntil;

// For engine 2 a lower-case x.gif becomes x.jpg, while x.GIF and x.y.gif stay as they are. Where
// the last segment has no extension, a URL in the query gives the name, decoded and without its
// own query: src=https%3A%2F%2Fo.test%2Fa%2Fb.webp%3Fv%3D1 gives b.webp, but pic.png keeps its
// name.
TEST(ImageDispatcher, NamesFilesAfterTheLastSegmentOfTheUrl) {
  const struct {
    const char* url;
    int32_t engine;
    const char* name;
  } cases[] = {
      {"http://h/pics/cat.jpg?size=2", -1, "cat.jpg"},
      {"http://h/pics/cat.jpg", -1, "cat.jpg"},
      {"http://h/pics/?x=1", -1, "?x=1"},
      {"http://h/x.gif", 2, "x.jpg"},
      {"http://h/x.GIF", 2, "x.GIF"},
      {"http://h/x.y.gif", 2, "x.y.gif"},
      {"http://h/gif", 2, ".jpg"},
      {"http://h/x.gif", -1, "x.gif"},
      {"no-slash.png", -1, "no-slash.png"},
      // An image CDN names the picture in its query.
      {"http://h/_next/image?url=%2Fimg%2Fphoto.jpg&w=640&q=75", -1, "photo.jpg"},
      {"http://h/cdn/resize?w=300&src=https%3A%2F%2Fo.test%2Fa%2Fb.webp%3Fv%3D1", -1, "b.webp"},
      {"http://h/pic.png?url=%2Fother.jpg", -1, "pic.png"},
      {"http://h/image?w=640", -1, "image"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TImageDispatcher::FileNameFromUrl(c.url, c.engine), c.name) << c.url;
  }
}

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    testing::ClearProxyEnvironment();
    // The dispatcher member is built before this body runs, so it has to see the job path set here
    // afterwards.
    job.jobpath = dir.path();
    job.enginekind = -1;
    Route stalled;
    stalled.contentType = "image/gif";
    stalled.body = "GIF";
    stalled.delayBeforeHeadMs = 60000;  // downloads stay running while the test looks
    server.Add("/stalled/cat.jpg", stalled);
    server.Add("/stalled/CAT.JPG", stalled);
    server.Add("/stalled/dog.jpg", stalled);
  }
  std::string Url(const std::string& path) { return server.Url(path); }
  // Complete downloads are named and committed as the harvest does; their paths go to saved.
  void KeepNamed(std::vector<std::string>& saved) {
    // The caller's vector is held by reference and must outlive the downloads still under way.
    downloads.OnComplete = [&](const ImageFacts& image, PartialFile& file, const ImageFormat*) {
      // NameAndCommit puts the final path into the facts it is given, so it gets a copy.
      ImageFacts kept = image;
      const auto nameFor = [&](const std::string& wanted) { return dispatcher.NameFor(wanted); };
      if (NameAndCommit(kept, file, nameFor) == Committed::Saved) saved.push_back(kept.path);
    };
  }
  // An image of this server waiting for a slot.
  QueuedImage Queued(const std::string& path) { return {.request = {.image = {.url = Url(path)}}}; }
  int32_t Slot(int i) const { return slots[static_cast<size_t>(i)].load(); }

  LoopbackServer server;
  TempDir dir;
  Tjobinfo job;
  DownloadSlots slots{};
  TransferPool pool;
  TImageDownloads downloads{pool};
  TImageQueue queue;
  SteadyClock clock;
  TImageDispatcher dispatcher{job, slots, queue, downloads, clock, 42};
};

TEST_F(DispatcherTest, UsesTheLowestFreeSlotsAndStartsNothingWhenAllAreBusy) {
  // With all eight slots marked busy by hand, Tick must leave the image queued instead of dropping
  // it.
  for (int i = 0; i < 8; ++i) slots[static_cast<size_t>(i)].store(1);
  queue = {Queued("/stalled/cat.jpg")};
  dispatcher.Tick();
  EXPECT_EQ(queue.size(), 1u);
  EXPECT_EQ(downloads.Running(), 0u);

  for (const int free : {2, 5, 7}) slots[static_cast<size_t>(free)].store(0);
  dispatcher.Tick();
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(downloads.Running(), 1u);
  EXPECT_EQ(Slot(2), 1);
  EXPECT_EQ(Slot(5), 0);
  // AbortAll frees the slot at once, without a turn of the event loop.
  downloads.AbortAll();
  EXPECT_EQ(Slot(2), 0);
}

// A download takes no name while it runs: the names of the images kept stay unique, without
// regard to case, each clash getting a number from 0 to 999 in front.
TEST_F(DispatcherTest, NamesAreTakenWhenImagesAreKeptAndStayUniqueWithoutRegardToCase) {
  for (const char* path : {"/kept/cat.jpg", "/kept/CAT.JPG", "/other/cat.jpg"}) {
    Route image;
    image.contentType = "image/jpeg";
    image.body = std::string("\xFF\xD8\xFF ") + path;  // other bytes each
    server.Add(path, image);
  }
  queue = {Queued("/stalled/cat.jpg")};
  dispatcher.Tick();
  EXPECT_FALSE(dispatcher.usednames.Contains("cat.jpg"));  // a download under way holds none
  downloads.AbortAll();

  std::vector<std::string> saved;
  KeepNamed(saved);
  queue = {Queued("/kept/cat.jpg"), Queued("/kept/CAT.JPG"), Queued("/other/cat.jpg")};
  dispatcher.Tick();
  ASSERT_TRUE(WaitUntil([&] { return downloads.Running() == 0 && queue.empty(); }));
  ASSERT_EQ(saved.size(), 3u);
  std::set<std::string> folded;
  int prefixed = 0;
  for (const std::string& path : saved) {
    const std::string name = std::filesystem::path(path).filename().string();
    folded.insert(FoldedAscii(name));
    // cat.jpg has 7 characters, so a longer name that starts with a digit, such as 0cat.jpg,
    // carries a clash number. One of the three images gets the plain name.
    if (name.size() > 7 && std::isdigit(static_cast<unsigned char>(name.front()))) ++prefixed;
  }
  EXPECT_EQ(folded.size(), 3u);
  EXPECT_EQ(prefixed, 2);
}

TEST_F(DispatcherTest, APrefixedNameStillFitsAFileName) {
  // A number in front of 255 bytes would pass the usual file name limit, so the stem has to be
  // shortened while .jpg stays.
  const std::string longName = std::string(251, 'n') + ".jpg";  // 255 bytes
  dispatcher.usednames.Add(longName);
  for (int i = 0; i < 3; ++i) {
    const std::string path = dispatcher.NameFor(dir.File(longName));
    const std::string name = path.substr(path.rfind('/') + 1);
    EXPECT_LE(name.size(), 255u) << name;
    EXPECT_TRUE(name.ends_with(".jpg")) << name;
    EXPECT_NE(name, longName);
  }
}

TEST_F(DispatcherTest, AnExistingFileStaysAndTheImageGetsAnotherName) {
  // This file is on disk but was never added to usednames, so the clash can only be noticed by
  // looking at the folder.
  testing::WriteFile(dir.File("dog.jpg"), "old");
  Route image;
  image.contentType = "image/jpeg";
  image.body = "\xFF\xD8\xFF new";
  server.Add("/new/dog.jpg", image);
  std::vector<std::string> saved;
  KeepNamed(saved);
  // The name is found taken when the download is complete.
  queue = {Queued("/new/dog.jpg")};
  dispatcher.Tick();
  EXPECT_TRUE(queue.empty());
  ASSERT_TRUE(WaitUntil([&] { return downloads.Running() == 0; }));
  EXPECT_EQ(testing::ReadFile(dir.File("dog.jpg")), "old");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_NE(saved[0], dir.File("dog.jpg"));
  EXPECT_TRUE(saved[0].ends_with("dog.jpg")) << saved[0];
  EXPECT_EQ(testing::ReadFile(saved[0]), "\xFF\xD8\xFF new");
}

TEST_F(DispatcherTest, UnsafeNamesStayInsideTheJobFolder) {
  Route image;
  image.contentType = "image/png";
  // The URL ends in a slash and leaves an empty name, which becomes _. KeepNamed ignores the image
  // format, so no extension is expected.
  image.body = "PNG";
  server.Add("/dir/", image);
  std::vector<std::string> saved;
  KeepNamed(saved);
  queue = {Queued("/dir/")};
  dispatcher.Tick();
  ASSERT_TRUE(WaitUntil([&] { return downloads.Running() == 0; }));
  EXPECT_TRUE(std::filesystem::exists(dir.File("_")));
}

}  // namespace
}  // namespace trawlix
