// A job's manners as the transport keeps them, against real servers on two loopback
// addresses: robots.txt asked once per origin and obeyed, what its answer means, and the
// user's headers going to their hosts alone, redirects included.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/event_loop.h"
#include "support/http_env.h"
#include "support/loopback_server.h"
#include "support/loopback_socket.h"
#include "transport/cookie_jar.h"
#include "transport/http_get.h"

namespace trawlix {
namespace {

using testing::LoopbackServer;
using testing::Route;
using testing::WaitUntil;

Route Answer(int status, const char* reason) {
  Route route;
  route.status = status;
  route.reason = reason;
  return route;
}

class HostMannersTest : public ::testing::Test {
 protected:
  HostMannersTest() { testing::ClearProxyEnvironment(); }

  // Fetches every URL at once with the manners given; the results by URL.
  std::map<std::string, PageResult> FetchAll(const std::vector<std::string>& urls,
                                             std::shared_ptr<const HostManners> manners) {
    // The callbacks write into this local map while WaitUntil runs the event loop, so the function
    // may return only once they have all run. The URLs must differ: the map holds one entry per
    // URL, and a repeated one would keep the count short of urls.size() until the wait gives up.
    std::map<std::string, PageResult> results;
    for (const std::string& url : urls) {
      get.Fetch({.url = url, .manners = manners},
                [&results, url](FetchId, PageResult& result) { results[url] = std::move(result); });
    }
    EXPECT_TRUE(WaitUntil([&] { return results.size() == urls.size(); }));
    return results;
  }

  static std::shared_ptr<const HostManners> ObeyingRobots() {
    // A new object for each call, so rules that a later fetch finds already known were not kept in
    // its manners.
    return std::make_shared<HostManners>(HostManners{.obeyRobots = true});
  }

  size_t Asked(const LoopbackServer& on, const std::string& target) const {
    size_t asked = 0;
    // Each match adds 1. The whole target is compared, query included, so "/c.gif" does not count
    // "/c.gif?large".
    for (const auto& request : on.Requests()) asked += request.target == target;
    return asked;
  }

