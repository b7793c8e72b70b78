// The transport against real servers on loopback: TLS with certificates and ALPN,
// connection reuse, time-outs, and one transfer ended while others go on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/event_loop.h"
#include "support/fake_prompter.h"
#include "support/http_env.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "transport/http_get.h"
#include "transport/image_download.h"

namespace trawlix {
namespace {

using testing::Certificates;
using ::testing::HasSubstr;
using testing::LoopbackServer;
using testing::Route;
using testing::TlsSettings;
using testing::WaitUntil;

// Test bodies build their clients as locals on top of pool, so the pool outlives the TMFHttpGet
// and TImageDownloads that use it. Keep that order when adding members or tests.
class TransferPoolTest : public ::testing::Test {
 protected:
  // Proxy variables set on the machine could send requests for the loopback servers elsewhere, so
  // they are cleared for each test.
  TransferPoolTest() { testing::ClearProxyEnvironment(); }

  // Fetches url and waits for its result.
  PageResult Fetch(TMFHttpGet& get, const std::string& url, const std::string& caFile) {
    std::optional<PageResult> got;
    get.Fetch({.url = url, .agent = "", .caFile = caFile},
              [&](FetchId, PageResult& result) { got = std::move(result); });
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void. If
    // the wait runs out, the failure is recorded with the URL and the caller gets a default
    // PageResult instead of reading an empty optional.
    EXPECT_TRUE(WaitUntil([&] { return got.has_value(); })) << url;
    return got.value_or(PageResult{});
  }

  static TlsSettings Tls(std::vector<std::string> protocols = {"http/1.1"}) {
    return {Certificates().certificateFile, Certificates().keyFile, std::move(protocols), true};
  }

