#include "transport/http_get.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/event_loop.h"
#include "support/fake_clock.h"
#include "support/fake_prompter.h"
#include "support/http_env.h"
#include "support/loopback_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace trawlix {
namespace {

using testing::FakeClock;
using testing::FakePrompter;
using testing::LoopbackServer;
using testing::Route;
using testing::TempDir;
using testing::WaitUntil;

class HttpGetTest : public ::testing::Test {
 protected:
  HttpGetTest() { testing::ClearProxyEnvironment(); }

  // Fetches url and waits until the fetch has completed.
  TMFHttpGetState Fetch(const std::string& url) {
    get.CrackUrl.Crack(url);
    get.StartGet(GETHTTP_BODY);
    EXPECT_TRUE(WaitUntil([&] { return !get.Busy(); })) << url;
    return get.State();
  }

  LoopbackServer server;
  FakePrompter prompter;
  FakeClock clock;
  TransferPool pool;
  TMFHttpGet get{prompter, clock, pool};
};

TEST_F(HttpGetTest, StartsWaitingWithItsDefaults) {
  EXPECT_EQ(get.State(), GETHTTP_WAITING);
  EXPECT_EQ(get.TimeOut, 300);
  EXPECT_EQ(get.Agent, "Internet Explorer");
  EXPECT_FALSE(get.ReuseCache);
  EXPECT_EQ(get.Request, GETHTTP_BODY);
  EXPECT_EQ(get.Level, 1);
  EXPECT_FALSE(get.Busy());
}

TEST_F(HttpGetTest, FetchesAPageIntoMemoryAsAnHttp11Get) {
  server.Add("/dir/page.html?x=1", Route::Page("<html>hello</html>"));
  get.Referer = "http://referrer.test/";
  ASSERT_EQ(Fetch(server.Url("/dir/page.html?x=1#frag")), GETHTTP_OK);
  EXPECT_EQ(get.StatusCode(), 200);
  EXPECT_EQ(get.Body(), "<html>hello</html>");
  EXPECT_TRUE(get.Head().starts_with("HTTP/1.1 200 OK\r\n")) << get.Head();
  EXPECT_NE(get.Head().find("Content-Type: text/html\r\n"), std::string::npos);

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
  get.ReuseCache = true;
  ASSERT_EQ(Fetch(server.Url("/p")), GETHTTP_OK);
  const auto request = server.LastRequest();
  EXPECT_FALSE(request->Header("Cache-Control"));
  EXPECT_FALSE(request->Header("Pragma"));
}

TEST_F(HttpGetTest, TheRequestTargetKeepsEscapesAndEncodesWhatARequestLineForbids) {
  server.Add("/a%20b%20c%2Fd.html", Route::Page("x"));
  ASSERT_EQ(Fetch(server.Url("/a b%20c%2Fd.html")), GETHTTP_OK);
  EXPECT_EQ(server.LastRequest()->requestLine, "GET /a%20b%20c%2Fd.html HTTP/1.1");
}

TEST_F(HttpGetTest, HandsTheUrlsCredentialsToTheServer) {
  server.Add("/secret", Route::Page("x"));
  const std::string url =
      "http://bob:s%3Acret@127.0.0.1:" + std::to_string(server.Port()) + "/secret";
  ASSERT_EQ(Fetch(url), GETHTTP_OK);
  // "bob:s:cret" in base 64.
  EXPECT_EQ(server.LastRequest()->Header("Authorization").value_or(""), "Basic Ym9iOnM6Y3JldA==");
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

  const struct {
    const char* path;
    Route route;
    TMFHttpGetState state;
    int32_t status;
  } cases[] = {
      {"/404", notFound, GETHTTP_OK, 404},           {"/empty", Route::Page(""), GETHTTP_ERROR, 0},
      {"/notype", noType, GETHTTP_ERROR, 0},         {"/badlength", badLength, GETHTTP_ERROR, 0},
      {"/hugelength", hugeLength, GETHTTP_ERROR, 0}, {"/chunked", chunked, GETHTTP_OK, 200},
      {"/bighead", bigHead, GETHTTP_OK, 200},        {"/unannounced", unannounced, GETHTTP_OK, 200},
      {"/short", shortPage, GETHTTP_OK, 200},
  };
  for (const auto& c : cases) {
    server.Add(c.path, c.route);
    EXPECT_EQ(Fetch(server.Url(c.path)), c.state) << c.path << ": " << get.ErrorMsg();
    if (c.state == GETHTTP_OK) {
      EXPECT_EQ(get.StatusCode(), c.status) << c.path;
      EXPECT_EQ(get.Body(), c.route.body) << c.path;
    } else {
      EXPECT_FALSE(get.ErrorMsg().empty()) << c.path;
    }
    get.ResetState();
  }
}

TEST_F(HttpGetTest, FollowsRedirectsAndReportsTheFinalResponse) {
  server.Add("/one", Route::Redirect("/two", 301));
  server.Add("/two", Route::Redirect(server.Url("/three"), 302));
  server.Add("/three", Route::Page("arrived", "text/plain"));
  ASSERT_EQ(Fetch(server.Url("/one")), GETHTTP_OK);
  EXPECT_EQ(get.Body(), "arrived");
  EXPECT_TRUE(get.Head().starts_with("HTTP/1.1 200 OK")) << get.Head();
  EXPECT_EQ(get.Head().find("Location"), std::string::npos);
  EXPECT_EQ(server.Requests().size(), 3u);

  get.ResetState();
  server.Add("/loop", Route::Redirect("/loop"));
  EXPECT_EQ(Fetch(server.Url("/loop")), GETHTTP_ERROR);
  EXPECT_EQ(get.ErrorCode(), 47u);  // too many redirects
}

TEST_F(HttpGetTest, AFailedConnectionGivesTheErrorCodeAndText) {
  // A port that was open a moment ago and is closed now.
  uint16_t closedPort = 0;
  {
    LoopbackServer gone;
    closedPort = gone.Port();
  }
  EXPECT_EQ(Fetch("http://127.0.0.1:" + std::to_string(closedPort) + "/"), GETHTTP_ERROR);
  EXPECT_EQ(get.ErrorCode(), 7u);  // could not connect
  EXPECT_FALSE(get.ErrorMsg().empty());
}

TEST_F(HttpGetTest, EventsComeHeadFirstAndBeforeTheStateChanges) {
  server.Add("/p", Route::Page("body"));
  std::vector<std::string> seen;
  get.OnHeadComplete = [&](TMFHttpGet& sender, const std::string& head, const std::string& type,
                           int32_t length) {
    EXPECT_EQ(&sender, &get);
    EXPECT_EQ(sender.State(), GETHTTP_GETTING);
    EXPECT_FALSE(head.empty());
    seen.push_back("head " + type + " " + std::to_string(length));
  };
  get.OnDataComplete = [&](TMFHttpGet& sender, const std::string& body) {
    EXPECT_EQ(sender.State(), GETHTTP_GETTING);
    seen.push_back("data " + body);
  };
  get.OnFileComplete = [&](TMFHttpGet&, const std::string&, int32_t) { seen.push_back("file"); };
  ASSERT_EQ(Fetch(server.Url("/p")), GETHTTP_OK);
  EXPECT_EQ(seen, (std::vector<std::string>{"head text/html 4", "data body"}));
}

TEST_F(HttpGetTest, FileModeSavesTheBodyAndKeepsHeadAndBodyAsTheyWere) {
  TempDir dir;
  server.Add("/first", Route::Page("first page"));
  ASSERT_EQ(Fetch(server.Url("/first")), GETHTTP_OK);
  get.ResetState();

  server.Add("/big.bin", Route::Page(std::string(100, 'b'), "application/octet-stream"));
  std::vector<std::string> seen;
  get.OnDataComplete = [&](TMFHttpGet&, const std::string&) { seen.push_back("data"); };
  get.OnFileComplete = [&](TMFHttpGet&, const std::string& name, int32_t length) {
    seen.push_back(name + " " + std::to_string(length));
  };
  get.FileName = dir.File("big.bin");
  ASSERT_EQ(Fetch(server.Url("/big.bin")), GETHTTP_OK);
  EXPECT_EQ(seen, std::vector<std::string>{dir.File("big.bin") + " 100"});
  EXPECT_EQ(testing::ReadFile(dir.File("big.bin")), std::string(100, 'b'));
  EXPECT_EQ(get.Body(), "first page");
  EXPECT_TRUE(get.Head().starts_with("HTTP/1.1 200"));
}

TEST_F(HttpGetTest, FileModeFailsAndLeavesNoFileWhenBytesAreMissing) {
  TempDir dir;
  Route cut = Route::Page(std::string(100, 'b'));
  cut.closeAfterBodyBytes = 99;
  server.Add("/cut", cut);
  Route unannounced = Route::Page("abc");
  unannounced.omitLength = true;
  server.Add("/unannounced", unannounced);
  for (const char* path : {"/cut", "/unannounced"}) {
    get.FileName = dir.File("out.bin");
    EXPECT_EQ(Fetch(server.Url(path)), GETHTTP_ERROR) << path;
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.bin"))) << path;
    get.ResetState();
  }
}

TEST_F(HttpGetTest, AFileThatCannotBeWrittenIsReported) {
  server.Add("/p", Route::Page("x"));
  get.FileName = "/nonexistent-folder/sub/out.bin";
  EXPECT_EQ(Fetch(server.Url("/p")), GETHTTP_ERROR);
  ASSERT_TRUE(WaitUntil([&] { return !prompter.shown.empty(); }));
  EXPECT_EQ(prompter.Texts(),
            std::vector<std::string>{"unable to write to file /nonexistent-folder/sub/out.bin"});
}

TEST_F(HttpGetTest, StartGetRefusesAnInvalidUrlAndNeverStartsASecondFetch) {
  get.CrackUrl.Crack("no scheme here");
  get.StartGet(GETHTTP_HEAD);
  EXPECT_EQ(get.State(), GETHTTP_WAITING);
  EXPECT_EQ(get.Request, GETHTTP_BODY);
  EXPECT_FALSE(get.Busy());

  Route slow = Route::Page("slow");
  slow.delayBeforeHeadMs = 300;
  server.Add("/slow", slow);
  clock.now = 5000;
  get.TimeOut = 7;
  get.CrackUrl.Crack(server.Url("/slow"));
  get.StartGet(GETHTTP_BODY);
  EXPECT_EQ(get.ConnectTimeOut, 12000u);
  EXPECT_TRUE(get.Busy());
  get.StartGet(GETHTTP_HEAD);  // busy: state and request change, nothing starts
  EXPECT_EQ(get.State(), GETHTTP_GETTING);
  EXPECT_EQ(get.Request, GETHTTP_HEAD);
  ASSERT_TRUE(WaitUntil([&] { return !get.Busy(); }));
  EXPECT_EQ(get.State(), GETHTTP_OK);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpGetTest, KillGetEndsABlockedFetchInError) {
  Route stalled = Route::Page("never");
  stalled.delayBeforeHeadMs = 60000;
  server.Add("/stalled", stalled);
  get.CrackUrl.Crack(server.Url("/stalled"));
  get.StartGet(GETHTTP_BODY);
  ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() == 1; }));
  get.KillGet();
  EXPECT_EQ(get.State(), GETHTTP_KILLING);
  EXPECT_TRUE(get.Busy());
  // Far sooner than the server would answer.
  ASSERT_TRUE(WaitUntil([&] { return !get.Busy(); }, 10000));
  EXPECT_EQ(get.State(), GETHTTP_ERROR);
  get.ResetState();
  EXPECT_EQ(get.State(), GETHTTP_WAITING);
}

