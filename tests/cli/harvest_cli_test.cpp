// trawlix-harvest as a user runs it, against fixture sites on 127.0.0.1.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "cli/harvest_cli_fixture.h"
#include "harvest/image_record.h"
#include "support/event_loop.h"
#include "support/fixture_site.h"
#include "support/http_env.h"
#include "support/image_headers.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace trawlix {
namespace {

using testing::FixtureSite;
using testing::LoopbackServer;
using testing::Route;
using testing::TempDir;

// Starts the harvester as a separate process against local servers whose routes each test sets up,
// then judges it by its exit status, its messages, the files it saved and the requests the servers
// logged. Images land in a folder named after the host, hence the many paths ending in 127.0.0.1.
// The statuses checked are 0 for a job done, 2 for refused options or input, 3 for a job that
// could not do its work, and 128 plus the signal's number for a stop. Run() serves where the end
// result is enough; tests that need a live process, standard output or another environment start
// the process themselves.
TEST_F(HarvestCliTest, HarvestsTheFixtureSiteFromTheLoopbackServer) {
  LoopbackServer mainServer;
  LoopbackServer otherServer;
  // The servers must exist first, because the site is built with both of their port numbers.
  const FixtureSite site(mainServer.Port(), otherServer.Port());
  site.ServeOn(mainServer, otherServer);
  const RunResult run = Run(FixtureArgs(mainServer.Url("/index.html")));
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  // The flag is true here and false for the python3 server below: the two servers lead to
  // different expected files and result lines.
  EXPECT_EQ(Saved(dir.File("saved/127.0.0.1")), site.SavedFiles(true));
  EXPECT_EQ(ResultLines(), site.ResultLines(true));
  EXPECT_NE(run.errors.find("Done: "), std::string::npos) << run.errors;

  // Everything was asked for as HTTP/1.1 GETs with the page agent, images with the page
  // that linked them as Referer; the slow page three times.
  int slowFetches = 0;
  for (const auto& request : mainServer.Requests()) {
    EXPECT_TRUE(request.requestLine.ends_with(" HTTP/1.1")) << request.requestLine;
    if (request.target == "/slow.html") ++slowFetches;
    EXPECT_EQ(request.Header("User-Agent").value_or(""), "Internet Explorer") << request.target;
    if (request.target == "/images/photo1.jpg") {
      EXPECT_EQ(request.Header("Referer").value_or(""), mainServer.Url("/index.html"));
    }
    // FixtureArgs sets --depth 3 and --url-exclude ads. What lies too deep or is excluded must not
    // even be asked for, which the saved files alone could not show.
    EXPECT_NE(request.target, "/gallery/level4.html");
    EXPECT_NE(request.target, "/ads/banner.gif");
  }
  EXPECT_EQ(slowFetches, 3);
}

// Finds a port nobody listens on, for a server that needs one named up front.
uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so bind() lets the kernel pick a free one, and getsockname() reads back
  // which it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // getsockname() takes the buffer's size in this variable and writes the address's length back,
  // so it must be set before the call.
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // The address holds the port in network byte order; callers put it in URLs and on a command
  // line, which need the host's.
  return ntohs(address.sin_port);
}

TEST_F(HarvestCliTest, HarvestsTheSameSiteFromAnIndependentServer) {
  if (QProcess::execute("python3", {"--version"}) != 0) GTEST_SKIP() << "no python3";
  LoopbackServer otherServer;
  // The port has to be known before the server runs: the site is built with it, then written to
  // disk, and only then does python3 start serving the folder.
  const uint16_t port = FreePort();
  const FixtureSite site(port, otherServer.Port());
  // Only the second site still comes from the test's own server; the main one goes to disk as
  // plain files for python3.
  for (const auto& [path, route] : site.other) otherServer.Add(path, route);
  site.WriteTo(dir.File("site"));

  QProcess python;
  // Passes python3's log straight through to the test's own standard error, where it helps when
  // the test fails.
  python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  python.start("python3", {"-m", "http.server", QString::number(port), "--bind", "127.0.0.1",
                           "--directory", QString::fromStdString(dir.File("site"))});
  ASSERT_TRUE(python.waitForStarted());
  // Wait until it answers.
  const std::string startUrl = "http://127.0.0.1:" + std::to_string(port) + "/index.html";
  // waitForStarted() says only that the process exists, not that it listens yet. Each try
  // therefore makes a connection on a new socket and closes it at once; without this the harvester
  // could find the port still closed.
  ASSERT_TRUE(testing::WaitUntil([&] {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return open;
  }));

  const RunResult run = Run(FixtureArgs(startUrl));
  python.terminate();
  // terminate() only sends the signal and returns, so the wait makes sure the process has ended
  // before its QProcess is destroyed.
  python.waitForFinished();
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(Saved(dir.File("saved/127.0.0.1")), site.SavedFiles(false));
  EXPECT_EQ(ResultLines(), site.ResultLines(false));
}

// Today's pages: srcset, lazy loading, CSS and stylesheets, meta images, images without an
// extension, values written loosely, a base, a redirect, the newer image types.
TEST_F(HarvestCliTest, FindsEveryImageABrowserShows) {
  LoopbackServer server;
  // The port 0 stands in for the second server, which this site does without: only its main routes
  // are served.
  const FixtureSite site(server.Port(), 0, "modern");
  for (const auto& [path, route] : site.main) server.Add(path, route);
  const RunResult run =
      Run({"--save-path", QString::fromStdString(dir.File("saved")), "--depth", "3",
           "--no-url-exclude", "--no-size", QString::fromStdString(server.Url("/index.html"))});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(Saved(dir.File("saved/127.0.0.1")), site.Expected("saved")) << run.errors;
  std::set<std::string> requested;
  for (const auto& request : server.Requests()) requested.insert(request.target);
  // Saved files cannot tell an image that was never found from one that was fetched and dropped,
  // nor show a needless request, so the log is checked against two more lists.
  for (const std::string& path : site.Expected("requested")) {
    EXPECT_TRUE(requested.count(path)) << "never asked for " << path;
  }
  for (const std::string& path : site.Expected("never")) {
    EXPECT_FALSE(requested.count(path)) << "asked for " << path;
  }
}

