// trawlix-harvest with the user name and password of its start URL: answered to the server
// that asks, taken to no other host, and written nowhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <set>
#include <string>

#include "cli/harvest_cli_fixture.h"
#include "support/event_loop.h"
#include "support/loopback_server.h"

namespace trawlix {
namespace {

using testing::LoopbackServer;
using testing::Route;

TEST_F(HarvestCliTest, ALoginGoesToTheServerThatAsksAndNowhereElse) {
  LoopbackServer site;
  LoopbackServer other("127.0.0.2");
  // "fan:pa55-sekrit" in Base64.
  const std::string credentials = "Basic ZmFuOnBhNTUtc2Vrcml0";
  Route page = Route::Page("<img src=\"/a.png\"><img src=\"" + other.Url("/b.png") +
                           "\"><a href=\"/away\">away</a> x");
  page.needsAuthorization = credentials;
  site.Add("/", page);
  Route image = Route::Image(300, "image/png");
  image.needsAuthorization = credentials;
  site.Add("/a.png", image);
  site.Add("/away", Route::Redirect(other.Url("/landed.html")));
  other.Add("/landed.html", Route::Page("<img src=\"/c.png\"> x"));
  other.Add("/b.png", Route::Image(400, "image/png"));
  other.Add("/c.png", Route::Image(500, "image/png"));

  const std::string start = "http://fan:pa55-sekrit@127.0.0.1:" + std::to_string(site.Port()) + "/";
  const RunResult run =
      Run({"--save-path", QString::fromStdString(dir.File("saved")), "--results",
           QString::fromStdString(dir.File("results.txt")), QString::fromStdString(start)});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(Saved(dir.File("saved/127.0.0.1")), (std::set<std::string>{"a.png", "b.png", "c.png"}));

  // Asked for, then given: never sent before the server asked.
  std::vector<testing::RecordedRequest> pageAsked;
  for (const auto& request : site.Requests()) {
    if (request.target == "/") pageAsked.push_back(request);
  }
  ASSERT_EQ(pageAsked.size(), 2U);
  EXPECT_FALSE(pageAsked[0].Header("Authorization"));
  EXPECT_EQ(pageAsked[1].Header("Authorization"), credentials);
  for (const auto& request : other.Requests()) {
    SCOPED_TRACE(request.requestLine);
    EXPECT_FALSE(request.Header("Authorization"));
  }
  // The URLs the job writes keep the user name alone.
  const std::string written =
      run.errors + testing::ReadFile(dir.File("results.txt")) +
      testing::ReadFile(dir.File("saved/127.0.0.1/") + std::string(TImageRecord::kFileName));
  EXPECT_EQ(written.find("pa55-sekrit"), std::string::npos) << written;
  EXPECT_NE(written.find("http://fan@127.0.0.1:" + std::to_string(site.Port()) + "/a.png"),
            std::string::npos)
      << written;
}

// Every other origin that asks for a login, the same host on another port included, and
// whether libcurl follows the redirect or Trawlix does (the job sends headers of its own):
// the password goes to the start URL's scheme, host and port alone, and no Referer carries
// the user name.
TEST_F(HarvestCliTest, ALoginGoesToItsOwnOriginAloneWhoeverAsks) {
  // "fan:pa55-sekrit" in Base64.
  const std::string credentials = "Basic ZmFuOnBhNTUtc2Vrcml0";
  const struct {
    const char* way;
    QStringList extra;
  } cases[] = {{"libcurl's redirects", {}}, {"Trawlix's own redirects", {"--header", "X-T: 1"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    LoopbackServer site;
    LoopbackServer samePlace;  // the same host, another port
    LoopbackServer other("127.0.0.2");
    Route page = Route::Page("<img src=\"/a.png\"><img src=\"" + samePlace.Url("/q.png") +
                             "\"><img src=\"/hop.png\"><a href=\"/away.html\">away</a> x");
    page.needsAuthorization = credentials;
    site.Add("/", page);
    Route image = Route::Image(300, "image/png");
    image.needsAuthorization = credentials;
    site.Add("/a.png", image);
    site.Add("/hop.png", Route::Redirect(other.Url("/landed.png")));
    site.Add("/away.html", Route::Redirect(samePlace.Url("/page.html")));
    for (LoopbackServer* asking : {&samePlace, &other}) {
      for (const char* target : {"/q.png", "/landed.png", "/page.html"}) {
        Route asks = Route::Image(300, "image/png");
        asks.needsAuthorization = credentials;
        asking->Add(target, asks);
      }
    }
    const std::string start =
        "http://fan:pa55-sekrit@127.0.0.1:" + std::to_string(site.Port()) + "/";
    QStringList args = c.extra;
    args << "--save-path" << QString::fromStdString(dir.File("saved"))
         << QString::fromStdString(start);
    const RunResult run = Run(args);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(std::filesystem::exists(dir.File("saved/127.0.0.1/a.png")));
    size_t asked = 0;
    for (const LoopbackServer* elsewhere : {&samePlace, &other}) {
      for (const auto& request : elsewhere->Requests()) {
        SCOPED_TRACE(request.requestLine);
        ++asked;
        EXPECT_FALSE(request.Header("Authorization"));
      }
    }
    EXPECT_GE(asked, 3U);  // each was asked, and answered 401
    for (const LoopbackServer* server : {&site, &samePlace, &other}) {
      for (const auto& request : server->Requests()) {
        EXPECT_EQ(request.Header("Referer").value_or("").find("fan@"), std::string::npos)
            << request.requestLine;
      }
    }
    std::filesystem::remove_all(dir.File("saved"));
  }
}

// --user with its password from a file: the same login as the URL's, and no password on the
// command line; a missing file or a password on the line is refused before anything runs.
TEST_F(HarvestCliTest, AUserAndAPasswordFileLogIn) {
  LoopbackServer site;
  Route page = Route::Page("<img src=\"/a.png\"> x");
  page.needsAuthorization = "Basic ZmFuOnBhNTUtc2Vrcml0";
  site.Add("/", page);
  site.Add("/a.png", Route::Image(300, "image/png"));
  testing::WriteFile(dir.File("password"), "pa55-sekrit\n");
  const RunResult run =
      Run({"--user", "fan", "--password-file", QString::fromStdString(dir.File("password")),
           "--save-path", QString::fromStdString(dir.File("saved")),
           QString::fromStdString(site.Url("/"))});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_TRUE(std::filesystem::exists(dir.File("saved/127.0.0.1/a.png"))) << run.errors;
  EXPECT_EQ(run.errors.find("sekrit"), std::string::npos) << run.errors;

  const struct {
    QStringList args;
    const char* message;
  } refused[] = {
      {{"--user", "fan", "--password-file", QString::fromStdString(dir.File("none"))},
       "the password file cannot be read: "},
      {{"--user", "fan:pa55"}, "--user takes a user name alone"},
      {{"--user", "fan"}, "--user needs --password-file FILE or --ask-password"},
      {{"--ask-password"}, "--password-file and --ask-password need --user"},
  };
  const size_t before = site.Requests().size();
  for (const auto& c : refused) {
    QStringList args = c.args;
    args << QString::fromStdString(site.Url("/"));
    const RunResult wrong = Run(args);
    EXPECT_EQ(wrong.exitCode, 2) << wrong.errors;
    EXPECT_NE(wrong.errors.find(c.message), std::string::npos) << wrong.errors;
  }
  EXPECT_EQ(site.Requests().size(), before);
}

// --ask-password asks on the terminal and does not echo what is typed there.
TEST_F(HarvestCliTest, AskPasswordReadsTheTerminalWithoutEcho) {
  LoopbackServer site;
  Route page = Route::Page("<img src=\"/a.png\"> x");
  page.needsAuthorization = "Basic ZmFuOnBhNTUtc2Vrcml0";
  site.Add("/", page);
  site.Add("/a.png", Route::Image(300, "image/png"));
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  QProcess harvester;
  UseOwnSettings(harvester);
  // The harvester's own session, with the terminal as its controlling one.
  harvester.setChildProcessModifier([slave] {
    ::setsid();
    const int fd = ::open(slave.c_str(), O_RDWR);
    if (fd >= 0) ::ioctl(fd, TIOCSCTTY, 0);
  });
  harvester.start(TRAWLIX_HARVEST_PATH, {"--user", "fan", "--ask-password", "--save-path",
                                         QString::fromStdString(dir.File("saved")),
                                         QString::fromStdString(site.Url("/"))});
  ASSERT_TRUE(harvester.waitForStarted());
  std::string shown;
  const auto readTerminal = [&] {
    char chunk[256];
    pollfd ready{master, POLLIN, 0};
    while (::poll(&ready, 1, 0) > 0) {
      const ssize_t got = ::read(master, chunk, sizeof chunk);
      if (got <= 0) break;
      shown.append(chunk, static_cast<size_t>(got));
    }
  };
  ASSERT_TRUE(testing::WaitUntil(
      [&] {
        readTerminal();
        return shown.find("Password for fan: ") != std::string::npos;
      },
      30000))
      << shown;
  const std::string typed = "pa55-sekrit\n";
  ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  ASSERT_TRUE(harvester.waitForFinished(60000));
  readTerminal();
  ::close(master);
  EXPECT_EQ(harvester.exitCode(), 0) << harvester.readAllStandardError().toStdString();
  EXPECT_TRUE(std::filesystem::exists(dir.File("saved/127.0.0.1/a.png")));
  EXPECT_EQ(shown.find("sekrit"), std::string::npos) << shown;
}

// --netrc says when it has nothing to give: no file, or no entry for the host.
TEST_F(HarvestCliTest, NetrcSaysWhenItGivesNoLogin) {
  LoopbackServer site;
  site.Add("/", Route::Page("no images"));
  const QStringList args = {"--netrc", "--save-path", QString::fromStdString(dir.File("saved")),
                            QString::fromStdString(site.Url("/"))};
  RunResult run = Run(args);
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_NE(run.errors.find("There is no " + dir.File(".netrc") + ": no login is taken from it"),
            std::string::npos)
      << run.errors;
  testing::WriteFile(dir.File(".netrc"), "machine other.test login a password b\n");
  run = Run(args);
  EXPECT_NE(run.errors.find(dir.File(".netrc") + " names no login for 127.0.0.1"),
            std::string::npos)
      << run.errors;
  testing::WriteFile(dir.File(".netrc"), "machine 127.0.0.1 login a password b\n");
  run = Run(args);
  EXPECT_EQ(run.errors.find(".netrc"), std::string::npos) << run.errors;
}

}  // namespace
}  // namespace trawlix
