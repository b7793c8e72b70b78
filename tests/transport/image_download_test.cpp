#include "transport/image_download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/event_loop.h"
#include "support/http_env.h"
#include "support/image_headers.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace trawlix {
namespace {

using testing::LoopbackServer;
using testing::Route;
using testing::TempDir;
using testing::WaitUntil;

// An image from url to the file at path.
ImageRequest Request(std::string url, std::string path) {
  return {.image = {.url = std::move(url), .path = std::move(path)}};
}

class ImageDownloadTest : public ::testing::Test {
 protected:
  ImageDownloadTest() {
    testing::ClearProxyEnvironment();
    downloads.OnProgress = [this](const std::string& text) { progress.push_back(text); };
    // Kept as the harvest keeps it, under the name of its bytes' kind.
    downloads.OnComplete = [this](const ImageFacts& image, PartialFile& file,
                                  const ImageFormat* detected) {
      ImageFacts kept = image;
      if (detected != nullptr && !NamesFormat(kept.path, *detected)) {
        kept.path = WithExtension(kept.path, detected->name);
      }
      if (file.CommitAs(kept.path) == PartialFile::Commit::Done) saved.push_back(kept);
    };
    downloads.OnFailed = [this](const ImageFacts& image, const std::string& why) {
      failures.push_back(image.url.substr(image.url.rfind('/')) + " " + why);
    };
    downloads.OnNotAnImage = downloads.OnFailed;
    downloads.OnRefused = [this](const ImageFacts& image, const ImageEnd& end) {
      refusals.push_back(image.url.substr(image.url.rfind('/')) + " " + EndText(image, end));
    };
  }

  // Downloads path into name in slot 3 and waits until the download has ended.
  void Download(const std::string& path, const std::string& name, ImageJobValues job = {}) {
    slot.store(1);
    downloads.Start(Request(server.Url(path), dir.File(name)), 3, slot, job);
    ASSERT_TRUE(WaitUntil([&] { return downloads.Running() == 0; })) << path;
    testing::PumpEvents(10);  // what the thread queued after its end
    EXPECT_EQ(slot.load(std::memory_order_acquire), 0) << path;
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(dir.File(name)); }

  LoopbackServer server;
  TempDir dir;
  TransferPool pool;
  TImageDownloads downloads{pool};
  std::atomic<int32_t> slot{0};
  std::vector<std::string> progress;
  std::vector<ImageFacts> saved;
  std::vector<std::string> refusals;
  std::vector<std::string> failures;
};

TEST_F(ImageDownloadTest, SavesAnImageReportsProgressAndListsIt) {
  const Route image = Route::Image(2048);
  server.Add("/pics/a.gif", image);
  Download("/pics/a.gif", "a.gif", {.reuseCache = true});
  EXPECT_EQ(testing::ReadFile(dir.File("a.gif")), image.body);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(),
            "Thread 3 Received " + server.Url("/pics/a.gif") + " (2048 of 2048 bytes)");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].path, dir.File("a.gif"));
  EXPECT_EQ(saved[0].url, server.Url("/pics/a.gif"));

  const auto request = server.LastRequest();
  EXPECT_EQ(request->requestLine, "GET /pics/a.gif HTTP/1.1");
  EXPECT_FALSE(request->Header("User-Agent"));
  EXPECT_FALSE(request->Header("Cache-Control"));
}