// What a server that never stops sending can make the harvester spend is bounded.
TEST_F(HarvestCliTest, EndlessPagesAndImagesAreCutAtTheirCaps) {
  LoopbackServer server;
  // Both images are named in the page's first bytes, well before the cap of 1 MB, so cutting the
  // page loses neither of them.
  Route endlessPage = Route::Page("<img src=\"/a.png\"> <img src=\"/endless.png\"> ");
  endlessPage.endless = true;
  server.Add("/", endlessPage);
  server.Add("/a.png", Route::Image(500, "image/png"));
  Route endlessImage = Route::Image(65536, "image/png");
  endlessImage.endless = true;
  server.Add("/endless.png", endlessImage);
  // The two caps differ, 1 MB for pages and 2 MB for images, so each message below also shows that
  // the right one was applied.
  const RunResult run =
      Run({"--save-path", QString::fromStdString(dir.File("saved")), "--max-page-size", "1",
           "--max-image-size", "2", "--no-size", QString::fromStdString(server.Url("/"))});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  // The page was analysed as far as it came, once; the endless image failed and left nothing.
  EXPECT_NE(run.errors.find("note: " + server.Url("/") + ": larger than 1 MB"), std::string::npos)
      << run.errors;
  EXPECT_NE(run.errors.find("failed: " + server.Url("/endless.png") + ": larger than 2 MB"),
            std::string::npos)
      << run.errors;
  EXPECT_EQ(Saved(dir.File("saved/127.0.0.1")), std::set<std::string>{"a.png"});
}

TEST_F(HarvestCliTest, HarvestsOverHttpsAndSaysWhatFailed) {
  const auto& certificates = testing::Certificates();
  LoopbackServer server(
      testing::TlsSettings{certificates.certificateFile, certificates.keyFile, {"http/1.1"}, true});
  server.Add("/", Route::Page("<img src=\"a.png\"> <img src=\"gone.png\"> "
                              "<a href=\"missing.html\">x</a> x"));
  server.Add("/a.png", Route::Image(500, "image/png"));
  // Both cases ask the same server for the same page; only --ca-file differs. With it the start
  // page loads, one image is saved and two links fail, yet the status is 0. Without it the start
  // page itself fails, so nothing else is tried and one failure is counted.
  const struct {
    const char* name;
    QStringList options;
    std::set<std::string> saved;
    std::vector<std::string> failures;  // a piece of each line, in order
    const char* summary;
  } cases[] = {
      {"trusted",
       {"--ca-file", QString::fromStdString(certificates.caFile)},
       {"a.png"},
       {"failed: " + server.Url("/gone.png") + ": 404 Not Found",
        "failed: " + server.Url("/missing.html") + ": status 404"},
       ", 1 saved, 0 already there, 2 failed, "},
      {"untrusted",
       {},
       {},
       {"failed: " + server.Url("/") + ": certificate is not trusted"},
       ", 0 saved, 0 already there, 1 failed, "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    QStringList args = c.options;
    args << "--save-path" << QString::fromStdString(out.path()) << "--timeout"
         << "5" << QString::fromStdString(server.Url("/"));
    const RunResult run = Run(args);
    // The start page that failed ends the job with 3.
    EXPECT_EQ(run.exitCode, c.saved.empty() ? 3 : 0) << run.errors;
    EXPECT_EQ(Saved(out.File("127.0.0.1")), c.saved);
    for (const std::string& failure : c.failures) {
      EXPECT_NE(run.errors.find(failure), std::string::npos) << failure << "\n" << run.errors;
    }
    // The comma and blank before the first number are part of the match, so that 11 saved could
    // not pass for 1 saved.
    EXPECT_NE(run.errors.find(c.summary), std::string::npos) << run.errors;
  }
}

TEST_F(HarvestCliTest, WrongSettingsAndUsageExitWithStatusTwo) {
  // The messages are compared as the program writes them, odd wording included, so a change of a
  // text there needs the same change here. No server runs in this test: each case has to fail on
  // its arguments alone.
  const struct {
    QStringList args;
    const char* message;
  } cases[] = {
      {{"--bogus"}, "trawlix-harvest: unknown option '--bogus'"},
      {{"www.no-scheme.test"}, "trawlix-harvest: Invalid Url,please input again"},
      {{"--max-pages", "many", "http://127.0.0.1:1/"},
       "trawlix-harvest: error: 'many' is not a valid integer value"},
      {{"--engine", "bing", "--keyword", "x"},
       "trawlix-harvest: you should select one Search Engineer of Yahoo ,Google"},
      {{"--results", "/no/such/folder/r.txt", "http://127.0.0.1:1/"},
       "trawlix-harvest: error: unable to create file /no/such/folder/r.txt"},
  };
  for (const auto& c : cases) {
    const RunResult run = Run(c.args);
    EXPECT_EQ(run.exitCode, 2) << c.message;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
  }
  // Asking for help or the version is no wrong usage, so both end with 0 although no start URL is
  // given.
  EXPECT_EQ(Run({"--help"}).exitCode, 0);
  EXPECT_EQ(Run({"--version"}).exitCode, 0);
}

TEST_F(HarvestCliTest, StoredDefaultsApplyUnlessAnOptionSaysOtherwise) {
  // UseOwnSettings() points XDG_CONFIG_HOME at dir's config folder, so this is the settings file
  // the harvester reads. It must be in place before Run().
  std::filesystem::create_directories(dir.File("config/Trawlix"));
  testing::WriteFile(dir.File("config/Trawlix/Trawlix.conf"),
                     "[General]\nsavepath=" + dir.File("stored") + "/\ndowntype=010000\n");
  LoopbackServer server;
  server.Add("/", Route::Page("<img src=\"a.gif\"> <img src=\"b.jpg\"> x"));
  server.Add("/a.gif", Route::Image(3, "image/gif"));
  server.Add("/b.jpg", Route::Image(3, "image/jpeg"));
  // Only the start URL is given, so the save folder and the image types can come from nowhere but
  // the stored settings.
  const RunResult run = Run({QString::fromStdString(server.Url("/"))});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  // Both images are on the page, and the stored downtype lets only the JPEG through.
  EXPECT_EQ(Saved(dir.File("stored/127.0.0.1")), std::set<std::string>{"b.jpg"});
}

// Without the browser, auto renders nothing and the summary says, once, what it missed.
TEST_F(HarvestCliTest, AutoWithoutTheBrowserCountsThePagesThatNeededIt) {
  LoopbackServer server;
  // The start page has an image and links in its own HTML and is not counted. The other two are:
  // one is an empty element filled by a script, the other a script that fetches its data, hence
  // the 2 pages in the summary.
  server.Add("/", Route::Page("<a href=app.html>app</a> <a href=feed.html>feed</a> "
                              "<img src=plain.png>"));
  server.Add("/app.html", Route::Page("<div id=\"root\"></div><script src=app.js></script>"));
  server.Add("/feed.html", Route::Page("<script>fetch('/api')</script>"));
  server.Add("/plain.png", Route::Image(10, "image/png"));
  QProcess process;
  UseOwnSettings(process);
  // UseOwnSettings() replaces the whole environment, so PATH is changed in a copy taken after it.
  // Set before, the change would be lost.
  QProcessEnvironment environment = process.processEnvironment();
  // This folder does not exist, so a browser installed on the machine is not found through PATH.
  environment.insert("PATH", QString::fromStdString(dir.File("no-programs")));
  process.setProcessEnvironment(environment);
  process.start(TRAWLIX_HARVEST_PATH,
                {"--save-path", QString::fromStdString(dir.File("out")), "--render", "auto",
                 QString::fromStdString(server.Url("/"))});
  ASSERT_TRUE(process.waitForFinished(60000));
  const std::string errors = process.readAllStandardError().toStdString();
  EXPECT_EQ(process.exitCode(), 0) << errors;
  const std::string summary =
      "note: 2 pages looked built by their scripts and were not rendered: the browser is not "
      "installed (install the package chromium-headless-shell)\n";
  EXPECT_NE(errors.find(summary), std::string::npos) << errors;
  // The first and the last match are the same place only if the text occurs once.
  EXPECT_EQ(errors.find("not installed"), errors.rfind("not installed")) << errors;

  // always is refused before the job starts.
  QProcess always;
  always.setProcessEnvironment(environment);
  always.start(TRAWLIX_HARVEST_PATH,
               {"--save-path", QString::fromStdString(dir.File("out")), "--render", "always",
                QString::fromStdString(server.Url("/"))});
  ASSERT_TRUE(always.waitForFinished(60000));
  // With auto a missing browser costs only a note; a run that insists on rendering cannot do what
  // was asked, so it counts as a wrong setting.
  EXPECT_EQ(always.exitCode(), 2);
  EXPECT_NE(always.readAllStandardError().toStdString().find(
                "install the package chromium-headless-shell"),
            std::string::npos);
}

// A stopping signal ends the job, removes what is unfinished and says which it was.
TEST_F(HarvestCliTest, StopSignalsRemovePartialFilesAndSetTheExitStatus) {
  LoopbackServer server;
  server.Add("/", Route::Page("<img src=\"big.png\"> <img src=\"late.png\"> x"));
  // 200 chunks with 100 ms between them take about 20 seconds, so the signal arrives in the middle
  // of the download.
  Route big = Route::Image(200000, "image/png");
  big.chunkSize = 1000;
  big.delayBetweenChunksMs = 100;
  server.Add("/big.png", big);
  // A line on standard error well after the first ones, while big.png is still coming: by
  // then the reader that took one line has surely gone, however busy the machine.
  Route late = Route::Page("gone", "text/html", 3000);
  late.status = 404;
  late.reason = "Not Found";
  server.Add("/late.png", late);
  // Each status is 128 plus the signal's number: SIGINT is 2, SIGTERM 15, SIGHUP 1, and SIGPIPE 13
  // for the closed output.
  const struct {
    const char* name;
    int signal;  // 0: the reader of its standard error goes away (SIGPIPE)
    int exitCode;
  } cases[] = {{"SIGINT", SIGINT, 130},
               {"SIGTERM", SIGTERM, 143},
               {"SIGHUP", SIGHUP, 129},
               {"closed output", 0, 141}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    QProcess process;
    UseOwnSettings(process);
    const QStringList args = {"--save-path", QString::fromStdString(out.File("saved")),
                              QString::fromStdString(server.Url("/"))};
    // A signal case runs the harvester directly, so processId() is its own. The closed output
    // needs a pipeline: bash gets the harvester as $0 and its arguments as $@, and PIPESTATUS[0]
    // hands on the harvester's status in place of that of head, which would be 0.
    if (c.signal != 0) {
      process.start(TRAWLIX_HARVEST_PATH, args);
    } else {
      // As `trawlix-harvest ... 2>&1 | head -n1`: the reader goes after one line.
      process.start("bash", QStringList{"-c",
                                        "\"$0\" \"$@\" 2>&1 | head -n1 >/dev/null; "
                                        "exit ${PIPESTATUS[0]}",
                                        TRAWLIX_HARVEST_PATH} +
                                args);
    }
    const std::string folder = out.File("saved/127.0.0.1");
    // (The closed output stops the harvester at its second line, whenever that comes.)
    if (c.signal != 0) {
      // A partial file shows that the download has begun. A signal sent earlier would find nothing
      // to clean up, and the checks below would pass without testing anything.
      ASSERT_TRUE(
          testing::WaitUntil([&] { return !testing::PartialFiles(folder).empty(); }, 20000));
      // The image gets its own name only once it is whole, so that name must not exist while the
      // chunks still come.
      EXPECT_FALSE(std::filesystem::exists(folder + "/big.png"));
      ::kill(static_cast<pid_t>(process.processId()), c.signal);
    }
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), c.exitCode);
    EXPECT_TRUE(testing::PartialFiles(folder).empty());
    EXPECT_FALSE(std::filesystem::exists(folder + "/big.png"));
  }
}

