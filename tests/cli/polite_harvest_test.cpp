// trawlix-harvest as a polite crawler, judged by what real servers on two loopback addresses
// were asked: robots.txt, the pace per host, and the agent and headers the user chose.
#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "cli/harvest_cli_fixture.h"
#include "support/loopback_server.h"

namespace trawlix {
namespace {

using std::chrono::milliseconds;
using testing::LoopbackServer;
using testing::RecordedRequest;
using testing::Route;

class PoliteHarvestTest : public HarvestCliTest {
 protected:
  QStringList Args(const std::string& startUrl, QStringList extra = {}) const {
    extra << "--save-path" << QString::fromStdString(dir.File("saved")) << "--results"
          << QString::fromStdString(dir.File("results.txt")) << "--timeout"
          << "30" << QString::fromStdString(startUrl);
    return extra;
  }

  static std::set<std::string> Targets(const LoopbackServer& server) {
    std::set<std::string> targets;
    for (const auto& request : server.Requests()) targets.insert(request.target);
    return targets;
  }

  static size_t Asked(const LoopbackServer& server, const std::string& target) {
    const auto requests = server.Requests();
    return static_cast<size_t>(
        std::count_if(requests.begin(), requests.end(),
                      [&](const RecordedRequest& request) { return request.target == target; }));
  }
};

TEST_F(PoliteHarvestTest, WhatRobotsTxtDisallowsIsNeitherFetchedNorSavedAndIsCounted) {
  LoopbackServer server;
  server.Add("/robots.txt", Route::Page("User-agent: *\nDisallow: /private\nDisallow: /*.gif$\n"
                                        "Allow: /private/open\n",
                                        "text/plain"));
  server.Add("/", Route::Page("<a href=\"/private/page.html\">a</a>"
                              "<a href=\"/private/open/page.html\">b</a>"
                              "<img src=\"/a.png\"><img src=\"/b.gif\"> x"));
  server.Add("/private/page.html", Route::Page("<img src=\"/c.png\"> x"));
  server.Add("/private/open/page.html", Route::Page("<img src=\"/d.png\"> x"));
  for (const char* image : {"/a.png", "/c.png", "/d.png"}) {
    server.Add(image, Route::Image(300, "image/png"));
  }
  server.Add("/b.gif", Route::Image(300, "image/gif"));

  const RunResult run = Run(Args(server.Url("/")));
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(Saved(dir.File("saved/127.0.0.1")), (std::set<std::string>{"a.png", "d.png"}));
  EXPECT_EQ(Targets(server), (std::set<std::string>{"/robots.txt", "/", "/private/open/page.html",
                                                    "/a.png", "/d.png"}));
  EXPECT_EQ(Asked(server, "/robots.txt"), 1U);
  EXPECT_NE(run.errors.find(", 2 kept out by robots.txt, "), std::string::npos) << run.errors;
  const std::set<std::string> lines = ResultLines();
  EXPECT_TRUE(lines.contains("\"robots\";\"" + server.Url("/private/page.html") + "\""));
  EXPECT_TRUE(lines.contains("\"robots\";\"" + server.Url("/b.gif") + "\""));

  // --no-robots asks for no robots.txt and takes everything.
  LoopbackServer same;
  same.Add("/robots.txt", Route::Page("User-agent: *\nDisallow: /\n", "text/plain"));
  same.Add("/", Route::Page("<img src=\"/a.png\"> x"));
  same.Add("/a.png", Route::Image(300, "image/png"));
  const RunResult free = Run(Args(same.Url("/"), {"--no-robots"}));
  EXPECT_EQ(free.exitCode, 0) << free.errors;
  EXPECT_EQ(Asked(same, "/robots.txt"), 0U);
  EXPECT_EQ(Asked(same, "/a.png"), 1U);
  EXPECT_EQ(free.errors.find("kept out"), std::string::npos) << free.errors;
}

// Rules and URLs percent-encoded alike (a rule in UTF-8 text against the URL's encoded path,
// an encoded rule against a plain one), and the groups of the agent the user set.
TEST_F(PoliteHarvestTest, RobotsTxtMatchesEncodedPathsAndTheUsersAgent) {
  const struct {
    const char* robots;
    std::vector<QString> options;
    std::set<std::string> images;  // the page's
    std::set<std::string> fetched;
  } cases[] = {
      {"User-agent: *\nDisallow: /\xE3\x83\x84/\nDisallow: /%62ad/\nDisallow: /a%2Ab.png\n",
       {},
       {"/\xE3\x83\x84/a.png", "/bad/b.png", "/a*b.png", "/aXb.png", "/good.png"},
       {"/aXb.png", "/good.png"}},
      {"User-agent: *\nDisallow: /x/\n\nUser-agent: BadBot\nDisallow: /bots-out/\n",
       {"--user-agent", "BadBot/1.0 (+http://bad.test/)"},
       {"/bots-out/c.png", "/x/d.png"},
       {"/x/d.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.robots);
    LoopbackServer server;
    server.Add("/robots.txt", Route::Page(c.robots, "text/plain"));
    std::string page;
    for (const std::string& image : c.images) page += "<img src=\"" + image + "\">";
    server.Add("/", Route::Page(page + " x"));
    server.Add("/%E3%83%84/a.png", Route::Image(300, "image/png"));
    for (const char* image :
         {"/bad/b.png", "/a*b.png", "/aXb.png", "/good.png", "/bots-out/c.png", "/x/d.png"}) {
      server.Add(image, Route::Image(300, "image/png"));
    }
    QStringList options;
    for (const QString& option : c.options) options << option;
    const RunResult run = Run(Args(server.Url("/"), options));
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    std::set<std::string> fetched = Targets(server);
    fetched.erase("/robots.txt");
    fetched.erase("/");
    EXPECT_EQ(fetched, c.fetched) << run.errors;
  }
}

TEST_F(PoliteHarvestTest, ARobotsTxtServerErrorClosesTheHost) {
  LoopbackServer server;
  Route busy;
  busy.status = 503;
  busy.reason = "Service Unavailable";
  server.Add("/robots.txt", busy);
  server.Add("/", Route::Page("<img src=\"/a.png\"> x"));
  const RunResult run = Run(Args(server.Url("/")));
  EXPECT_EQ(run.exitCode, 3) << run.errors;
  EXPECT_EQ(Targets(server), std::set<std::string>{"/robots.txt"});
  EXPECT_NE(run.errors.find("kept out by robots.txt: " + server.Url("/robots.txt") +
                            " answered status 503"),
            std::string::npos)
      << run.errors;
}

TEST_F(PoliteHarvestTest, AWaitHoldsPerHostWhileTheOtherHostGoesOn) {
  LoopbackServer first;
  LoopbackServer second("127.0.0.2");
  std::string page;
  for (const LoopbackServer* server : {&first, &second}) {
    for (const char* image : {"/1.png", "/2.png"}) {
      page += "<img src=\"" + server->Url(image) + "\">";
    }
  }
  first.Add("/", Route::Page(page + " x"));
  for (LoopbackServer* server : {&first, &second}) {
    server->Add("/1.png", Route::Image(300, "image/png"));
    server->Add("/2.png", Route::Image(400, "image/png"));
  }
  const RunResult run = Run(Args(first.Url("/"), {"--wait", "1"}));
  EXPECT_EQ(run.exitCode, 0) << run.errors;

  // By each server's own timestamps: a second at least from an answer sent to the next
  // request received, robots.txt included.
  const auto paced = [](std::vector<RecordedRequest> requests) {
    std::sort(requests.begin(), requests.end(),
              [](const RecordedRequest& a, const RecordedRequest& b) { return a.at < b.at; });
    for (size_t i = 1; i < requests.size(); ++i) {
      SCOPED_TRACE(requests[i].requestLine);
      EXPECT_TRUE(requests[i - 1].answeredAt);
      EXPECT_GE(requests[i].at - requests[i - 1].answeredAt.value_or(requests[i].at),
                milliseconds(1000));
    }
    return requests;
  };
  const std::vector<RecordedRequest> firsts = paced(first.Requests());
  const std::vector<RecordedRequest> seconds = paced(second.Requests());
  ASSERT_EQ(firsts.size(), 4U);  // robots.txt, the page, two images
  ASSERT_EQ(seconds.size(), 3U);
  // The other host did not wait for this one: one of its requests came between two of
  // this host's.
  bool between = false;
  for (size_t i = 1; i < firsts.size(); ++i) {
    for (const RecordedRequest& other : seconds) {
      between = between || (other.at > firsts[i - 1].at && other.at < firsts[i].at);
    }
  }
  EXPECT_TRUE(between);
}

TEST_F(PoliteHarvestTest, TheAgentAndTheHeadersGoWhereTheUserSaid) {
  LoopbackServer site;
  LoopbackServer other("127.0.0.2");
  site.Add("/", Route::Page("<img src=\"/a.png\"><img src=\"" + other.Url("/b.png") + "\"> x"));
  site.Add("/a.png", Route::Image(300, "image/png"));
  other.Add("/b.png", Route::Image(300, "image/png"));
  const RunResult run = Run(
      Args(site.Url("/"), {"--user-agent", "PoliteBot/2.0 (+https://example.test/bot)", "--header",
                           "X-Gallery: members", "--header", "Authorization: Bearer sekrit-token",
                           "--header-for", "127.0.0.2", "X-Other: 2"}));
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(Saved(dir.File("saved/127.0.0.1")), (std::set<std::string>{"a.png", "b.png"}));
  for (const auto& request : site.Requests()) {
    SCOPED_TRACE(request.requestLine);
    EXPECT_EQ(request.Header("User-Agent"), "PoliteBot/2.0 (+https://example.test/bot)");
    EXPECT_EQ(request.Header("X-Gallery"), "members");
    EXPECT_EQ(request.Header("Authorization"), "Bearer sekrit-token");
    EXPECT_FALSE(request.Header("X-Other"));
  }
  ASSERT_FALSE(other.Requests().empty());
  for (const auto& request : other.Requests()) {
    SCOPED_TRACE(request.requestLine);
    EXPECT_EQ(request.Header("User-Agent"), "PoliteBot/2.0 (+https://example.test/bot)");
    EXPECT_FALSE(request.Header("X-Gallery"));
    EXPECT_FALSE(request.Header("Authorization"));
    EXPECT_EQ(request.Header("X-Other"), "2");
  }
  EXPECT_EQ(run.errors.find("sekrit"), std::string::npos) << run.errors;
}

TEST_F(PoliteHarvestTest, AHeaderThatIsNoHeaderIsRefusedWithoutItsSecret) {
  const struct {
    QStringList args;
    const char* message;
  } cases[] = {
      {{"--header", "Cookie session=sekrit"},
       "A header should be given as Name: value, not Cookie: (hidden)"},
      {{"--header", "Bad Name: x"}, "A header should be given as Name: value, not Bad Name: x"},
      {{"--header-for", "127.0.0.2"}, "--header-for needs a host and a header"},
      {{"--limit-rate", "fast"}, "bytes a second"},
      {{"--wait", "-1"}, "The wait should be >=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const QStringList args = QStringList{"http://127.0.0.1:9/"} + c.args;
    const RunResult run = Run(args);
    EXPECT_EQ(run.exitCode, 2) << run.errors;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("sekrit"), std::string::npos) << run.errors;
  }
}

}  // namespace
}  // namespace trawlix