TEST_F(HttpGetTest, KillGetWithoutAFetchIsACallerError) {
  get.CrackUrl.Crack("http://h/x");
  get.KillGet();
  EXPECT_EQ(prompter.Texts(),
            std::vector<std::string>{"KillGet on unassigned thread : http://h/x"});
  EXPECT_EQ(get.State(), GETHTTP_WAITING);
}

TEST_F(HttpGetTest, WaitModeReturnsWhenTheFetchHasCompleted) {
  server.Add("/p", Route::Page("x"));
  get.Wait = true;
  get.CrackUrl.Crack(server.Url("/p"));
  get.StartGet(GETHTTP_BODY);
  EXPECT_EQ(get.State(), GETHTTP_OK);
  EXPECT_FALSE(get.Busy());
}

TEST_F(HttpGetTest, DestroyingTheComponentEndsItsFetch) {
  Route stalled = Route::Page("never");
  stalled.delayBeforeHeadMs = 60000;
  server.Add("/stalled", stalled);
  auto other = std::make_unique<TMFHttpGet>(prompter, clock, pool);
  other->CrackUrl.Crack(server.Url("/stalled"));
  other->StartGet(GETHTTP_BODY);
  ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() == 1; }));
  other.reset();
  testing::PumpEvents(20);  // nothing queued for it may run now
}

TEST_F(HttpGetTest, HonoursTheProxyEnvironment) {
  server.Add("http://example.invalid/x.html", Route::Page("via proxy"));
  testing::ScopedEnv proxy("http_proxy", server.Url(""));
  ASSERT_EQ(Fetch("http://example.invalid/x.html"), GETHTTP_OK);
  EXPECT_EQ(get.Body(), "via proxy");
  EXPECT_EQ(server.LastRequest()->requestLine, "GET http://example.invalid/x.html HTTP/1.1");
}

}  // namespace
}  // namespace trawlix