// The job folder as another program left it: a link that leads out of it, and a second run
// of the same job at the same time. No image lands outside, none is lost or cut.
TEST_F(HarvestCliTest, TheJobFolderIsSharedSafely) {
  LoopbackServer server;
  std::string page;
  // Each image comes in 4 chunks with 30 ms between them, which keeps the first run busy long
  // enough for the second to start beside it.
  for (int i = 0; i < 6; ++i) {
    Route image = Route::Image(20000, "image/png");
    image.chunkSize = 5000;
    image.delayBetweenChunksMs = 30;
    server.Add("/" + std::to_string(i) + ".png", image);
    page += "<img src=\"" + std::to_string(i) + ".png\"> ";
  }
  server.Add("/", Route::Page(page + "x"));
  TempDir outside;
  const std::string folder = dir.File("saved/127.0.0.1");
  std::filesystem::create_directories(folder);
  // The link's target does not exist yet. Writing to 0.png by its name would follow the link and
  // create the file in the other folder.
  std::filesystem::create_symlink(outside.File("escaped.png"), folder + "/0.png");

  const QStringList args = {"--save-path", QString::fromStdString(dir.File("saved")), "--no-size",
                            QString::fromStdString(server.Url("/"))};
  QProcess first;
  QProcess second;
  // Both are started before either is waited for; waiting inside this loop would run them one
  // after the other.
  for (QProcess* run : {&first, &second}) {
    UseOwnSettings(*run);
    run->start(TRAWLIX_HARVEST_PATH, args);
  }
  ASSERT_TRUE(first.waitForFinished(60000));
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  EXPECT_FALSE(std::filesystem::exists(outside.File("escaped.png")));
  EXPECT_TRUE(testing::PartialFiles(folder).empty());
  // Every image is there whole, under its own name or another one; the link is untouched.
  size_t whole = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_symlink() || entry.path().filename() == TImageRecord::kFileName) continue;
    // A file cut short, or one both runs had written into, would not have exactly this size.
    EXPECT_EQ(std::filesystem::file_size(entry.path()), 20000u) << entry.path();
    ++whole;
  }
  // At least six, not exactly: image 0 has to take another name because of the link, and the test
  // allows a second copy under a further name.
  EXPECT_GE(whole, 6u);
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/0.png"));
}