  TransferPool pool;
};

TEST_F(TransferPoolTest, HttpsWorksWithStrictServersAndSaysWhyItFails) {
  // Each failing row changes one thing against the first: the CA file or the server's protocol
  // list. A failure can therefore be put down to that one setting. The message of a row that
  // succeeds stays empty and is not checked.
  const struct {
    const char* name;
    std::vector<std::string> serverProtocols;
    std::string caFile;
    bool received;
    const char* message;
  } cases[] = {
      {"ALPN-strict server", {"http/1.1"}, Certificates().caFile, true, ""},
      {"unknown CA", {"http/1.1"}, Certificates().otherCaFile, false, "certificate is not trusted"},
      {"no CA file", {"http/1.1"}, "", false, "certificate is not trusted"},
      {"no protocol in common", {"spdy/1"}, Certificates().caFile, false, "no common protocol"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The protocol list is fixed when a server is built, so each row needs its own server, while
    // the pool carries over from row to row.
    LoopbackServer server(Tls(c.serverProtocols));
    server.Add("/index.html", Route::Page("<a href=x.html>secure</a>"));
    TMFHttpGet get(pool);
    const PageResult result = Fetch(get, server.Url("/index.html"), c.caFile);
    EXPECT_EQ(result.received, c.received) << result.failureText;
    if (c.received) {
      EXPECT_EQ(result.body, "<a href=x.html>secure</a>");
      EXPECT_TRUE(result.head.starts_with("HTTP/1.1 200")) << result.head;
    } else {
      // The failure kind is Tls for all the failing rows, so only the text tells a rejected
      // certificate from a failed protocol negotiation.
      EXPECT_THAT(result.failureText, HasSubstr(c.message));
      EXPECT_EQ(result.failure, TransferFailure::Tls);
    }
  }
}

TEST_F(TransferPoolTest, FetchesToOneHostReuseTheirConnections) {
  for (const bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "https" : "http");
    auto server =
        secure ? std::make_unique<LoopbackServer>(Tls()) : std::make_unique<LoopbackServer>();
    server->Add("/page.html", Route::Page("a page"));
    server->Add("/image.gif", Route::Image(3000));
    TMFHttpGet get(pool);
    testing::TempDir dir;
    TImageDownloads downloads(pool);
    int saved = 0;
    downloads.OnComplete = [&](const ImageFacts&, PartialFile&, const ImageFormat*) { ++saved; };
    for (int i = 0; i < 10; ++i) {
      const PageResult page = Fetch(get, server->Url("/page.html"), Certificates().caFile);
      ASSERT_TRUE(page.received) << page.failureText;
      // The downloader works on this very atomic, which cannot be copied, and the variable ends
      // with the loop round. The wait for Running() == 0 below therefore also keeps it alive for
      // as long as the transfer needs it.
      std::atomic<int32_t> slot{1};
      ImageJobValues job;
      job.caFile = Certificates().caFile;
      downloads.Start({.image = {.url = server->Url("/image.gif"),
                                 .page = server->Url("/page.html"),
                                 .path = dir.File(std::to_string(i) + ".gif")}},
                      0, slot, job);
      ASSERT_TRUE(WaitUntil([&] { return downloads.Running() == 0; }));
    }
    testing::PumpEvents(10);
    EXPECT_EQ(saved, 10);
    // Ten rounds of one page and one image make exactly 20 requests; a repeated fetch would raise
    // the count.
    EXPECT_EQ(server->Requests().size(), 20u);
    // Two leaves room for one connection for pages and one for images. Opening a connection per
    // request would give 20.
    EXPECT_LE(server->ConnectionsAccepted(), 2u);
  }
}

TEST_F(TransferPoolTest, AStalledImageFailsByItsTimeOutAndLeavesNothing) {
  LoopbackServer server;
  Route stalled = Route::Image(100000);
  stalled.chunkSize = 1000;
  // The gap of 600000 ms is ten minutes, far beyond the 20000 ms the test waits, so only the
  // one-second stall limit set below can end the transfer in time.
  stalled.delayBetweenChunksMs = 600000;  // the first thousand bytes, then nothing
  server.Add("/stalled.jpg", stalled);
  testing::TempDir dir;
  TImageDownloads downloads(pool);
  std::vector<std::string> failures;
  downloads.OnFailed = [&](const ImageFacts&, const std::string& why) { failures.push_back(why); };
  std::atomic<int32_t> slot{1};
  ImageJobValues job;
  job.stallSeconds = 1;
  downloads.Start({.image = {.url = server.Url("/stalled.jpg"), .path = dir.File("stalled.jpg")}},
                  0, slot, job);
  ASSERT_TRUE(WaitUntil([&] { return downloads.Running() == 0; }, 20000));
  // A failed download must also bring its slot down from 1 to 0, or the count would stay taken.
  EXPECT_EQ(slot.load(), 0);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_THAT(failures[0], HasSubstr("timed out"));
  // An empty directory proves that neither the finished file nor a partial one is left after the
  // thousand bytes that did arrive.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(TransferPoolTest, KillingOneTransferLeavesTheOthersRunning) {
  LoopbackServer server;
  Route slow = Route::Page(std::string(6000, 's'));
  slow.chunkSize = 1000;
  // 6000 bytes in chunks of 1000 make six chunks, so the page takes about half a second: long
  // enough to be still under way when the other transfer is cancelled.
  slow.delayBetweenChunksMs = 100;
  server.Add("/slow.html", slow);
  server.Add("/stuck.html", Route::Page("never", "text/html", 600000));
  TMFHttpGet get(pool);
  std::optional<PageResult> stuck;
  std::optional<PageResult> slowResult;
  const FetchId stuckId = get.Fetch({.url = server.Url("/stuck.html"), .agent = ""},
                                    [&](FetchId, PageResult& result) { stuck = result; });
  get.Fetch({.url = server.Url("/slow.html"), .agent = ""},
            [&](FetchId, PageResult& result) { slowResult = result; });
  // Both requests must have reached the server first; otherwise Cancel might hit a transfer that
  // had not begun.
  ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() == 2; }));
  get.Cancel(stuckId);
  // Cancelling does not silence the callback: it still comes, with received false.
  ASSERT_TRUE(WaitUntil([&] { return stuck.has_value(); }));
  EXPECT_FALSE(stuck->received);
  // If the slow page were already complete here, the test would show nothing about a transfer that
  // goes on after the cancel.
  EXPECT_FALSE(slowResult.has_value());
  ASSERT_TRUE(WaitUntil([&] { return slowResult.has_value(); }));
  EXPECT_TRUE(slowResult->received);
  EXPECT_EQ(slowResult->body.size(), 6000u);
}

TEST(RetryAfter, TakesSecondsOrADateAndWaitsNoLongerThanTwoMinutes) {
  // "600" is cut to 120, a date already past means no wait rather than a negative one, and a
  // negative number or a plain word gives no value at all.
  const struct {
    const char* value;
    std::optional<int32_t> seconds;
  } cases[] = {{"3", 3},
               {"0", 0},
               {"600", 120},
               {"-1", std::nullopt},
               {"soon", std::nullopt},
               {"Wed, 21 Oct 2015 07:28:00 GMT", 0}};
  for (const auto& c : cases) EXPECT_EQ(RetryAfterSeconds(c.value), c.seconds) << c.value;
  // The same header counts with status 503 and is ignored with 500.
  EXPECT_FALSE(RetryAfter({"HTTP/1.1 500 x\r\nRetry-After: 5\r\n", 500}));
  EXPECT_EQ(RetryAfter({"HTTP/1.1 503 x\r\nRetry-After: 5\r\n", 503}), 5);
}

}  // namespace
}  // namespace trawlix
