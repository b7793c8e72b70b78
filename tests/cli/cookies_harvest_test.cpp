// trawlix-harvest with cookies: those a site sets, those of a cookies.txt, and the jar it
// saves; no cookie value in any message or file of the job but that jar.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStringList>
#include <set>
#include <string>

#include "cli/harvest_cli_fixture.h"
#include "support/loopback_server.h"

namespace trawlix {
namespace {

using testing::LoopbackServer;
using testing::Route;

// Two ways in, each closed without its cookie: "/" sets the session cookie that /members.html and
// /m.png ask for, while /given.html asks for one that no page here sets, so it has to come from a
// file. Both values contain "sekrit", so a single search finds a leak of either.
class CookiesHarvestTest : public HarvestCliTest {
 protected:
  CookiesHarvestTest() {
    Route login = Route::Page("<a href=\"/members.html\">members</a> x");
    login.headers.emplace_back("Set-Cookie", "session=opened-sekrit; Path=/");
    server.Add("/", login);
    Route members = Route::Page("<img src=\"/m.png\"> x");
    members.needsCookie = "session=opened-sekrit";
    server.Add("/members.html", members);
    Route image = Route::Image(300, "image/png");
    image.needsCookie = "session=opened-sekrit";
    server.Add("/m.png", image);
    Route given = Route::Page("<img src=\"/g.png\"> x");
    given.needsCookie = "pass=from-file-sekrit";
    server.Add("/given.html", given);
    // This image asks for no cookie; what guards it is the page that links to it.
    server.Add("/g.png", Route::Image(300, "image/png"));
  }

  // The list is taken by value, so appending leaves the caller's own alone. The test's options
  // come first and the start URL last.
  QStringList Args(const std::string& path, QStringList extra = {}) const {
    extra << "--save-path" << QString::fromStdString(dir.File("saved")) << "--results"
          << QString::fromStdString(dir.File("results.txt"))
          << QString::fromStdString(server.Url(path));
    return extra;
  }

  // What the job wrote besides the cookie jar: its messages, results file and record.
  std::string Written(const RunResult& run) const {
    // The texts are joined so that one search covers them all. The record lies in the folder named
    // after the host, below the save path.
    return run.errors + testing::ReadFile(dir.File("results.txt")) +
           testing::ReadFile(dir.File("saved/127.0.0.1/") + std::string(TImageRecord::kFileName));
  }

  // gtest builds a new fixture for each test, so the log of requests starts empty.
  LoopbackServer server;
};

TEST_F(CookiesHarvestTest, ACookieThePageBeforeSetGoesWithTheNextRequestsAndIsSaved) {
  const std::string jar = dir.File("jar.txt");
  const RunResult run = Run(Args("/", {"--save-cookies", QString::fromStdString(jar)}));
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  // m.png can be saved only if the cookie set by "/" went with two later requests, the one for the
  // members page and the one for the image itself.
  EXPECT_EQ(Saved(dir.File("saved/127.0.0.1")), std::set<std::string>{"m.png"});
  struct stat status {};
  ASSERT_EQ(::stat(jar.c_str(), &status), 0);
  // The mask drops the file type bits and leaves the permissions: 0600 lets the owner read and
  // write, and nobody else.
  EXPECT_EQ(status.st_mode & 0777, 0600U);
  // The jar must hold the value, tab-separated after its name; the next check wants it nowhere
  // else.
  EXPECT_NE(testing::ReadFile(jar).find("\tsession\topened-sekrit"), std::string::npos);
  EXPECT_EQ(Written(run).find("sekrit"), std::string::npos) << Written(run);
}

TEST_F(CookiesHarvestTest, TheCookiesOfACookiesTxtGoWithTheRequests) {
  // Seven fields parted by tabs, the last two being the cookie's name and value. The literal is
  // broken after a tab, and the compiler joins the halves into one line.
  testing::WriteFile(dir.File("cookies.txt"),
                     "# Netscape HTTP Cookie File\n127.0.0.1\tFALSE\t/\tFALSE\t0\tpass\t"
                     "from-file-sekrit\n");
  const RunResult run =
      Run(Args("/given.html", {"--cookies", QString::fromStdString(dir.File("cookies.txt"))}));
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(Saved(dir.File("saved/127.0.0.1")), std::set<std::string>{"g.png"});
  EXPECT_EQ(Written(run).find("sekrit"), std::string::npos) << Written(run);
}

TEST_F(CookiesHarvestTest, AFileThatIsNoCookiesTxtAndAJarOverALinkAreRefusedBeforeTheJob) {
  testing::WriteFile(dir.File("bad.txt"), "# x\n127.0.0.1 FALSE / FALSE 0 pass from-file-sekrit\n");
  testing::WriteFile(dir.File("theirs.txt"), "theirs");
  ASSERT_EQ(::symlink(dir.File("theirs.txt").c_str(), dir.File("link.txt").c_str()), 0);
  const struct {
    QStringList args;
    std::string message;
  } cases[] = {
      {{"--cookies", QString::fromStdString(dir.File("bad.txt"))},
       dir.File("bad.txt") + " line 2: not a cookies.txt line"},
      {{"--save-cookies", QString::fromStdString(dir.File("link.txt"))},
       "The cookies are not saved through a symbolic link: " + dir.File("link.txt")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult run = Run(Args("/", c.args));
    EXPECT_EQ(run.exitCode, 2) << run.errors;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("sekrit"), std::string::npos) << run.errors;
  }
  // Both runs asked for "/", which the server would have answered, so an empty log shows that each
  // was refused before its first request.
  EXPECT_TRUE(server.Requests().empty());
  // The link's target keeps its content: nothing was written through it.
  EXPECT_EQ(testing::ReadFile(dir.File("theirs.txt")), "theirs");
}

}  // namespace
}  // namespace trawlix