// --input-file runs a job per start URL, and ends with the highest
// status; --dry-run lists the images a job would save and saves none.
TEST_F(HarvestCliTest, BatchesAndDryRuns) {
  LoopbackServer server;
  server.Add("/a.html", Route::Page("<img src=\"a.png\"> x"));
  server.Add("/b.html", Route::Page("<img src=\"b.png\"> <img src=\"c.gif\"> x"));
  server.Add("/a.png", Route::Image(100, "image/png"));
  server.Add("/b.png", Route::Image(100, "image/png"));
  server.Add("/c.gif", Route::Image(100, "image/gif"));
  // The comment line, the empty line and the blanks around the second URL must all be skipped or
  // trimmed, which leaves two jobs.
  testing::WriteFile(dir.File("jobs.txt"), "# two pages\n" + server.Url("/a.html") + "\n\n  " +
                                               server.Url("/b.html") + "  \n");
  testing::WriteFile(dir.File("with-missing.txt"),
                     server.Url("/a.html") + "\n" + server.Url("/missing.html") + "\n");
  // The same two URLs as above in the other order. With --jobs 1 the good job surely ends last, so
  // a batch that returned its last job's status would give 0 here and not 3.
  testing::WriteFile(dir.File("missing-first.txt"),
                     server.Url("/missing.html") + "\n" + server.Url("/a.html") + "\n");
  const struct {
    const char* name;
    QStringList args;
    int exitCode;
    std::set<std::string> saved;
    std::string output;  // standard output
  } cases[] = {
      {"batch",
       {"--input-file", QString::fromStdString(dir.File("jobs.txt"))},
       0,
       {"a.png", "b.png", "c.gif"},
       ""},
      {"batch with a failing job",
       {"--input-file", QString::fromStdString(dir.File("with-missing.txt"))},
       3,
       {"a.png"},
       ""},
      // The batch's status is the highest of its jobs', not its last job's.
      {"batch whose first job fails",
       {"--input-file", QString::fromStdString(dir.File("missing-first.txt")), "--jobs", "1"},
       3,
       {"a.png"},
       ""},
      {"dry run",
       {"--dry-run", QString::fromStdString(server.Url("/b.html"))},
       0,
       {},
       server.Url("/b.png") + "\n" + server.Url("/c.gif") + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    // A QProcess of its own, since Run() returns only standard error and the dry run's list goes
    // to standard output.
    QProcess process;
    UseOwnSettings(process);
    process.start(TRAWLIX_HARVEST_PATH,
                  QStringList{"--save-path", QString::fromStdString(out.path()), "--no-size",
                              "--timeout", "5"} +
                      c.args);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), c.exitCode) << process.readAllStandardError().toStdString();
    // All the URLs share one host, so the jobs of a batch save into the same folder and one set
    // covers them.
    EXPECT_EQ(Saved(out.File("127.0.0.1")), c.saved);
    // A dry run writes nothing into the folder, nor makes it.
    EXPECT_EQ(std::filesystem::exists(out.File("127.0.0.1")), !c.saved.empty());
    // The comparison is exact: a batch prints nothing on standard output, and a dry run prints the
    // URLs and nothing else, so that the list can be fed to another program.
    EXPECT_EQ(process.readAllStandardOutput().toStdString(), c.output);
  }
}

// A dry run lists what a run would fetch: robots.txt is asked, what it keeps out is not
// listed; it says once which filters it cannot apply without the images.
TEST_F(HarvestCliTest, ADryRunKeepsToRobotsTxtAndSaysWhatItCannotTell) {
  LoopbackServer server;
  // Only what lies under /private/ is barred, so one of the page's two images may be listed and
  // the other may not.
  server.Add("/robots.txt", Route::Page("User-agent: *\nDisallow: /private/\n", "text/plain"));
  server.Add("/", Route::Page("<img src=\"/a.png\"> <img src=\"/private/b.png\"> x"));
  QProcess process;
  UseOwnSettings(process);
  // --min-pixels sets a filter that needs an image's bytes. A dry run does not fetch them, so this
  // option is what brings out the message checked below.
  process.start(TRAWLIX_HARVEST_PATH,
                {"--save-path", QString::fromStdString(dir.File("out")), "--dry-run",
                 "--min-pixels", "100x100", QString::fromStdString(server.Url("/"))});
  ASSERT_TRUE(process.waitForFinished(60000));
  const std::string errors = process.readAllStandardError().toStdString();
  EXPECT_EQ(process.exitCode(), 0) << errors;
  EXPECT_EQ(process.readAllStandardOutput().toStdString(), server.Url("/a.png") + "\n");
  EXPECT_NE(errors.find("1 kept out by robots.txt"), std::string::npos) << errors;
  const std::string said =
      "a dry run lists what a run would fetch, robots.txt applied; it cannot "
      "apply the pixel size, the check of an image's content";
  EXPECT_NE(errors.find(said), std::string::npos) << errors;
  // The first and the last match agree, so the message came once and not once an image.
  EXPECT_EQ(errors.find(said), errors.rfind(said)) << errors;
  for (const auto& request : server.Requests()) EXPECT_NE(request.target, "/private/b.png");
  EXPECT_FALSE(std::filesystem::exists(dir.File("out/127.0.0.1")));
}

// At depth 1 a page's whole import tree is part of it, an import loop's every sheet fetched
// once; an ISO-8859-1 page's non-ASCII image path goes out as UTF-8; a font is never fetched.
TEST_F(HarvestCliTest, ADepthOneHarvestTakesWhatThePageItselfLoads) {
  LoopbackServer server;
  // The byte FC is "ü" in ISO-8859-1. Read by the page's charset and sent as UTF-8 it becomes
  // %C3%BC; passed on as the raw byte it would be %FC, which the last check rules out.
  server.Add("/", Route::Page("<link rel=stylesheet href=a.css><img src=\"gr\xFCn.png\"> x",
                              "text/html; charset=ISO-8859-1"));
  // The two sheets import each other. Each also names an image of its own, so a.png and b.png in
  // the folder show that both sheets were read.
  server.Add("/a.css", Route::Page("@import 'b.css'; body { background: url(a.png) }", "text/css"));
  server.Add("/b.css", Route::Page("@import 'a.css'; @font-face { src: url(f.woff2) } "
                                   "p { background: url(b.png) }",
                                   "text/css"));
  for (const char* image : {"/a.png", "/b.png", "/gr%C3%BCn.png"}) {
    server.Add(image, Route::Image(300, "image/png"));
  }
  const RunResult run = Run({"--save-path", QString::fromStdString(dir.File("saved")), "--depth",
                             "1", QString::fromStdString(server.Url("/"))});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  // The non-ASCII name is saved in its escaped form, as it stands in the URL.
  EXPECT_EQ(Saved(dir.File("saved/127.0.0.1")),
            (std::set<std::string>{"a.png", "b.png", "gr%C3%BCn.png"}))
      << run.errors;
  // Counts the requests for each target. Looking up a path that was never asked for gives 0, so
  // the zero checks below need no special case.
  std::map<std::string, int> asked;
  for (const auto& request : server.Requests()) ++asked[request.target];
  EXPECT_EQ(asked["/a.css"], 1);
  EXPECT_EQ(asked["/b.css"], 1);
  EXPECT_EQ(asked["/f.woff2"], 0);
  EXPECT_EQ(asked["/gr%FCn.png"], 0);
}

