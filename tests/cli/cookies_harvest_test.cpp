// trawlix-harvest with cookies: those a site sets, those of a cookies.txt, and the jar it
// saves; no cookie value in any message or file of the job but that jar.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli/harvest_cli_fixture.h"
#include "support/event_loop.h"
#include "support/loopback_server.h"

namespace trawlix {
namespace {

using testing::LoopbackServer;
using testing::Route;

// Runs the harvester against a loopback site whose pages and one image name the cookie they need,
// so a saved image shows that the cookie went with the requests. Cookies come from the start
// page's Set-Cookie header or from a file given with --cookies, and --save-cookies names the jar
// they end in. The secret values share the text "sekrit", so one search of what a job wrote finds
// a leak of either. Where a run must be refused or stopped early, the tests also check that the
// server's request log is empty.
class CookiesHarvestTest : public HarvestCliTest {
 protected:
  // Two separate chains: "/" sets the session cookie that /members.html and /m.png need, and
  // /given.html needs a cookie that no page sets, so it has to come from a file.
  CookiesHarvestTest() {
    Route login = Route::Page("<a href=\"/members.html\">members</a> x");
    login.headers.emplace_back("Set-Cookie", "session=opened-sekrit; Path=/");
    server.Add("/", login);
    Route members = Route::Page("<img src=\"/m.png\"> x");
    members.needsCookie = "session=opened-sekrit";
    server.Add("/members.html", members);
    Route image = Route::Image(300, "image/png");
    // The image needs the cookie as well as its page, so m.png is saved only if image requests
    // carry cookies too.
    image.needsCookie = "session=opened-sekrit";
    server.Add("/m.png", image);
    Route given = Route::Page("<img src=\"/g.png\"> x");
    given.needsCookie = "pass=from-file-sekrit";
    server.Add("/given.html", given);
    // This image needs no cookie: the page that names it is the gate, and without the pass its
    // link is never seen.
    server.Add("/g.png", Route::Image(300, "image/png"));
  }

  // Takes the options by value to append to them; the start URL goes last. Written() reads the
  // same results file and save folder, so it fits only runs started with these arguments.
  QStringList Args(const std::string& path, QStringList extra = {}) const {
    extra << "--save-path" << QString::fromStdString(dir.File("saved")) << "--results"
          << QString::fromStdString(dir.File("results.txt"))
          << QString::fromStdString(server.Url(path));
    return extra;
  }

  // What the job wrote besides the cookie jar: its messages, results file and record.
  std::string Written(const RunResult& run) const {
    return run.errors + testing::ReadFile(dir.File("results.txt")) +
           testing::ReadFile(dir.File("saved/127.0.0.1/") + std::string(TImageRecord::kFileName));
  }