  // Members go in reverse order: first the getter, then the pool it works on, and the server last,
  // so it is still there while the other two are taken down.
  LoopbackServer server;
  TransferPool pool;
  TMFHttpGet get{pool};
};

TEST_F(HostMannersTest, RobotsTxtIsAskedOnceAndWhatItDisallowsIsNeverRequested) {
  // A group that names the program replaces the one for *, which is why it repeats the /private
  // rules. Only the named group has the .gif rule, so /c.gif being kept out shows that this group
  // was used; its $ ties the rule to the end, which lets /c.gif?large through.
  server.Add("/robots.txt",
             Route::Page("User-agent: *\nDisallow: /private\nAllow: /private/open\n"
                         "\nUser-agent: Trawlix\nDisallow: /private\nAllow: /private/open\n"
                         "Disallow: /*.gif$\n",
                         "text/plain"));
  for (const char* path : {"/a.html", "/b.html", "/private/x.html", "/private/open/y.html",
                           "/c.gif", "/c.gif?large"}) {
    server.Add(path, Route::Page("x"));
  }
  const std::vector<std::string> urls = {
      server.Url("/a.html"),         server.Url("/b.html"),
      server.Url("/private/x.html"), server.Url("/private/open/y.html"),
      server.Url("/c.gif"),          server.Url("/c.gif?large")};
  // All six start together, so the fetches that find robots.txt still on its way have to share
  // that one request.
  auto results = FetchAll(urls, ObeyingRobots());
  EXPECT_EQ(Asked(server, "/robots.txt"), 1U);
  const std::map<std::string, bool> allowed = {
      {"/a.html", true},          {"/b.html", true},
      {"/private/x.html", false}, {"/private/open/y.html", true},  // the longer Allow wins
      {"/c.gif", false},          {"/c.gif?large", true}};
  // "/private/open" matches with 13 characters against 8 for "/private", so the Allow decides for
  // y.html.
  for (const auto& [path, expected] : allowed) {
    SCOPED_TRACE(path);
    const PageResult& result = results[server.Url(path)];
    EXPECT_EQ(result.received, expected) << result.failureText;
    // The server's own record is checked as well: a page kept out must never have been asked for,
    // not merely reported as refused.
    EXPECT_EQ(Asked(server, path), expected ? 1U : 0U);
    if (!expected) {
      EXPECT_EQ(result.failure, TransferFailure::KeptOut);
      EXPECT_EQ(result.failureText, "kept out by robots.txt");
    }
  }
  // Kept for the process: a later fetch asks no more.
  results = FetchAll({server.Url("/private/x.html"), server.Url("/a.html")}, ObeyingRobots());
  EXPECT_EQ(Asked(server, "/robots.txt"), 1U);
  EXPECT_EQ(results[server.Url("/private/x.html")].failure, TransferFailure::KeptOut);
  // A job that does not obey it fetches what it disallows.
  EXPECT_TRUE(
      FetchAll({server.Url("/private/x.html")}, nullptr)[server.Url("/private/x.html")].received);
}

TEST_F(HostMannersTest, WhatTheRobotsTxtAnswerMeans) {
  const struct {
    const char* name;
    Route robots;
    bool pageFetched;
    TransferFailure failure;
    const char* failureText;  // a piece of it
  } cases[] = {
      {"404: no rules", Answer(404, "Not Found"), true, TransferFailure::None, ""},
      {"403: no rules", Answer(403, "Forbidden"), true, TransferFailure::None, ""},
      {"503: the host is off limits", Answer(503, "Busy"), false, TransferFailure::KeptOut,
       "/robots.txt answered status 503"},
      {"500: the host is off limits", Answer(500, "Oops"), false, TransferFailure::KeptOut,
       "/robots.txt answered status 500"},
      {"a redirect to a file", Route::Redirect("/real-robots.txt"), false, TransferFailure::KeptOut,
       "kept out by robots.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer host;  // a new origin each time: the answer is kept for the process
    host.Add("/robots.txt", c.robots);
    // Only the redirect leads here. Its Disallow is what keeps /page out in that row, which shows
    // that the rules were read from where the redirect points.
    host.Add("/real-robots.txt", Route::Page("User-agent: *\nDisallow: /page", "text/plain"));
    host.Add("/page", Route::Page("x"));
    const std::string url = host.Url("/page");
    const PageResult result = FetchAll({url}, ObeyingRobots())[url];
    EXPECT_EQ(result.received, c.pageFetched) << result.failureText;
    EXPECT_EQ(Asked(host, "/page"), c.pageFetched ? 1U : 0U);
    EXPECT_EQ(result.failure, c.failure);
    // The rows that fetch the page have an empty text, which find meets at 0, so this check says
    // something only for the refusals.
    EXPECT_NE(result.failureText.find(c.failureText), std::string::npos) << result.failureText;
  }
}

TEST_F(HostMannersTest, AHostThatCannotBeReachedFailsAsItDoesWithoutRobotsTxt) {
  // Listening for a moment gets a port that was free; once the socket is closed, a connection to
  // it is refused.
  uint16_t port = 0;
  ::close(testing::ListenOnLoopback(port));  // a port nobody listens on
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/page";
  const PageResult result = FetchAll({url}, ObeyingRobots())[url];
  EXPECT_FALSE(result.received);
  // The failure is the connection's, not KeptOut: a robots.txt that could not be asked for must
  // not hide that the host is down.
  EXPECT_EQ(result.failure, TransferFailure::Connect) << result.failureText;
}

TEST_F(HostMannersTest, ACrawlDelayPastItsCapIsToldWithTheFirstPage) {
  // The page itself is disallowed, so the test need not wait out a delay, and the note has to come
  // with a refused result too.
  server.Add("/robots.txt",
             Route::Page("User-agent: *\nCrawl-delay: 120\nDisallow: /page\n", "text/plain"));
  const std::string url = server.Url("/page");
  const PageResult result = FetchAll({url}, ObeyingRobots())[url];
  EXPECT_EQ(result.failure, TransferFailure::KeptOut);
  EXPECT_EQ(result.hostNote, "robots.txt of http://127.0.0.1:" + std::to_string(server.Port()) +
                                 " asks for a Crawl-delay of 120 s; 60 s are kept");
}

TEST_F(HostMannersTest, TheUsersHeadersGoToTheirHostsAloneRedirectsIncluded) {
  LoopbackServer other("127.0.0.2");
  auto manners = std::make_shared<HostManners>();
  manners->headers = {{.host = "127.0.0.1", .withSubdomains = true, .line = "X-Token: abc"},
                      {.host = "127.0.0.1", .line = "Accept: image/webp"},
                      {.host = "127.0.0.2", .line = "X-Other: 2"}};
  // A login, too, keeps to its host when redirects are followed hop by hop.
  manners->login =
      HostLogin{.host = "127.0.0.1", .user = "fan", .password = "pa55", .port = server.Port()};
  // The redirects cross: /away leads from the first host to the second, /back the other way.
  // Headers and login must be dropped in one direction and taken up in the other.
  server.Add("/away", Route::Redirect(other.Url("/landed")));
  Route here = Route::Page("x");
  // Basic credentials are user:password in base64, here those of the login above.
  here.needsAuthorization = "Basic ZmFuOnBhNTU=";
  server.Add("/here", here);
  other.Add("/landed", Route::Page("landed"));
  other.Add("/back", Route::Redirect(server.Url("/here"), 307));
  const auto results = FetchAll({server.Url("/away"), other.Url("/back")}, std::move(manners));
  const PageResult& away = results.at(server.Url("/away"));
  ASSERT_TRUE(away.received) << away.failureText;
  EXPECT_EQ(away.body, "landed");
  EXPECT_EQ(away.finalUrl, other.Url("/landed"));
  EXPECT_EQ(results.at(other.Url("/back")).statusCode, 200);

  for (const auto& request : server.Requests()) {
    SCOPED_TRACE(request.requestLine);
    EXPECT_EQ(request.Header("X-Token"), "abc");
    EXPECT_EQ(request.Header("Accept"), "image/webp");  // the user's replaces ours
    EXPECT_FALSE(request.Header("X-Other"));
  }
  for (const auto& request : other.Requests()) {
    SCOPED_TRACE(request.requestLine);
    EXPECT_FALSE(request.Header("X-Token"));
    // The user's Accept is bound to the first host, so this one sees the default.
    EXPECT_EQ(request.Header("Accept"), "*/*");
    EXPECT_EQ(request.Header("X-Other"), "2");
    EXPECT_FALSE(request.Header("Authorization"));
  }
  EXPECT_EQ(server.Requests().size(), 3U);  // /here asked twice: the challenge, the answer
  EXPECT_EQ(other.Requests().size(), 2U);
}

// A cookie a site sets goes with the job's next request to it, and with no other job's.
TEST_F(HostMannersTest, EachJobHasACookieEngineOfItsOwn) {
  Route login = Route::Page("welcome");
  login.headers.emplace_back("Set-Cookie", "session=opened; Path=/");
  server.Add("/login", login);
  Route members = Route::Page("members only");
  members.needsCookie = "session=opened";
  server.Add("/members", members);
  Route given = Route::Page("given");
  given.needsCookie = "pass=from-file";
  server.Add("/given", given);

  auto job = std::make_shared<HostManners>();
  job->cookies = std::make_shared<CookieJar>();
  // The fields are domain, domain flag, path, secure flag, expiry, name and value; FALSE keeps the
  // cookie to this one host, and 0 makes it last for the session.
  job->cookies->Add({"127.0.0.1\tFALSE\t/\tFALSE\t0\tpass\tfrom-file"});
  auto other = std::make_shared<HostManners>();
  other->cookies = std::make_shared<CookieJar>();

  // Fetched in a call of its own, since the cookie must be in the jar before /members is asked
  // for.
  EXPECT_TRUE(FetchAll({server.Url("/login")}, job)[server.Url("/login")].received);
  const auto results = FetchAll({server.Url("/members"), server.Url("/given")}, job);
  EXPECT_EQ(results.at(server.Url("/members")).statusCode, 200);
  EXPECT_EQ(results.at(server.Url("/given")).statusCode, 200);
  EXPECT_EQ(FetchAll({server.Url("/members")}, other)[server.Url("/members")].statusCode, 403);
  EXPECT_EQ(FetchAll({server.Url("/members")}, nullptr)[server.Url("/members")].statusCode, 403);

  const std::vector<std::string> held = job->cookies->Lines();
  // One set by /login and one given by hand.
  ASSERT_EQ(held.size(), 2U);
  EXPECT_TRUE(other->cookies->Lines().empty());
}

TEST_F(HostMannersTest, RedirectsFollowedHopByHopStillEnd) {
  auto manners = std::make_shared<HostManners>();
  manners->headers = {{.host = "127.0.0.1", .line = "X-Token: abc"}};
  server.Add("/loop", Route::Redirect("/loop"));
  server.Add("/elsewhere", Route::Redirect("ftp://127.0.0.1/file"));
  const auto results = FetchAll({server.Url("/loop"), server.Url("/elsewhere")}, manners);
  const PageResult& loop = results.at(server.Url("/loop"));
  EXPECT_EQ(loop.failure, TransferFailure::TooManyRedirects) << loop.failureText;
  // 21 is the first request and twenty redirects after it.
  EXPECT_LE(Asked(server, "/loop"), 21U);
  // A redirect to another scheme is not followed: the 302 is the answer.
  EXPECT_EQ(results.at(server.Url("/elsewhere")).statusCode, 302);
  EXPECT_EQ(Asked(server, "/elsewhere"), 1U);
}

// The speed cap holds back what a transfer receives: 8 MB read at 1 KB a second cannot
// arrive within a 3 s limit, which they do at once without the cap. (How close the rate
// keeps to the cap is measured by bench/limit_rate_bench.)
TEST_F(HostMannersTest, TheSpeedCapHoldsBackWhatIsReceived) {
  // 8 << 20 is 8,388,608 bytes, which at 1024 a second would take 8192 s, far beyond the limit of
  // 3.
  server.Add("/big", Route::Page(std::string(size_t{8} << 20, 'x')));
  // A cap of 0 is no cap.
  const struct {
    int64_t cap;
    TransferFailure failure;
  } cases[] = {{1024, TransferFailure::TimedOut}, {0, TransferFailure::None}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cap);
    HttpRequest request;
    request.url = server.Url("/big");
    request.totalSeconds = 3;
    request.manners = std::make_shared<HostManners>(HostManners{.maxBytesPerSecond = c.cap});
    auto transfer = std::make_shared<HttpTransfer>(std::move(request));
    // Empty until onDone has run, so a transfer that ended without calling it fails the check as
    // well.
    std::optional<TransferFailure> ended;
    transfer->onDone = [&ended](const HttpOutcome& outcome) { ended = outcome.failure; };
    pool.Start(transfer);
    // onDone writes to the local `ended`, so the loop must not go on before the transfer is over.
    transfer->WaitDone();
    EXPECT_EQ(ended, c.failure);
  }
}

}  // namespace
}  // namespace trawlix