// An image a page link answers with is an image of the page that named it: that page's
// filter verdict and title are its own; a copy found on another page keeps that page's alt
// and title in its record line.
TEST_F(HarvestCliTest, AnImageAPageLinkAnswersWithIsThePagesOwn) {
  LoopbackServer server;
  // The horse page names one image by a link without an extension and one inline, and leads to the
  // zebra page. An image therefore has to be judged by the page it was found on.
  server.Add("/", Route::Page("<title>horse</title><a href=\"photo\">x</a><img src=\"inline.gif\""
                              " alt=\"one\"><a href=\"other.html\">o</a>"));
  // A GIF's own bytes: a link without an extension keeps what its bytes show.
  server.Add("/photo",
             Route::Page(std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14), "image/gif"));
  Route inlineImage = Route::Image(400, "image/gif");
  server.Add("/inline.gif", inlineImage);
  server.Add("/other.html", Route::Page("<title>zebra</title><img src=\"copy.gif\" alt=\"two\">"));
  // The same bytes under another URL: the two pages share an image by content, but each names it
  // with its own alt text.
  Route copy = inlineImage;
  server.Add("/copy.gif", copy);
  const QStringList base = {"--save-path", QString::fromStdString(dir.File("saved")), "--depth",
                            "2"};
  // At depth 2 both pages are read, and the filter applies to the page an image belongs to: the
  // horse page still has to be followed to reach the zebra page.
  RunResult run =
      Run(base + QStringList{"--page-include", "zebra", QString::fromStdString(server.Url("/"))});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  // Only the zebra page passes: its copy is saved, the horse page's images are not.
  EXPECT_EQ(Saved(dir.File("saved/127.0.0.1")), std::set<std::string>{"copy.gif"}) << run.errors;

  // Clears the first run's images and its record, so that the second run, without the filter,
  // starts from nothing.
  std::filesystem::remove_all(dir.File("saved"));
  run = Run(base + QStringList{QString::fromStdString(server.Url("/"))});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  const std::string record =
      testing::ReadFile(dir.File("saved/127.0.0.1/") + std::string(TImageRecord::kFileName));
  std::string photoLine;
  std::string copyLine;
  std::istringstream lines(record);
  for (std::string line; std::getline(lines, line);) {
    // The closing quote ties the match to the end of the URL in the record line. An image without
    // a line leaves its string empty, and the checks below then fail.
    if (line.find("/photo\"") != std::string::npos) photoLine = line;
    if (line.find("/copy.gif\"") != std::string::npos) copyLine = line;
  }
  EXPECT_NE(photoLine.find("\"title\":\"horse\""), std::string::npos) << record;
  EXPECT_NE(copyLine.find("\"title\":\"zebra\""), std::string::npos) << record;
  EXPECT_NE(copyLine.find("\"alt\":\"two\""), std::string::npos) << record;
}

// What a run of the harvester cost: its exit status, its peak memory, what it said.
struct MeasuredRun {
  // Stays at -1 if the program could not be started, which no caller takes for a result.
  int exitCode = -1;
  // In kilobytes, the unit Linux uses for ru_maxrss.
  long peakKb = 0;
  std::string errors;
};

