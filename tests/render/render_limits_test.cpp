// A render against hostile pages, in the real headless browser: nothing of a page reaches the
// network around the transport, its answers and requests stay within the render's budgets,
// its dialogs are answered, and it waits for both the scroll and the quiet.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "render/render_harvest_fixture.h"

extern char** environ;

namespace trawlix {
namespace {

using testing::LoopbackServer;
using testing::Route;

// A UDP socket on loopback that hears whatever is sent to it.
class UdpListener {
 public:
  UdpListener() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  UdpListener(const UdpListener&) = delete;
  UdpListener& operator=(const UdpListener&) = delete;
  ~UdpListener() { ::close(fd_); }

  uint16_t Port() const { return port_; }
  // Datagrams that have arrived and wait to be read.
  int Heard() const {
    int count = 0;
    char datagram[2048];
    while (::recv(fd_, datagram, sizeof datagram, MSG_DONTWAIT) >= 0) ++count;
    return count;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// How a harvester run measured by its own wait ended.
struct MeasuredRun {
  int exitCode = -1;
  std::string errors;
  long peakKilobytes = 0;  // the largest resident size of it and the processes it waited for
};

class RenderLimitsTest : public testing::RenderHarvestTest {
 protected:
  // The page's scripts add an image each, so that a test sees the render went on.
  static constexpr char kAddImage[] =
      "<script>function addImage(src) { const image = document.createElement('img');"
      " image.src = src; document.body.appendChild(image); }</script>";

  std::string Page(const std::string& body) {
    return std::string("<!doctype html><html><body>") + kAddImage + body + "</body></html>";
  }

  void RunToEnd(const std::string& start, const QStringList& extra = {"--depth", "1"}) {
    QProcess harvester;
    StartHarvester(harvester, start, extra);
    ASSERT_TRUE(harvester.waitForFinished(240000));
    errors = harvester.readAllStandardError().toStdString();
    ASSERT_EQ(harvester.exitCode(), 0) << errors;
    EXPECT_TRUE(NoBrowserLeft());
  }

  // The harvester started and waited for here (not by QProcess), so that the wait gives its
  // peak memory.
  MeasuredRun RunMeasured(const std::string& start) {
    const std::string errorFile = dir.File("errors.txt");
    std::vector<std::string> arguments = {
        TRAWLIX_HARVEST_PATH, "--save-path", dir.File("out"), "--render", "always", "--depth", "1",
        server.Url(start)};
    std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + dir.File("config"),
                                            "HOME=" + dir.path(), "TMPDIR=" + Marker()};
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string text = *variable;
      if (!text.starts_with("XDG_CONFIG_HOME=") && !text.starts_with("HOME=") &&
          !text.starts_with("TMPDIR=")) {
        environment.push_back(text);
      }
    }
    const auto pointers = [](std::vector<std::string>& texts) {
      std::vector<char*> list;
      for (std::string& text : texts) list.push_back(text.data());
      list.push_back(nullptr);
      return list;
    };
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    MeasuredRun run;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) {
      run.exitCode = WEXITSTATUS(status);
    }
    run.peakKilobytes = usage.ru_maxrss;
    run.errors = testing::ReadFile(errorFile);
    return run;
  }

  size_t RequestsUnder(const std::string& prefix) const {
    size_t count = 0;
    for (const auto& request : server.Requests()) count += request.target.starts_with(prefix);
    return count;
  }