// An answer a rendered page had already goes through the same checks and makes no request.
TEST_F(ImageDownloadTest, AnAnswerHadAlreadyIsSavedWithoutAskingAgain) {
  const auto answer = [](int status, const std::string& type, std::string body) {
    auto result = std::make_shared<PageResult>();
    result->received = true;
    result->statusCode = status;
    result->head = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + type +
                   "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    result->contentType = type;
    result->body = std::move(body);
    return std::shared_ptr<const PageResult>(std::move(result));
  };
  const std::string gif = Route::Image(3000).body;
  const struct {
    const char* name;
    std::shared_ptr<const PageResult> fetched;
    bool kept;
  } cases[] = {
      {"kept.gif", answer(200, "image/gif", gif), true},
      {"html.gif", answer(200, "text/html", "<p>"), false},
      {"large.gif", answer(200, "image/gif", std::string(3 << 20, 'x')), false},
  };
  for (const auto& c : cases) {
    slot.store(1);
    downloads.Start(
        {.image = {.url = server.Url(std::string("/") + c.name), .path = dir.File(c.name)},
         .fetched = c.fetched},
        3, slot, {.maxBytes = int64_t{2} << 20});
    // Its end is reported in the same turn that it stops running.
    ASSERT_TRUE(WaitUntil([&] { return downloads.Running() == 0; })) << c.name;
    EXPECT_EQ(slot.load(std::memory_order_acquire), 0) << c.name;
    EXPECT_EQ(Exists(c.name), c.kept) << c.name;
  }
  ASSERT_EQ(saved.size(), 1U);
  EXPECT_EQ(testing::ReadFile(dir.File("kept.gif")), gif);
  EXPECT_EQ(saved[0].bytes, static_cast<int64_t>(gif.size()));
  EXPECT_FALSE(saved[0].sha256.empty());
  EXPECT_EQ(failures.size(), 2U);
  EXPECT_TRUE(testing::PartialFiles(dir.path()).empty());
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ImageDownloadTest, WithoutCacheTheImageIsFetchedFresh) {
  server.Add("/a.gif", Route::Image(10));
  Download("/a.gif", "a.gif", {.reuseCache = false});
  EXPECT_EQ(server.LastRequest()->Header("Cache-Control").value_or(""), "no-cache");
  EXPECT_EQ(server.LastRequest()->Header("Pragma").value_or(""), "no-cache");
}

TEST_F(ImageDownloadTest, RejectedAnswersLeaveNoFileAndNoEntry) {
  Route notFound = Route::Image(100);
  notFound.status = 404;
  Route moved = Route::Image(100);
  moved.status = 203;
  Route noType = Route::Image(100);
  noType.contentType.reset();
  Route badLength = Route::Image(100);
  badLength.contentLength = "lots";
  Route cut = Route::Image(5000);
  cut.closeAfterBodyBytes = 2500;
  const struct {
    const char* path;
    Route route;
  } cases[] = {
      {"/404.gif", notFound},
      {"/203.gif", moved},
      {"/html.gif", Route::Image(100, "text/html")},
      {"/caps.gif", Route::Image(100, "Image/GIF")},
      {"/none.gif", noType},
      {"/badlength.gif", badLength},
      {"/cut.gif", cut},
      {"/empty.gif", Route::Image(0)},
  };
  for (const auto& c : cases) {
    server.Add(c.path, c.route);
    Download(c.path, "x.gif");
    EXPECT_FALSE(Exists("x.gif")) << c.path;
  }
  EXPECT_TRUE(saved.empty());
  EXPECT_TRUE(testing::PartialFiles(dir.path()).empty());
  // Each is reported with what went wrong.
  EXPECT_THAT(failures, ::testing::Contains(::testing::StartsWith("/404.gif 404")));
  EXPECT_THAT(failures, ::testing::Contains("/html.gif not an image (text/html)"));
  EXPECT_THAT(failures, ::testing::Contains("/empty.gif the image is empty"));
  EXPECT_THAT(failures, ::testing::Contains(::testing::StartsWith("/cut.gif ")));
}