// Runs the harvester as a child of its own, to read its own peak memory when it ends.
MeasuredRun RunMeasured(const std::vector<std::string>& args, const TempDir& dir) {
  std::vector<std::string> all = {TRAWLIX_HARVEST_PATH};
  all.insert(all.end(), args.begin(), args.end());
  // The pointers lead into the strings of the vector above, so that vector must not change or go
  // away before the spawn.
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  // The argument list ends at a null pointer, as does the environment below; the spawn has no
  // other way to know their lengths.
  argv.push_back(nullptr);
  // Built from nothing instead of copied from the test's environment. The first two entries give
  // the harvester the same private settings as UseOwnSettings(), and the last lets Qt run without
  // a display.
  std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + dir.File("config"),
                                          "HOME=" + dir.path(), "QT_QPA_PLATFORM=offscreen"};
  // What the harvester still needs from outside: the program path and, in a sanitizer build, the
  // options the test run was given. A variable that is not set is left out.
  for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(keep))
      environment.push_back(std::string(keep) + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string errorsFile = dir.File("stderr.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard error goes to a file and not to a pipe. Nobody reads while the parent waits, and a
  // full pipe would block the child for good.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  MeasuredRun run;
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn() returns its error number. There is then no child to wait for, and the run goes
  // back with its status of -1.
  if (spawned != 0) return run;
  int status = 0;
  // wait4() fills this with the usage of the one child it waited for, where getrusage() for
  // children would give the largest of all that had ended so far.
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  // Gives a death by signal the number a shell would, so that it can never look like the expected
  // 2.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peakKb = usage.ru_maxrss;
  run.errors = testing::ReadFile(errorsFile);
  return run;
}

// An input file is local input like any other: none costs more than a line's cap in memory,
// each wrong one ends with 2 and says where.
TEST_F(HarvestCliTest, AnInputFileCannotTakeTheMemoryOrPassForAnEmptyBatch) {
  // 70 KiB without a line break is just over the 64 KiB a line may have.
  testing::WriteFile(dir.File("one-long-line.txt"), std::string(70 * 1024, 'h'));
  std::string manyLines;
  // One line more than the 1000000 allowed. They are all comments, so the limit must count lines
  // and not start URLs.
  for (int i = 0; i < 1'000'001; ++i) manyLines += "#\n";
  testing::WriteFile(dir.File("many-lines.txt"), manyLines);
  testing::WriteFile(dir.File("notes-only.txt"), "# nothing to do\n\n   \n");
  testing::WriteFile(dir.File("empty.txt"), "");
  // /dev/zero has neither a line break nor an end, so only the cap on a line stops the reading.
  // The next two go just past one limit each, and the rest hold no URL or cannot be read.
  const struct {
    const char* name;
    std::string file;
    std::string message;
  } cases[] = {
      {"endless zeros", "/dev/zero", "/dev/zero:1: a line longer than 64 KiB"},
      {"one line of 70 KiB", dir.File("one-long-line.txt"),
       dir.File("one-long-line.txt") + ":1: a line longer than 64 KiB"},
      {"a million lines and one", dir.File("many-lines.txt"),
       dir.File("many-lines.txt") + ": more than 1000000 lines"},
      {"notes only", dir.File("notes-only.txt"), "no start URL in " + dir.File("notes-only.txt")},
      {"empty", dir.File("empty.txt"), "no start URL in " + dir.File("empty.txt")},
      {"missing", dir.File("missing.txt"), "cannot read " + dir.File("missing.txt")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    const MeasuredRun run = RunMeasured({"--save-path", out.path(), "--input-file", c.file}, dir);
    EXPECT_EQ(run.exitCode, 2) << run.errors;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    EXPECT_LT(run.peakKb, 400 * 1024);  // unbounded, /dev/zero took a gigabyte
    // The input is refused before any job starts, so the save path has no host folder in it.
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
  }
}

// Runs into one folder take turns: while one holds it (here the test) the others wait, or
// with --no-wait end at once; then each runs in its turn and no image is saved twice.
TEST_F(HarvestCliTest, RunsIntoOneFolderTakeTurnsAndSaveEachImageOnce) {
  LoopbackServer server;
  std::string page;
  for (int i = 1; i <= 4; ++i) {
    server.Add("/" + std::to_string(i) + ".png", Route::Image(3000, "image/png"));
    page += "<img src=\"" + std::to_string(i) + ".png\"> ";
  }
  server.Add("/", Route::Page(page + "x"));
  const std::string folder = dir.File("saved/127.0.0.1");
  std::filesystem::create_directories(folder);
  // Takes the lock in the test's own process through the class that keeps the record. The folder
  // is made first because the record is opened in it.
  auto holder = std::make_unique<TImageRecord>();  // another run, holding the folder
  ASSERT_TRUE(holder->Open(folder));
  ASSERT_TRUE(holder->TryLock());

  const QStringList args = {"--save-path", QString::fromStdString(dir.File("saved")), "--no-size",
                            QString::fromStdString(server.Url("/"))};
  std::array<QProcess, 2> runs;
  std::array<std::string, 2> errors;
  for (QProcess& run : runs) {
    UseOwnSettings(run);
    run.start(TRAWLIX_HARVEST_PATH, args);
  }
  const std::string waiting = "waiting for another run in " + folder;
  // readAllStandardError() removes what it returns, so each poll adds to the text so far.
  // Otherwise the message of one run could be gone by the time the other one's comes.
  ASSERT_TRUE(testing::WaitUntil(
      [&] {
        for (size_t i = 0; i < runs.size(); ++i) {
          errors[i] += runs[i].readAllStandardError().toStdString();
        }
        return errors[0].find(waiting) != std::string::npos &&
               errors[1].find(waiting) != std::string::npos;
      },
      30000))
      << errors[0] << errors[1];
  // The runs wait before they fetch anything, the start page included.
  EXPECT_TRUE(server.Requests().empty());

  // The two others still wait and the test still holds the folder, so this run is sure to find it
  // taken.
  const RunResult refused = Run(QStringList{"--no-wait"} + args);
  EXPECT_EQ(refused.exitCode, 3) << refused.errors;
  EXPECT_NE(refused.errors.find("another run is using " + folder), std::string::npos)
      << refused.errors;

  // Destroying the record gives up the lock, and the two waiting runs can go on in either order.
  holder.reset();
  for (size_t i = 0; i < runs.size(); ++i) {
    ASSERT_TRUE(runs[i].waitForFinished(60000));
    errors[i] += runs[i].readAllStandardError().toStdString();
    EXPECT_EQ(runs[i].exitCode(), 0) << errors[i];
  }
  // One run saved the four; the other, in its turn, found them recorded.
  const bool firstSaved = errors[0].find(", 4 saved, 0 already there, ") != std::string::npos;
  // Either run may have come first. If the first one reports 4 saved, the second must have found
  // them there; otherwise the roles are swapped. If neither saved them, this check fails.
  EXPECT_NE(errors[firstSaved ? 0 : 1].find(", 4 saved, 0 already there, "), std::string::npos)
      << errors[0] << errors[1];
  EXPECT_NE(errors[firstSaved ? 1 : 0].find(", 0 saved, 4 already there, "), std::string::npos)
      << errors[0] << errors[1];
  EXPECT_EQ(Saved(folder), (std::set<std::string>{"1.png", "2.png", "3.png", "4.png"}));
  std::map<std::string, int> asked;
  for (const auto& request : server.Requests()) ++asked[request.target];
  // Counted over both runs: the second one does not even ask again for what the record already
  // holds.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(asked["/" + std::to_string(i) + ".png"], 1) << i;
}

// One page with an image in every place today's sites put one, harvested at depth 1: each
// place's image is saved, under a name that fits its bytes.
TEST_F(HarvestCliTest, EveryImagePlaceOfAPageIsHarvestedAtDepthOne) {
  LoopbackServer server;
  // The eight bytes are the PNG signature, enough to tell the type. The tag makes the contents
  // differ, so no two places can be taken for the same image.
  const auto png = [](const std::string& tag) {
    return std::string("\x89PNG\r\n\x1A\n", 8) + tag;  // each its own bytes
  };
  // The length is given because the size field holds zero bytes, at which a plain C string would
  // end: 4 + 4 + 4 + 4 = 16.
  const std::string webp = std::string("RIFF\x10\x00\x00\x00WEBPVP8 ", 16) + "q1";
  // The saved name follows the bytes where the URL does not fit: /obj/1 becomes 1.png, and q15.jpg
  // with WebP bytes becomes q15.webp. The CDN link takes its name from the url parameter, hence
  // cdn14.png. Of the two images in data-bgset only the wider, 900w, is served and expected.
  const struct {
    const char* place;
    std::string html;  // on the page
    std::string path;  // served
    Route route;
    const char* savedAs;  // empty: nothing saved
  } places[] = {
      {"object data", "<object data=\"/obj/1\"></object>", "/obj/1",
       Route::Page(png("object"), "image/png"), "1.png"},
      {"svg image xlink:href", "<svg><image xlink:href=\"/svg/2\"/></svg>", "/svg/2",
       Route::Page(png("svg xlink"), "image/png"), "2.png"},
      {"svg image href", "<svg><image href=\"/svg/3\"/></svg>", "/svg/3",
       Route::Page(png("svg href"), "image/png"), "3.png"},
      {"embed src", "<embed src=\"/embed/4\">", "/embed/4", Route::Page(png("embed"), "image/png"),
       "4.png"},
      {"data-bg", "<div data-bg=\"/bg5.png\"></div>", "/bg5.png",
       Route::Page(png("bg"), "image/png"), "bg5.png"},
      {"data-background-image", "<div data-background-image=\"/bg6.png\"></div>", "/bg6.png",
       Route::Page(png("background"), "image/png"), "bg6.png"},
      {"data-bgset", "<div data-bgset=\"/s7.png 100w, /l7.png 900w\"></div>", "/l7.png",
       Route::Page(png("bgset"), "image/png"), "l7.png"},
      {"a gallery's own attribute", "<a data-zoom-image=\"/full8.png\">", "/full8.png",
       Route::Page(png("zoom"), "image/png"), "full8.png"},
      {"a custom element", "<photo-card image=\"/card9.png\"></photo-card>", "/card9.png",
       Route::Page(png("card"), "image/png"), "card9.png"},
      {"iframe src", "<iframe src=\"/frame.html\"></iframe>", "/frame10.png",
       Route::Page(png("frame"), "image/png"), "frame10.png"},
      {"iframe srcdoc", "<iframe srcdoc=\"<img src=&quot;/doc11.png&quot;>\"></iframe>",
       "/doc11.png", Route::Page(png("srcdoc"), "image/png"), "doc11.png"},
      {"a loosely typed image", "<img src=\"/loose13.png\">", "/loose13.png",
       Route::Page(png("loose"), "application/octet-stream"), "loose13.png"},
      {"an image CDN's URL", "<img src=\"/_next/image?url=%2Fimg%2Fcdn14.png&w=640\">",
       "/_next/image", Route::Page(png("cdn"), "image/png"), "cdn14.png"},
      {"bytes of another kind than the name", "<img src=\"/q15.jpg?format=webp\">", "/q15.jpg",
       Route::Page(webp, "image/webp"), "q15.webp"},
      {"a video's source is no image", "<video><source src=\"/clip16.mp4\"></video>", "/clip16.mp4",
       Route::Page("mp4", "video/mp4"), ""},
  };
  std::string page = "<title>Every place</title>";
  for (const auto& place : places) {
    page += place.html + "\n";
    server.Add(place.path, place.route);
  }
  server.Add("/", Route::Page(page));
  // The frame's page is served apart from the table, whose entry for it names the image inside the
  // frame.
  server.Add("/frame.html", Route::Page("<img src=\"/frame10.png\" alt=\"in a frame\">"));
  const RunResult run =
      Run({"--save-path", QString::fromStdString(dir.File("saved")), "--no-size", "--depth", "1",
           "--types", "png,webp,jpg", QString::fromStdString(server.Url("/"))});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  const std::set<std::string> saved = Saved(dir.File("saved/127.0.0.1"));
  std::set<std::string> asked;
  for (const auto& request : server.Requests()) asked.insert(request.target);
  for (const auto& place : places) {
    // Looks at the requests and not at the folder: a video must not be fetched at all, and one
    // fetched and thrown away would go unnoticed there.
    if (std::string_view(place.savedAs).empty()) {
      EXPECT_EQ(asked.count(place.path), 0u) << place.place << " was fetched";
    } else {
      EXPECT_EQ(saved.count(place.savedAs), 1u) << place.place << ": " << run.errors;
    }
  }
  // Reads the record back with the program's own class. The alt text stands only in the frame's
  // page, so it shows that the image is credited to that page.
  TImageRecord record;
  ASSERT_TRUE(record.Open(dir.File("saved/127.0.0.1")));
  const ImageFacts* framed = record.ByUrl(server.Url("/frame10.png"));
  ASSERT_NE(framed, nullptr);
  EXPECT_EQ(framed->alt, "in a frame");
}

// Counts only the lines that can be read as an entry. A line still being written, as a poll or a
// killed run may find it, does not count.
size_t RecordLines(const std::string& record) {
  std::istringstream text(testing::ReadFile(record));
  size_t whole = 0;
  for (std::string line; std::getline(text, line);)
    whole += TImageRecord::FromLine(line, "").has_value();
  return whole;
}

// A job killed half-way and run again fetches only what the first run did not save.
TEST_F(HarvestCliTest, AKilledJobResumesWhereItStopped) {
  LoopbackServer server;
  std::string page;
  for (int i = 1; i <= 6; ++i) {
    Route image = Route::Image(3000, "image/png");
    if (i > 3) image.delayBeforeHeadMs = 60000;  // still under way when the run is killed
    server.Add("/" + std::to_string(i) + ".png", image);
    page += "<img src=\"" + std::to_string(i) + ".png\"> ";
  }
  server.Add("/", Route::Page(page + "x"));
  const std::string folder = dir.File("saved/127.0.0.1");
  const std::string record = folder + "/" + std::string(TImageRecord::kFileName);
  const QStringList args = {"--save-path", QString::fromStdString(dir.File("saved")), "--no-size",
                            QString::fromStdString(server.Url("/"))};
  QProcess first;
  UseOwnSettings(first);
  first.start(TRAWLIX_HARVEST_PATH, args);
  // Killed when the three quick ones are recorded and the three slow ones asked for.
  const auto askedForTheSlowOnes = [&] {
    // A set, so that a repeated request for one image cannot pass for a request for another.
    std::set<std::string> slow;
    for (const auto& request : server.Requests()) {
      if (request.target == "/4.png" || request.target == "/5.png" || request.target == "/6.png") {
        slow.insert(request.target);
      }
    }
    return slow.size() == 3;
  };
  // Both conditions matter. Killed before the three records are written, the job would save more
  // than three on its second run; killed before the slow images are asked for, their count would
  // not reach 2 below.
  ASSERT_TRUE(testing::WaitUntil(
      [&] {
        return std::filesystem::exists(record) && RecordLines(record) == 3 && askedForTheSlowOnes();
      },
      30000));
  // kill() sends SIGKILL, which no program can handle, so the second run has only what already
  // reached the disk.
  first.kill();  // no chance to clean up
  ASSERT_TRUE(first.waitForFinished(10000));

  // Replaces the slow routes by quick ones at the same paths, or the second run would wait a
  // minute for each.
  for (int i = 4; i <= 6; ++i)
    server.Add("/" + std::to_string(i) + ".png", Route::Image(3000, "image/png"));
  const RunResult second = Run(args);
  EXPECT_EQ(second.exitCode, 0) << second.errors;
  // The three already there were recognised from the record the killed run left.
  EXPECT_NE(second.errors.find(", 3 saved, 3 already there, 0 failed, "), std::string::npos)
      << second.errors;
  std::map<std::string, int> asked;
  for (const auto& request : server.Requests()) ++asked[request.target];
  for (int i = 1; i <= 6; ++i) {
    // The three the killed run had asked for without an answer are asked for again.
    EXPECT_EQ(asked["/" + std::to_string(i) + ".png"], i <= 3 ? 1 : 2) << i;
  }
  EXPECT_EQ(Saved(folder),
            (std::set<std::string>{"1.png", "2.png", "3.png", "4.png", "5.png", "6.png"}));
  EXPECT_EQ(RecordLines(record), 6u);
}

TEST_F(HarvestCliTest, ThePixelFilterKeepsOnlyLargeEnoughImages) {
  LoopbackServer server;
  // A megabyte after the image header makes it show in the summary whether an image was read to
  // its end.
  const std::string padding(1'000'000, 'p');
  // Only the headers are real, as they hold the width and height the filter reads. 1920x1080
  // passes 800x600, while 300x200 and 32x32 fall below it.
  server.Add("/photo.png", Route::Page(testing::PngHead(1920, 1080) + padding, "image/png"));
  server.Add("/preview.jpg", Route::Page(testing::JpegHead(300, 200) + padding, "image/jpeg"));
  server.Add("/icon.gif", Route::Page(testing::GifHead(32, 32) + "icon", "image/gif"));
  server.Add("/", Route::Page("<img src=\"photo.png\"> <img src=\"preview.jpg\">"
                              " <img src=\"icon.gif\"> x"));
  TempDir out;
  const RunResult run = Run({"--save-path", QString::fromStdString(out.path()), "--no-size",
                             "--min-pixels", "800x600", QString::fromStdString(server.Url("/"))});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(Saved(out.File("127.0.0.1")), std::set<std::string>{"photo.png"});
  // The preview was refused from its first bytes: far less than its megabyte was read.
  EXPECT_NE(run.errors.find(", 1 saved, 0 already there, 0 failed, 1.0 MB of images"),
            std::string::npos)
      << run.errors;
  const std::string line =
      testing::ReadFile(out.File("127.0.0.1/") + std::string(TImageRecord::kFileName));
  // The size found in the header goes into the image's record line as well.
  EXPECT_NE(line.find("\"width\":1920,\"height\":1080"), std::string::npos) << line;

  // A single number is no size, so the option is refused with 2 instead of being read as a width
  // alone.
  const RunResult wrong = Run({"--save-path", QString::fromStdString(out.path()), "--max-pixels",
                               "800", QString::fromStdString(server.Url("/"))});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_NE(wrong.errors.find("The pixel size should be given as width x height"),
            std::string::npos)
      << wrong.errors;
}

// A gallery's thumbnails, which the pixel filter refuses, leave their names to the pictures
// they link to: each picture kept has its own name, none a number before it.
TEST_F(HarvestCliTest, ThumbnailsThePixelFilterRefusesLeaveTheirNamesToThePicturesKept) {
  LoopbackServer server;
  std::string gallery;
  std::set<std::string> pictures;
  for (int i = 1; i <= 6; ++i) {
    const std::string name = "p" + std::to_string(i) + ".jpg";
    // The thumbnail and its picture end in the same file name, so they compete for one name in the
    // folder.
    Route thumbnail = Route::Page(testing::JpegHead(150, 100) + "thumbnail", "image/jpeg");
    thumbnail.delayBeforeHeadMs = 300;  // still under way when its picture starts
    server.Add("/thumb/" + name, thumbnail);
    // The name at the end of the bytes makes each picture's content its own, so that none is taken
    // for a copy of another.
    server.Add(
        "/full/" + name,
        Route::Page(testing::JpegHead(1600, 1200) + std::string(20'000, 'p') + name, "image/jpeg"));
    // The thumbnail stands before its link, so it is asked for first and could claim the name
    // first.
    gallery += "<img src=\"/thumb/" + name + "\"><a href=\"/full/" + name + "\">" + name + "</a>\n";
    pictures.insert(name);
  }
  server.Add("/", Route::Page(gallery));
  TempDir out;
  const RunResult run = Run({"--save-path", QString::fromStdString(out.path()), "--no-size",
                             "--min-pixels", "800x600", QString::fromStdString(server.Url("/"))});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  // Compares the whole set, so a picture saved under a numbered name would fail twice: one name
  // too many and one missing.
  EXPECT_EQ(Saved(out.File("127.0.0.1")), pictures);
}

// A job that cannot do its work ends with 3 and says why.
TEST_F(HarvestCliTest, AJobThatCannotDoItsWorkEndsWithThree) {
  LoopbackServer server;
  server.Add("/", Route::Page("<img src=\"a.png\"> x"));
  server.Add("/a.png", Route::Image(50000, "image/png"));
  TempDir out;
  testing::WriteFile(out.File("plain-file"), "x");
  // Four places where a job can break: making the folder, fetching the start page, writing the
  // results and writing an image. Every write to /dev/full fails as on a full disk. The limit of
  // 10000 bytes is below the image's 50000, so that write fails part of the way through.
  const struct {
    const char* name;
    QStringList args;
    const char* message;
    long fileSizeLimit;  // RLIMIT_FSIZE of the harvester; 0: none
  } cases[] = {
      {"save folder is a file",
       {"--save-path", QString::fromStdString(out.File("plain-file"))},
       "Cannot create",
       0},
      {"start page missing",
       {QString::fromStdString(server.Url("/missing.html"))},
       "the start page could not be fetched",
       0},
      {"results file on a full disk",
       {"--results", "/dev/full"},
       "unable to write to file /dev/full",
       0},
      {"images too large for the disk", {}, "unable to write to file", 10000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir saved;
    QStringList args = {"--save-path", QString::fromStdString(saved.path()), "--no-size",
                        "--timeout", "5"};
    // The case's options follow the common ones, so the first case's --save-path is the second of
    // its kind and has to be the one that counts.
    args << c.args;
    // Only the missing page brings its own URL; the other cases get the page that works, so that
    // nothing but their own obstacle can fail.
    if (!c.args.join(" ").contains("http")) args << QString::fromStdString(server.Url("/"));
    QProcess process;
    UseOwnSettings(process);
    const long limit = c.fileSizeLimit;
    // Runs in the child between fork and exec, so the limit binds the harvester and not the test.
    // Only a plain system call is made there, since little else is allowed at that point.
    process.setChildProcessModifier([limit] {
      if (limit > 0) {
        // Going past the limit raises SIGXFSZ, which ends a program that does not handle or ignore
        // it. The expected status 3 therefore also shows that the harvester got the failure as a
        // write error.
        const rlimit fileSize{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
      }
    });
    process.start(TRAWLIX_HARVEST_PATH, args);
    ASSERT_TRUE(process.waitForFinished(60000));
    const std::string errors = process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), 3) << errors;
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    // Some cases fail before the host's folder is made, and then there is nothing to look through.
    if (std::filesystem::exists(saved.File("127.0.0.1"))) {
      EXPECT_TRUE(testing::PartialFiles(saved.File("127.0.0.1")).empty());
    }
    if (c.fileSizeLimit > 0) {
      // An image that could be written only in part must not be left under its real name, where it
      // would pass for a whole one.
      EXPECT_FALSE(std::filesystem::exists(saved.File("127.0.0.1/a.png")));
    }
  }
}

}  // namespace
}  // namespace trawlix
