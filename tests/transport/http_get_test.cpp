#include "transport/http_get.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/event_loop.h"
#include "support/http_env.h"
#include "support/loopback_server.h"
#include "support/scoped_env.h"

namespace trawlix {
namespace {

using testing::LoopbackServer;
using testing::Route;
using testing::WaitUntil;

class HttpGetTest : public ::testing::Test {
 protected:
  HttpGetTest() { testing::ClearProxyEnvironment(); }

  // Fetches url and waits for its one result.
  PageResult Fetch(const std::string& url, PageRequest request = {}) {
    request.url = url;
    std::optional<PageResult> got;
    int results = 0;
    get.Fetch(std::move(request), [&](FetchId, PageResult& result) {
      ++results;
      got = std::move(result);
    });
    EXPECT_TRUE(WaitUntil([&] { return got.has_value(); })) << url;
    EXPECT_EQ(results, 1) << url;
    return got.value_or(PageResult{});
  }

  LoopbackServer server;
  TransferPool pool;
  TMFHttpGet get{pool};
};

TEST_F(HttpGetTest, FetchesAPageIntoMemoryAsAnHttp11Get) {
  server.Add("/dir/page.html?x=1", Route::Page("<html>hello</html>"));
  const PageResult result =
      Fetch(server.Url("/dir/page.html?x=1#frag"),
            {.agent = "Internet Explorer", .referer = "http://referrer.test/"});
  ASSERT_TRUE(result.received) << result.failureText;
  EXPECT_EQ(result.statusCode, 200);
  EXPECT_EQ(result.body, "<html>hello</html>");
  EXPECT_EQ(result.contentType, "text/html");
  EXPECT_TRUE(result.head.starts_with("HTTP/1.1 200 OK\r\n")) << result.head;
  EXPECT_NE(result.head.find("Content-Type: text/html\r\n"), std::string::npos);
  EXPECT_EQ(get.Running(), 0u);

  const auto request = server.LastRequest();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->requestLine, "GET /dir/page.html?x=1 HTTP/1.1");
  EXPECT_EQ(request->Header("User-Agent").value_or(""), "Internet Explorer");
  EXPECT_EQ(request->Header("Accept").value_or(""), "*/*");
  EXPECT_EQ(request->Header("Referer").value_or(""), "http://referrer.test/");
  EXPECT_EQ(request->Header("Cache-Control").value_or(""), "no-cache");
  EXPECT_EQ(request->Header("Pragma").value_or(""), "no-cache");
}

TEST_F(HttpGetTest, UseCacheSendsNoCacheHeaders) {
  server.Add("/p", Route::Page("x"));
  ASSERT_TRUE(Fetch(server.Url("/p"), {.agent = "", .reuseCache = true}).received);
  const auto request = server.LastRequest();
  EXPECT_FALSE(request->Header("Cache-Control"));
  EXPECT_FALSE(request->Header("Pragma"));
  EXPECT_FALSE(request->Header("User-Agent"));
}

TEST_F(HttpGetTest, TheRequestTargetKeepsEscapesAndEncodesWhatARequestLineForbids) {
  server.Add("/a%20b%20c%2Fd.html", Route::Page("x"));
  ASSERT_TRUE(Fetch(server.Url("/a b%20c%2Fd.html")).received);
  EXPECT_EQ(server.LastRequest()->requestLine, "GET /a%20b%20c%2Fd.html HTTP/1.1");
}

// The credentials of a URL go to a server that asks for them, and only then.
TEST_F(HttpGetTest, HandsTheUrlsCredentialsToTheServerThatAsks) {
  Route secret = Route::Page("x");
  secret.needsAuthorization = "Basic Ym9iOnM6Y3JldA==";  // "bob:s:cret" in base 64
  server.Add("/secret", secret);
  const std::string url =
      "http://bob:s%3Acret@127.0.0.1:" + std::to_string(server.Port()) + "/secret";
  const PageResult result = Fetch(url);
  ASSERT_TRUE(result.received);
  EXPECT_EQ(result.statusCode, 200);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_FALSE(requests[0].Header("Authorization"));
  EXPECT_EQ(requests[1].Header("Authorization"), "Basic Ym9iOnM6Y3JldA==");
}

TEST_F(HttpGetTest, TheOutcomeFollowsTheRulesOfAMemoryFetch) {
  Route notFound = Route::Page("<html>gone</html>");
  notFound.status = 404;
  notFound.reason = "Not Found";
  Route noType = Route::Page("body");
  noType.contentType.reset();
  Route badLength = Route::Page("body");
  badLength.contentLength = "12abc";
  Route hugeLength = Route::Page("body");
  hugeLength.contentLength = "99999999999";
  Route chunked = Route::Page(std::string(10000, 'c'));
  chunked.chunked = true;
  chunked.chunkSize = 777;
  Route bigHead = Route::Page("ok");
  bigHead.headers.emplace_back("X-Padding", std::string(20000, 'p'));
  Route unannounced = Route::Page("no length given");
  unannounced.omitLength = true;
  Route shortPage = Route::Page("<a href=x.html>half a page");
  shortPage.contentLength = "5000";  // the connection ends first: analysed as it came
  Route busy = Route::Page("come back");
  busy.status = 503;
  busy.headers.emplace_back("Retry-After", "7");

  const struct {
    const char* path;
    Route route;
    bool received;
    int32_t status;
    std::optional<int32_t> retryAfter;
  } cases[] = {
      {"/404", notFound, true, 404, {}},         {"/empty", Route::Page(""), false, 0, {}},
      {"/notype", noType, false, 0, {}},         {"/badlength", badLength, false, 0, {}},
      {"/hugelength", hugeLength, false, 0, {}}, {"/chunked", chunked, true, 200, {}},
      {"/bighead", bigHead, true, 200, {}},      {"/unannounced", unannounced, true, 200, {}},
      {"/short", shortPage, true, 200, {}},      {"/busy", busy, true, 503, 7},
  };
  for (const auto& c : cases) {
    server.Add(c.path, c.route);
    const PageResult result = Fetch(server.Url(c.path));
    EXPECT_EQ(result.received, c.received) << c.path << ": " << result.failureText;
    if (c.received) {
      EXPECT_EQ(result.statusCode, c.status) << c.path;
      EXPECT_EQ(result.body, c.route.body) << c.path;
      EXPECT_EQ(result.retryAfterSeconds, c.retryAfter) << c.path;
      EXPECT_EQ(result.failure, TransferFailure::None) << c.path;
    } else {
      EXPECT_FALSE(result.failureText.empty()) << c.path;
      EXPECT_NE(result.failure, TransferFailure::None) << c.path;
    }
  }
}

TEST_F(HttpGetTest, APagePastItsCapIsCutThereAndStillReceived) {
  server.Add("/big", Route::Page(std::string(100000, 'b')));
  const PageResult result = Fetch(server.Url("/big"), {.agent = "", .maxBodyBytes = 1000});
  ASSERT_TRUE(result.received) << result.failureText;
  EXPECT_TRUE(result.truncated);
  EXPECT_EQ(result.body, std::string(1000, 'b'));
}

// A page fetch reads only what is a page: another type ends at its head, counted.
TEST_F(HttpGetTest, WhatIsNoPageEndsAtItsHead) {
  server.Add("/doc", Route::Page("<html>x</html>", "text/html; charset=utf-8"));
  server.Add("/xhtml", Route::Page("<html/>", "application/xhtml+xml"));
  server.Add("/sheet", Route::Page("a{}", "text/css"));
  server.Add("/photo/1", Route::Page(std::string(5'000'000, 'j'), "image/jpeg"));
  Route missing = Route::Page("gone", "image/png");
  missing.status = 404;
  missing.reason = "Not Found";
  server.Add("/missing", missing);
  using A = PageRequest::Accept;
  const struct {
    const char* path;
    A accept;
    bool notAccepted;
  } cases[] = {
      {"/doc", A::Document, false},     {"/xhtml", A::Document, false},
      {"/sheet", A::Document, true},    {"/sheet", A::Stylesheet, false},
      {"/doc", A::Stylesheet, true},    {"/photo/1", A::Document, true},
      {"/photo/1", A::Anything, false}, {"/missing", A::Document, false},  // a status says it
  };
  for (const auto& c : cases) {
    const PageResult result = Fetch(server.Url(c.path), {.agent = "", .accept = c.accept});
    EXPECT_TRUE(result.received) << c.path << ": " << result.failureText;
    EXPECT_EQ(result.notAccepted, c.notAccepted) << c.path;
    if (c.notAccepted) {
      EXPECT_TRUE(result.body.empty()) << c.path;
      EXPECT_FALSE(result.contentType.empty()) << c.path;
    }
  }
}

TEST_F(HttpGetTest, FollowsRedirectsAndReportsTheFinalResponse) {
  server.Add("/one", Route::Redirect("/two", 301));
  server.Add("/two", Route::Redirect(server.Url("/three"), 302));
  server.Add("/three", Route::Page("arrived", "text/plain"));
  const PageResult result = Fetch(server.Url("/one"));
  ASSERT_TRUE(result.received);
  EXPECT_EQ(result.body, "arrived");
  EXPECT_EQ(result.finalUrl, server.Url("/three"));
  EXPECT_TRUE(result.head.starts_with("HTTP/1.1 200 OK")) << result.head;
  EXPECT_EQ(result.head.find("Location"), std::string::npos);
  EXPECT_EQ(server.Requests().size(), 3u);

  server.Add("/loop", Route::Redirect("/loop"));
  const PageResult loop = Fetch(server.Url("/loop"));
  EXPECT_FALSE(loop.received);
  EXPECT_EQ(loop.errorCode, 47u);
  EXPECT_EQ(loop.failure, TransferFailure::TooManyRedirects);
}

TEST_F(HttpGetTest, AFailedConnectionGivesItsKindCodeAndText) {
  // A port that was open a moment ago and is closed now.
  uint16_t closedPort = 0;
  {
    LoopbackServer gone;
    closedPort = gone.Port();
  }
  const PageResult result = Fetch("http://127.0.0.1:" + std::to_string(closedPort) + "/");
  EXPECT_FALSE(result.received);
  EXPECT_EQ(result.failure, TransferFailure::Connect);
  EXPECT_EQ(result.errorCode, 7u);  // could not connect
  EXPECT_FALSE(result.failureText.empty());
}

TEST_F(HttpGetTest, AnUrlThatCannotBeSplitFailsWithoutARequest) {
  const PageResult result = Fetch("no scheme here");
  EXPECT_FALSE(result.received);
  EXPECT_EQ(result.failureText, "the URL cannot be split");
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpGetTest, FetchesRunSideBySideAndACancelEndsOnlyItsOwn) {
  Route stalled = Route::Page("never");
  stalled.delayBeforeHeadMs = 60000;
  server.Add("/stalled", stalled);
  server.Add("/quick", Route::Page("quick"));
  std::vector<std::string> ended;
  const FetchId slow =
      get.Fetch({.url = server.Url("/stalled"), .agent = ""}, [&](FetchId, PageResult& result) {
        ended.push_back(result.received ? "stalled" : "stalled failed");
        EXPECT_EQ(result.failure, TransferFailure::Cancelled);
      });
  ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() == 1; }));
  get.Fetch({.url = server.Url("/quick"), .agent = ""},
            [&](FetchId, PageResult& result) { ended.push_back(result.body); });
  ASSERT_TRUE(WaitUntil([&] { return ended.size() == 1; }));
  EXPECT_EQ(ended, std::vector<std::string>{"quick"});
  EXPECT_EQ(get.Running(), 1u);
  get.Cancel(slow);
  // Far sooner than the server would answer.
  ASSERT_TRUE(WaitUntil([&] { return ended.size() == 2; }, 10000));
  EXPECT_EQ(ended[1], "stalled failed");
  EXPECT_EQ(get.Running(), 0u);
}

TEST_F(HttpGetTest, DestroyingTheComponentEndsItsFetchesAndDropsTheirResults) {
  Route stalled = Route::Page("never");
  stalled.delayBeforeHeadMs = 60000;
  server.Add("/stalled", stalled);
  bool called = false;
  auto other = std::make_unique<TMFHttpGet>(pool);
  other->Fetch({.url = server.Url("/stalled"), .agent = ""},
               [&](FetchId, PageResult&) { called = true; });
  ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() == 1; }));
  other.reset();
  testing::PumpEvents(20);  // nothing queued for it may run now
  EXPECT_FALSE(called);
}

TEST_F(HttpGetTest, HonoursTheProxyEnvironment) {
  server.Add("http://example.invalid/x.html", Route::Page("via proxy"));
  testing::ScopedEnv proxy("http_proxy", server.Url(""));
  const PageResult result = Fetch("http://example.invalid/x.html");
  ASSERT_TRUE(result.received);
  EXPECT_EQ(result.body, "via proxy");
  EXPECT_EQ(server.LastRequest()->requestLine, "GET http://example.invalid/x.html HTTP/1.1");
}

}  // namespace
}  // namespace trawlix