  // GoogleTest makes a new fixture object for each test, so the request log starts empty, which
  // the checks on Requests().empty() rely on.
  LoopbackServer server;
};

TEST_F(CookiesHarvestTest, ACookieThePageBeforeSetGoesWithTheNextRequestsAndIsSaved) {
  const std::string jar = dir.File("jar.txt");
  const RunResult run = Run(Args("/", {"--save-cookies", QString::fromStdString(jar)}));
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(Saved(dir.File("saved/127.0.0.1")), std::set<std::string>{"m.png"});
  struct stat status {};
  ASSERT_EQ(::stat(jar.c_str(), &status), 0);
  // The mask drops the file type bits. The jar holds a live session, so only its owner may read or
  // write it.
  EXPECT_EQ(status.st_mode & 0777, 0600U);
  EXPECT_NE(testing::ReadFile(jar).find("\tsession\topened-sekrit"), std::string::npos);
  // Searching for the shared ending instead of the whole value also catches a message that shows
  // the value only in part.
  EXPECT_EQ(Written(run).find("sekrit"), std::string::npos) << Written(run);
}

TEST_F(CookiesHarvestTest, TheCookiesOfACookiesTxtGoWithTheRequests) {
  // The tab-separated fields are host, subdomains too, path, HTTPS only, expiry, name and value;
  // the expiry 0 makes it a session cookie.
  testing::WriteFile(dir.File("cookies.txt"),
                     "# Netscape HTTP Cookie File\n127.0.0.1\tFALSE\t/\tFALSE\t0\tpass\t"
                     "from-file-sekrit\n");
  const RunResult run =
      Run(Args("/given.html", {"--cookies", QString::fromStdString(dir.File("cookies.txt"))}));
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(Saved(dir.File("saved/127.0.0.1")), std::set<std::string>{"g.png"});
  EXPECT_EQ(Written(run).find("sekrit"), std::string::npos) << Written(run);
}

// A file as the tools write them: Trawlix sends for a URL what curl sends for the same file,
// and a session cookie with an empty expiry besides (which curl skips); the line it cannot
// read is named, and the job goes on.
TEST_F(CookiesHarvestTest, WhatAnyCookiesTxtHoldsGoesAsCurlSendsIt) {
  if (QStandardPaths::findExecutable("curl").isEmpty()) GTEST_SKIP() << "curl is not installed";
  testing::WriteFile(dir.File("cookies.txt"),
                     "\xEF\xBB\xBF# Netscape HTTP Cookie File\r\n"
                     "127.0.0.1\tFALSE\t/\tFALSE\t1999999999\tplain\tx1\r\n"
                     "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\thttponly\tx2\r\n"
                     "127.0.0.1\tFALSE\t/\tFALSE\t1999999999.25\tfraction\tx3\r\n"
                     "127.0.0.1\t\tFALSE\t/\tFALSE\t0\tdoubled\tx4\r\n"
                     "127.0.0.1\tfalse\t/\tfalse\t0\tlower\tx5\r\n"
                     "127.0.0.1\tFALSE\t/\tFALSE\t0\tnovalue\r\n"
                     "127.0.0.1\tFALSE\t/\tFALSE\t-1\tpast\tx6\r\n"
                     "127.0.0.1\tFALSE\t/elsewhere\tFALSE\t0\tother\tx7\r\n"
                     "127.0.0.1 FALSE / FALSE 0 blanks sekrit\r\n"
                     "127.0.0.1\tFALSE\t/\tFALSE\t\tsession\tx8\r\n");
  server.Add("/echo.html", Route::Page("no images"));
  const RunResult run =
      Run(Args("/echo.html", {"--cookies", QString::fromStdString(dir.File("cookies.txt"))}));
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_NE(run.errors.find(dir.File("cookies.txt") +
                            " line 10: not a cookies.txt line: its fields are separated by "
                            "blanks, not tabs"),
            std::string::npos)
      << run.errors;
  EXPECT_EQ(run.errors.find("sekrit"), std::string::npos) << run.errors;
  QProcess curl;
  // The query gives curl's request a target of its own in the server's log, while the cookies'
  // paths match as they do for the harvester.
  curl.start("curl",
             {"-s", "-o", "/dev/null", "-b", QString::fromStdString(dir.File("cookies.txt")),
              QString::fromStdString(server.Url("/echo.html?curl"))});
  ASSERT_TRUE(curl.waitForFinished(60000));
  const auto sent = [this](const std::string& target) {
    std::set<std::string> cookies;
    for (const auto& request : server.Requests()) {
      if (request.target != target) continue;
      std::string header = request.Header("Cookie").value_or("");
      // Splits the header at "; ". For "a=1; b=2" the first end is 3 and the next start 5; then
      // find() gives npos, min() turns it into the length 8, and the start 10 ends the loop. No
      // header gives no turns.
      for (size_t at = 0; at < header.size();) {
        const size_t end = std::min(header.find("; ", at), header.size());
        cookies.insert(header.substr(at, end - at));
        at = end + 2;
      }
    }
    return cookies;
  };
  std::set<std::string> expected = sent("/echo.html?curl");
  // Pins what curl sends, so that two equally empty sets cannot pass as agreement.
  EXPECT_EQ(expected, (std::set<std::string>{"plain=x1", "httponly=x2", "fraction=x3", "doubled=x4",
                                             "lower=x5", "novalue="}));
  expected.insert("session=x8");
  EXPECT_EQ(sent("/echo.html"), expected);
}

TEST_F(CookiesHarvestTest, AFileThatIsNoCookiesTxtAndAJarOverALinkAreRefusedBeforeTheJob) {
  // The only cookie line is unreadable, and the run is refused; in the test above other lines
  // could be read and the job went on.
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
    // The start page is one that works, so the status 2 can come only from the option under test.
    const RunResult run = Run(Args("/", c.args));
    EXPECT_EQ(run.exitCode, 2) << run.errors;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("sekrit"), std::string::npos) << run.errors;
  }
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(testing::ReadFile(dir.File("theirs.txt")), "theirs");
}