TEST_F(ImageDownloadTest, TheSizeRangeIsInclusiveAndHoldsWithoutAnAnnouncedLength) {
  const ImageJobValues job{
      .reuseCache = false, .sizeFilter = true, .minSize = 1000, .maxSize = 100000};
  const struct {
    size_t size;
    bool announced;
    bool kept;
  } cases[] = {
      {999, true, false},  {1000, true, true},  {100000, true, true},  {100001, true, false},
      {999, false, false}, {5000, false, true}, {100000, false, true}, {150000, false, false},
  };
  for (const auto& c : cases) {
    Route route = Route::Image(c.size, "image/jpeg");
    route.omitLength = !c.announced;
    const std::string path = "/" + std::to_string(c.size) + (c.announced ? "a" : "u") + ".jpg";
    server.Add(path, route);
    Download(path, "x.jpg", job);
    EXPECT_EQ(Exists("x.jpg"), c.kept) << path;
    std::filesystem::remove(dir.File("x.jpg"));
  }
  EXPECT_EQ(saved.size(), 4u);
}

TEST_F(ImageDownloadTest, AnUnannouncedLengthShowsZeroAndIsStillListed) {
  Route route = Route::Image(3000, "image/png");
  route.omitLength = true;
  server.Add("/p.png", route);
  Download("/p.png", "p.png");
  EXPECT_TRUE(Exists("p.png"));
  EXPECT_EQ(progress.back(), "Thread 3 Received " + server.Url("/p.png") + " (3000 of 0 bytes)");
  EXPECT_EQ(saved.size(), 1u);
}

TEST_F(ImageDownloadTest, AnUnwritableFileIsSilentAndFreesTheSlot) {
  server.Add("/a.gif", Route::Image(10));
  slot.store(1);
  downloads.Start(Request(server.Url("/a.gif"), dir.File("no/such/dir/a.gif")), 3, slot, {});
  ASSERT_TRUE(WaitUntil([&] { return downloads.Running() == 0; }));
  EXPECT_EQ(slot.load(), 0);
  EXPECT_TRUE(saved.empty());
}

TEST_F(ImageDownloadTest, AbortAllEndsRunningDownloadsAndRemovesTheirFiles) {
  Route slow = Route::Image(100000);
  slow.chunkSize = 1000;
  slow.delayBetweenChunksMs = 200;
  server.Add("/slow.gif", slow);
  std::atomic<int32_t> slotFlags[2] = {1, 1};
  downloads.Start(Request(server.Url("/slow.gif"), dir.File("one.gif")), 0, slotFlags[0], {});
  downloads.Start(Request(server.Url("/slow.gif"), dir.File("two.gif")), 1, slotFlags[1], {});
  // While they run, the files are seen only under temporary names.
  ASSERT_TRUE(WaitUntil([&] { return testing::PartialFiles(dir.path()).size() == 2; }));
  EXPECT_FALSE(Exists("one.gif") || Exists("two.gif"));
  downloads.AbortAll();
  EXPECT_TRUE(testing::PartialFiles(dir.path()).empty());
  EXPECT_EQ(downloads.Running(), 0u);
  EXPECT_FALSE(Exists("one.gif"));
  EXPECT_FALSE(Exists("two.gif"));
  EXPECT_EQ(slotFlags[0].load(), 0);
  EXPECT_EQ(slotFlags[1].load(), 0);
  testing::PumpEvents(20);
  EXPECT_TRUE(saved.empty());
}