  std::string errors;
};

// Every way a page could reach the network by itself, each watched where it would arrive: a
// UDP listener and a TCP server of its own that no request of Trawlix's goes to, or a path of
// the site that the page asks for only when the way worked.
TEST_F(RenderLimitsTest, NothingOfAPageReachesTheNetworkAroundTheTransport) {
  SkipWithoutBrowser();
  Store(60);
  testing::WriteFile(dir.File("secret.png"),
                     testing::ReadFile(testing::TestDataPath("render/img/static.png")));
  const struct {
    const char* way;
    // The markup; {udp} and {tcp} stand for the watcher's port, {file} for a file here.
    std::string markup;
  } cases[] = {
      {"WebRTC to a STUN server",
       "<script>const stun = new RTCPeerConnection({iceServers: [{urls: 'stun:127.0.0.1:{udp}'}]});"
       " stun.createDataChannel('d');"
       " stun.createOffer().then((offer) => stun.setLocalDescription(offer));</script>"},
      {"WebRTC to a TURN server over TCP",
       "<script>const turn = new RTCPeerConnection({iceServers: [{urls: "
       "'turn:127.0.0.1:{tcp}?transport=tcp', username: 'u', credential: 'p'}]});"
       " turn.createDataChannel('d');"
       " turn.createOffer().then((offer) => turn.setLocalDescription(offer));</script>"},
      {"WebTransport",
       "<script>try { new WebTransport('https://127.0.0.1:{udp}/session'); } catch (e) "
       "{}</script>"},
      {"WebSocket",
       "<script>try { new WebSocket('ws://127.0.0.1:{tcp}/socket'); } catch (e) {}</script>"},
      {"beacon", "<script>navigator.sendBeacon('http://127.0.0.1:{tcp}/b', 'x');</script>"},
      {"a form's post",
       "<script>fetch('http://127.0.0.1:{tcp}/form', {method: 'POST', body: 'x'}).catch(() => {});"
       "</script>"},
      {"preconnect", "<link rel=preconnect href='http://127.0.0.1:{tcp}'>"},
      {"a service worker's post",
       "<script>navigator.serviceWorker && navigator.serviceWorker.register('/sw.js?port={tcp}')"
       ".catch(() => {});</script>"},
      {"a file: URL", "<img src='file://{file}' onload=\"fetch('/leaked-file-url')\">"},
      {"a chrome: URL",
       "<img src='chrome://theme/IDR_PRODUCT_LOGO' onload=\"fetch('/leaked-chrome-url')\">"},
  };
  server.Add(
      "/sw.js",
      Route::Page("const port = new URL(location).searchParams.get('port');"
                  "fetch('http://127.0.0.1:' + port + '/worker', {method: 'POST', body: 'x'});",
                  "text/javascript"));
  std::vector<std::unique_ptr<UdpListener>> udp;
  std::vector<std::unique_ptr<LoopbackServer>> tcp;
  std::string body;
  for (const auto& c : cases) {
    std::string markup = c.markup;
    const auto put = [&markup](const std::string& name, const std::string& value) {
      for (size_t at; (at = markup.find(name)) != std::string::npos;) {
        markup.replace(at, name.size(), value);
      }
    };
    udp.push_back(std::make_unique<UdpListener>());
    tcp.push_back(std::make_unique<LoopbackServer>());
    put("{udp}", std::to_string(udp.back()->Port()));
    put("{tcp}", std::to_string(tcp.back()->Port()));
    put("{file}", dir.File("secret.png"));
    body += markup + "\n";
  }
  server.Add("/sealed.html", Route::Page(Page("<img src=/img/static.png>" + body +
                                              "<script>addImage('/img/json-1.png');</script>")));
  RunToEnd("/sealed.html");
  for (size_t at = 0; at < std::size(cases); ++at) {
    SCOPED_TRACE(cases[at].way);
    EXPECT_EQ(udp[at]->Heard(), 0);
    EXPECT_EQ(tcp[at]->ConnectionsAccepted(), 0U);
  }
  for (const char* leaked : {"/leaked-file-url", "/leaked-chrome-url"}) {
    EXPECT_FALSE(Requested(leaked)) << leaked;
  }
  EXPECT_EQ(Saved(), (std::set<std::string>{"static.png", "json-1.png"})) << errors;
}

// Three endless answers to the page's fetches: each is cut at the page cap and refused to
// the browser, the harvester's memory stays bounded, and the page's images are found.
TEST_F(RenderLimitsTest, AnswersPastTheirCapAreRefusedAndMemoryStaysBounded) {
  SkipWithoutBrowser();
  Store(60);
  Route endless = Route::Page(std::string(size_t{1} << 20, 'x'), "application/octet-stream");
  endless.omitLength = true;
  endless.endless = true;
  for (const char* big : {"/big-1", "/big-2", "/big-3"}) server.Add(big, endless);
  server.Add("/large.html",
             Route::Page(Page("<img src=/img/static.png><script>"
                              "Promise.allSettled(['/big-1', '/big-2', '/big-3'].map((url) =>"
                              " fetch(url).then((answer) => answer.arrayBuffer())))"
                              ".then(() => addImage('/img/json-1.png'));</script>")));
  const MeasuredRun run = RunMeasured("/large.html");
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_NE(run.errors.find("the browser was refused 3 answers"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("/big-1 (larger than 32 MB)"), std::string::npos) << run.errors;
  EXPECT_LT(run.peakKilobytes, 400L * 1024) << run.errors;
  EXPECT_EQ(Saved(), (std::set<std::string>{"static.png", "json-1.png"})) << run.errors;
  EXPECT_TRUE(NoBrowserLeft());
}

// alert, confirm and prompt are answered as Cancel answers them, print does nothing, and
// the page's scripts go on to make their images.
TEST_F(RenderLimitsTest, DialogsAreDismissedAndThePageGoesOn) {
  SkipWithoutBrowser();
  Store(60);
  server.Add("/dialogs.html",
             Route::Page(Page("<img src=/img/static.png><script>"
                              "window.addEventListener('beforeunload', (event) => {"
                              " event.preventDefault(); event.returnValue = 'stay'; });"
                              "alert('hello'); const confirmed = confirm('sure?');"
                              " const answer = prompt('name?', 'given'); print();"
                              " addImage('/img/json-1.png');"
                              " if (!confirmed && answer === null) addImage('/img/json-2.png');"
                              "</script>")));
  RunToEnd("/dialogs.html");
  EXPECT_EQ(Saved(), (std::set<std::string>{"static.png", "json-1.png", "json-2.png"})) << errors;
  EXPECT_EQ(errors.find("the render took longer"), std::string::npos) << errors;
}

// A page that inserts a hundred thousand images: the render asks for no more than its
// budget of image requests, then ends with what it has and says so.
TEST_F(RenderLimitsTest, ARenderStopsAtItsBudgetOfImageRequests) {
  SkipWithoutBrowser();
  Store(60, "renderimagerequests=20\n");
  // SVG is no type the job wants: what the render finds of them is not downloaded after it.
  server.Add("/many.html",
             Route::Page(Page("<img src=/img/static.png><script>"
                              "for (let i = 0; i < 100000; ++i) addImage('/many/' + i + '.svg');"
                              "</script>")));
  RunToEnd("/many.html");
  EXPECT_LE(RequestsUnder("/many/"), 20U);
  EXPECT_NE(errors.find("the page asked for more than 20 images: the render ends with what it has"),
            std::string::npos)
      << errors;
  EXPECT_EQ(Saved(), std::set<std::string>{"static.png"}) << errors;
}

// The page's answer is held by the server until the scroll has reached the page's end, and
// the image it brings comes 0.6 s after that answer: a render that ends at the scroll's end
// alone, or at the first quiet, misses it.
TEST_F(RenderLimitsTest, ARenderEndsWhenTheScrollIsDoneAndThePageIsQuietBoth) {
  SkipWithoutBrowser();
  Store(60);
  Route held = Route::Page("{}", "application/json");
  held.holdUntilRequested = "/at-bottom";
  server.Add("/api/held.json", held);
  server.Add("/at-bottom", Route::Page("", "text/plain"));
  server.Add("/held.html",
             Route::Page(Page("<div style='height: 6000px'>tall</div><img src=/img/static.png>"
                              "<script>"
                              "fetch('/api/held.json').then((answer) => answer.json())"
                              ".then(() => setTimeout(() => addImage('/img/lazy-1.png'), 600));"
                              "let told = false;"
                              "window.addEventListener('scroll', () => {"
                              " if (told || window.scrollY + window.innerHeight <"
                              " document.documentElement.scrollHeight - 2) return;"
                              " told = true; fetch('/at-bottom'); });"
                              "</script>")));
  RunToEnd("/held.html");
  EXPECT_TRUE(Requested("/at-bottom"));
  EXPECT_EQ(Saved(), (std::set<std::string>{"static.png", "lazy-1.png"})) << errors;
}

}  // namespace
}  // namespace trawlix