// A batch's jobs each leave their cookies in the one jar, written once at the end; a jar
// that would go into a folder's place is refused before anything is fetched.
TEST_F(CookiesHarvestTest, ABatchSavesTheCookiesOfEveryJob) {
  std::vector<std::unique_ptr<LoopbackServer>> sites;
  std::string list;
  for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
    sites.push_back(std::make_unique<LoopbackServer>(address));
    Route page = Route::Page("no images");
    // The cookies share a name and differ by host, so a jar that kept one cookie a name would lose
    // two of the three.
    page.headers.emplace_back("Set-Cookie", std::string("from=") + address + "; Path=/");
    sites.back()->Add("/", page);
    list += sites.back()->Url("/") + "\n";
  }
  testing::WriteFile(dir.File("list.txt"), list);
  const std::string jar = dir.File("jar.txt");
  const RunResult run = Run({"--save-path", QString::fromStdString(dir.File("saved")),
                             "--input-file", QString::fromStdString(dir.File("list.txt")),
                             "--save-cookies", QString::fromStdString(jar)});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  const std::string saved = testing::ReadFile(jar);
  for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
    EXPECT_NE(saved.find(std::string("\tfrom\t") + address), std::string::npos) << saved;
  }

  std::filesystem::create_directories(dir.File("a-folder"));
  const RunResult folder =
      Run(Args("/", {"--save-cookies", QString::fromStdString(dir.File("a-folder"))}));
  EXPECT_EQ(folder.exitCode, 2) << folder.errors;
  EXPECT_NE(folder.errors.find("The cookies cannot be saved in a folder: " + dir.File("a-folder")),
            std::string::npos)
      << folder.errors;
  // The batch asked only the other three servers, so this log shows the refused run alone.
  EXPECT_TRUE(server.Requests().empty());
}

// Ctrl-C while the cookies file, a FIFO, waits for its writer ends with Ctrl-C's status.
TEST_F(CookiesHarvestTest, ASignalWhileTheCookiesFileWaitsEndsWithItsStatus) {
  const std::string fifo = dir.File("cookies.fifo");
  // Opening a FIFO for reading blocks until something opens it for writing, and nothing here does.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  QProcess harvester;
  UseOwnSettings(harvester);
  harvester.start(TRAWLIX_HARVEST_PATH,
                  Args("/given.html", {"--cookies", QString::fromStdString(fifo)}));
  ASSERT_TRUE(harvester.waitForStarted());
  // It waits in the FIFO's open: the system call it is in says so.
  const std::string syscall = "/proc/" + std::to_string(harvester.processId()) + "/syscall";
  // A signal sent before the open would test the start of the program instead of the wait, so the
  // test first sees the process blocked there.
  ASSERT_TRUE(testing::WaitUntil(
      [&] {
        const std::string now = testing::ReadFile(syscall);
        // The blank after the number makes the match whole: without it a call number 2 would also
        // match 257.
        return now.starts_with(std::to_string(SYS_openat) + " ") ||
               now.starts_with(std::to_string(SYS_open) + " ");
      },
      30000));
  ::kill(static_cast<pid_t>(harvester.processId()), SIGINT);
  ASSERT_TRUE(harvester.waitForFinished(30000));
  // SIGINT is 2, so the status is 130, as a shell reports it.
  EXPECT_EQ(harvester.exitCode(), 128 + SIGINT) << harvester.readAllStandardError().toStdString();
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace trawlix