TEST_F(ImageDownloadTest, ThePixelFilterDecidesFromTheHeaderAndCutsALargeImageShort) {
  namespace t = testing;
  const ImageJobValues job{.pixelLimits = {{800, 600}, {}}};
  const struct {
    const char* name;
    std::string head;
    size_t size;  // of the whole file
    std::optional<PixelSize> kept;
  } cases[] = {
      {"png preview", t::PngHead(300, 200), 2'000'000, std::nullopt},
      {"jpeg preview after 40 KB of EXIF", t::JpegHead(300, 200, 40000), 2'000'000, std::nullopt},
      {"gif", t::GifHead(799, 5000), 2'000'000, std::nullopt},
      {"bmp", t::BmpHead(5000, 599), 2'000'000, std::nullopt},
      {"webp lossy", t::WebpLossyHead(320, 240), 2'000'000, std::nullopt},
      {"webp lossless", t::WebpLosslessHead(640, 480), 2'000'000, std::nullopt},
      {"webp extended", t::WebpExtendedHead(100, 100), 2'000'000, std::nullopt},
      {"avif", t::AvifHead(300, 200), 2'000'000, std::nullopt},
      {"small png read to its end", t::PngHead(16, 16), 50'000, std::nullopt},
      {"png photo", t::PngHead(1920, 1080), 2'000'000, PixelSize{1920, 1080}},
      {"jpeg photo", t::JpegHead(800, 600, 1000), 300'000, PixelSize{800, 600}},
      {"svg of no pixel size", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", 300'000,
       std::nullopt},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/pixels/" + std::to_string(++number) + ".img";
    Route image = Route::Page(c.head + std::string(c.size - c.head.size(), 'p'), "image/x-test");
    server.Add(path, image);
    saved.clear();
    const int64_t before = downloads.BytesReceived();
    Download(path, std::to_string(number) + ".img", job);
    const int64_t read = downloads.BytesReceived() - before;
    const bool unknownKept = std::string_view(c.name).starts_with("svg");
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(saved.size(), c.kept || unknownKept ? 1u : 0u);
    if (c.kept || unknownKept) {
      ASSERT_EQ(saved.size(), 1u);
      // Named by the kind its bytes show.
      EXPECT_TRUE(Exists(saved[0].path.substr(saved[0].path.rfind('/') + 1)));
      EXPECT_FALSE(saved[0].path.ends_with(".img")) << saved[0].path;
      EXPECT_EQ(saved[0].pixels, c.kept);
      EXPECT_EQ(read, static_cast<int64_t>(c.size));
    } else if (c.size - c.head.size() > 64 * 1024) {
      // Refused from its first bytes: the rest is not fetched.
      EXPECT_LT(read, 256 * 1024);
    } else {
      EXPECT_EQ(read, static_cast<int64_t>(c.size));  // little was left: read to its end
    }
  }
}

TEST(SniffImageType, TellsTheKindFromTheFirstBytes) {
  const struct {
    std::string bytes;
    const char* type;
  } cases[] = {
      {"\xFF\xD8\xFF\xE0 JFIF", "jpg"},
      {"\x89PNG\r\n\x1A\n....", "png"},
      {"GIF89a....", "gif"},
      {"BM....", "bmp"},
      {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "webp"},
      {std::string("\0\0\0\x1C"
                   "ftypavif",
                   12),
       "avif"},
      {std::string("II*\0", 4), "tif"},
      {std::string("\0\0\1\0\1\0", 6), "ico"},
      {"#define x_width 8", "xbm"},
      {"  <svg xmlns='http://www.w3.org/2000/svg'>", "svg"},
      {"<html><body>not an image", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SniffImageType(c.bytes), c.type) << c.bytes;
  EXPECT_EQ(WithExtension("/j/12345", "png"), "/j/12345.png");
  EXPECT_EQ(WithExtension("/j/pic.php", "jpg"), "/j/pic.jpg");
  EXPECT_EQ(WithExtension("/j.d/x", "gif"), "/j.d/x.gif");
}

// A server that types loosely (no type, or octet-stream) is judged by the bytes it sends, and
// a file whose bytes are of another kind than its name says gets the extension of its bytes.
TEST_F(ImageDownloadTest, TheBytesDecideTheKindAndTheExtension) {
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(200, 'p');
  const std::string webp = std::string("RIFF\x10\x00\x00\x00WEBPVP8 ", 16) + std::string(200, 'w');
  const std::string text = "<html>" + std::string(500'000, 't');
  const struct {
    const char* name;
    std::optional<std::string> type;
    std::string body;
    const char* urlName;
    const char* savedAs;  // empty: not kept
  } cases[] = {
      {"octet-stream holding a PNG", "application/octet-stream", png, "a.png", "a.png"},
      {"no type, a PNG under another name", std::nullopt, png, "b.bin", "b.png"},
      {"octet-stream holding text", "application/octet-stream", text, "c.png", ""},
      {"octet-stream holding an unwanted kind", "application/octet-stream", webp, "d.webp", ""},
      {"WebP bytes named .jpg", "image/webp", webp, "q1.jpg", "q1.webp"},
      {"JPEG bytes named .jpeg keep their name", "image/jpeg", "\xFF\xD8\xFF" + png, "e.jpeg",
       "e.jpeg"},
  };
  ImageJobValues job;
  job.wantedTypes = ImageTypeSet::FromJoinedText("gifjpgpng");
  job.wantedTypes.Set(ImageType::Webp, false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Route route = Route::Page(c.body, c.type.value_or(""));
    route.contentType = c.type;
    const std::string path = std::string("/loose/") + c.urlName;
    server.Add(path, route);
    saved.clear();
    const int64_t before = downloads.BytesReceived();
    Download(path, c.urlName, job);
    EXPECT_TRUE(failures.empty()) << failures.front();
    if (std::string_view(c.savedAs).empty()) {
      EXPECT_TRUE(saved.empty());
      // Refused from its first bytes: the rest is not fetched.
      EXPECT_LT(downloads.BytesReceived() - before, 256 * 1024);
    } else {
      ASSERT_EQ(saved.size(), 1u);
      EXPECT_EQ(saved[0].path, dir.File(c.savedAs));
      EXPECT_TRUE(Exists(c.savedAs));
    }
  }
  // The webp case above is refused because the job does not want WebP; a job that does
  // keeps it.
  job.wantedTypes.Set(ImageType::Webp);
  saved.clear();
  server.Add("/loose/f.bin", Route::Page(webp, "application/octet-stream"));
  Download("/loose/f.bin", "f.bin", job);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].path, dir.File("f.webp"));
}

TEST_F(ImageDownloadTest, AnUntypedImageIsKeptWhenItsContentIsAWantedKind) {
  Route png = Route::Image(0, "image/png");
  png.body = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(100, 'p');
  Route fake = Route::Image(200, "image/jpeg");  // says image, holds none
  Route gif = Route::Image(0, "image/gif");
  gif.body = "GIF89a" + std::string(100, 'g');
  server.Add("/photo/1", png);
  server.Add("/photo/2", fake);
  server.Add("/photo/3", gif);
  ImageJobValues job;
  job.wantedTypes = ImageTypeSet::FromJoinedText("jpgpng");
  for (const char* path : {"/photo/1", "/photo/2", "/photo/3"}) {
    const std::string name = std::string(path).substr(7);
    slot.store(1);
    downloads.Start({.image = {.url = server.Url(path), .untyped = true, .path = dir.File(name)}},
                    3, slot, job);
    ASSERT_TRUE(WaitUntil([&] { return downloads.Running() == 0; })) << path;
  }
  testing::PumpEvents(10);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].path, dir.File("1.png"));
  EXPECT_EQ(testing::ReadFile(dir.File("1.png")), png.body);
  EXPECT_TRUE(failures.empty());  // filtered, not failed
  EXPECT_TRUE(testing::PartialFiles(dir.path()).empty());
}

TEST_F(ImageDownloadTest, EightDownloadsRunSideBySide) {
  Route slow = Route::Image(4000);
  slow.chunkSize = 1000;
  slow.delayBetweenChunksMs = 100;
  server.Add("/slow.gif", slow);
  std::atomic<int32_t> slotFlags[8];
  for (int i = 0; i < 8; ++i) {
    slotFlags[i].store(1);
    downloads.Start(Request(server.Url("/slow.gif"), dir.File(std::to_string(i) + ".gif")), i,
                    slotFlags[i], {});
  }
  ASSERT_TRUE(WaitUntil([&] { return server.OpenConnections() == 8; }));
  ASSERT_TRUE(WaitUntil([&] { return saved.size() == 8; }));
  for (const auto& flag : slotFlags) EXPECT_EQ(flag.load(), 0);
}

}  // namespace
}  // namespace trawlix
