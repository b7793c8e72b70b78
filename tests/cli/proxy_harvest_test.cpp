// trawlix-harvest through a real HTTP proxy (Debian's tinyproxy, started here on a free
// loopback port with a configuration this test writes), and around it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <set>
#include <string>

#include "cli/harvest_cli_fixture.h"
#include "support/event_loop.h"
#include "support/loopback_server.h"
#include "support/loopback_socket.h"
#include "support/scoped_env.h"

namespace trawlix {
namespace {

using testing::LoopbackServer;
using testing::Route;

constexpr char kTinyproxy[] = "/usr/bin/tinyproxy";

// A free loopback port: bound, then let go.
uint16_t FreePort() {
  uint16_t port = 0;
  ::close(testing::ListenOnLoopback(port));
  return port;
}

class ProxyHarvestTest : public HarvestCliTest {
 protected:
  void SetUp() override {
    if (::access(kTinyproxy, X_OK) != 0) GTEST_SKIP() << "tinyproxy is not installed";
    proxyPort = FreePort();
    testing::WriteFile(dir.File("tinyproxy.conf"),
                       "Port " + std::to_string(proxyPort) +
                           "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\nAllow 127.0.0.1\n");
    proxy.setProcessChannelMode(QProcess::MergedChannels);
    proxy.start(kTinyproxy, {"-d", "-c", QString::fromStdString(dir.File("tinyproxy.conf"))});
    ASSERT_TRUE(proxy.waitForStarted());
    // Ready when it says it accepts connections.
    ASSERT_TRUE(testing::WaitUntil([&] {
      proxy.waitForReadyRead(50);
      proxyLog += proxy.readAll().toStdString();
      return proxyLog.find("Accepting connections") != std::string::npos;
    })) << proxyLog;
    site.Add("/", Route::Page("<img src=\"/a.png\"> x"));
    site.Add("/a.png", Route::Image(300, "image/png"));
  }

  void TearDown() override {
    if (proxy.state() != QProcess::NotRunning) {
      proxy.kill();
      proxy.waitForFinished();
    }
  }

  std::string ProxyUrl() const { return "http://127.0.0.1:" + std::to_string(proxyPort); }

  QStringList Args(QStringList extra) const {
    extra << "--save-path" << QString::fromStdString(dir.File("saved"))
          << QString::fromStdString(site.Url("/"));
    return extra;
  }

  // Whether every request the site saw came through the proxy (which says so in Via), or
  // none did.
  std::set<bool> CameThroughTheProxy() const {
    std::set<bool> seen;
    for (const auto& request : site.Requests()) {
      seen.insert(request.Header("Via").value_or("").find("tinyproxy") != std::string::npos);
    }
    return seen;
  }

  LoopbackServer site;
  QProcess proxy;
  std::string proxyLog;
  uint16_t proxyPort = 0;
};

TEST_F(ProxyHarvestTest, AHarvestGoesThroughTheProxyGiven) {
  const RunResult run = Run(Args({"--proxy", QString::fromStdString(ProxyUrl())}));
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(Saved(dir.File("saved/127.0.0.1")), std::set<std::string>{"a.png"});
  EXPECT_EQ(CameThroughTheProxy(), std::set<bool>{true});
}

TEST_F(ProxyHarvestTest, TheSystemsProxyIsTakenAndNoProxyGoesAroundIt) {
  const testing::ScopedEnv environment("http_proxy", ProxyUrl());
  RunResult run = Run(Args({}));
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(CameThroughTheProxy(), std::set<bool>{true});

  LoopbackServer direct;
  direct.Add("/", Route::Page("<img src=\"/a.png\"> x"));
  direct.Add("/a.png", Route::Image(300, "image/png"));
  run = Run({"--no-proxy", "--save-path", QString::fromStdString(dir.File("direct")),
             QString::fromStdString(direct.Url("/"))});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  ASSERT_FALSE(direct.Requests().empty());
  for (const auto& request : direct.Requests()) EXPECT_FALSE(request.Header("Via"));
}

// The stored proxy and its no-proxy list: the site goes through the proxy, the host the list
// names goes direct, as the proxy's own log and the servers' Via headers say.
TEST_F(ProxyHarvestTest, TheStoredNoProxyListSendsItsHostsDirect) {
  LoopbackServer listed("127.0.0.2");
  listed.Add("/b.png", Route::Image(300, "image/png"));
  site.Add("/both.html",
           Route::Page("<img src=\"/a.png\"><img src=\"" + listed.Url("/b.png") + "\"> x"));
  std::filesystem::create_directories(dir.File("config/Trawlix"));
  testing::WriteFile(dir.File("config/Trawlix/Trawlix.conf"),
                     "[General]\nproxy=url\nproxyurl=" + ProxyUrl() + "\nnoproxy=127.0.0.2\n");
  const RunResult run = Run({"--save-path", QString::fromStdString(dir.File("saved")),
                             QString::fromStdString(site.Url("/both.html"))});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(Saved(dir.File("saved/127.0.0.1")), (std::set<std::string>{"a.png", "b.png"}));
  EXPECT_EQ(CameThroughTheProxy(), std::set<bool>{true});
  ASSERT_FALSE(listed.Requests().empty());
  for (const auto& request : listed.Requests()) EXPECT_FALSE(request.Header("Via"));
  proxy.waitForReadyRead(50);
  proxyLog += proxy.readAll().toStdString();
  EXPECT_NE(proxyLog.find(site.Url("/both.html")), std::string::npos) << proxyLog;
  EXPECT_EQ(proxyLog.find("127.0.0.2"), std::string::npos) << proxyLog;
}

TEST_F(ProxyHarvestTest, AProxyThatCannotBeReachedFailsTheStartPageWithWhy) {
  const std::string dead = "http://127.0.0.1:" + std::to_string(FreePort());
  const RunResult run = Run(Args({"--proxy", QString::fromStdString(dead)}));
  EXPECT_EQ(run.exitCode, 3) << run.errors;
  EXPECT_NE(run.errors.find("failed: " + site.Url("/") + ": "), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("connect"), std::string::npos) << run.errors;
  EXPECT_TRUE(site.Requests().empty());
}

}  // namespace
}  // namespace trawlix
