// A render of a page on a public address reaches no private address, judged by the address
// the transport connects to: a name that resolves to loopback and a redirect to it are refused
// as a literal is, directly, on Trawlix's own redirects and through a proxy (whose own
// address is never judged). 127.0.0.2 stands for the public site here, through the render's
// test-only address rule; the rest of loopback stays private.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/browser_host.h"
#include "render/render_fetcher.h"
#include "support/event_loop.h"
#include "support/http_env.h"
#include "support/loopback_server.h"
#include "transport/http_get.h"
#include "transport/private_address.h"
#include "transport/transfer_pool.h"

namespace trawlix {
namespace {

using testing::LoopbackServer;
using testing::Route;

bool PrivateButTheSite(std::string_view address) {
  return address != "127.0.0.2" && IsPrivateAddress(address);
}

TEST(RenderAddress, APublicPagesRequestsReachNoPrivateAddressByNameOrRedirect) {
  if (FindBrowserExecutable().empty()) GTEST_SKIP() << "the headless browser is not installed";
  testing::ClearProxyEnvironment();
  LoopbackServer inside;  // 127.0.0.1
  LoopbackServer site("127.0.0.2");
  LoopbackServer proxy;  // a proxy on loopback, which answers as the site would
  const std::string insideName = "inside.test:" + std::to_string(inside.Port());
  const std::string page =
      "<!doctype html><html><body><img src=/own.png>"
      "<img src='http://" +
      insideName + "/by-name.png'><img src=/hop></body></html>";
  const std::string redirectTarget =
      "http://127.0.0.1:" + std::to_string(inside.Port()) + "/by-redirect.png";
  for (LoopbackServer* server : {&site, &proxy}) {
    const std::string prefix = server == &proxy ? site.Url("") : "";
    server->Add(prefix + "/page.html", Route::Page(page));
    server->Add(prefix + "/own.png", Route::Image(300, "image/png"));
    server->Add(prefix + "/hop", Route::Redirect(redirectTarget));
  }
  inside.Add("/by-name.png", Route::Image(300, "image/png"));
  inside.Add("/by-redirect.png", Route::Image(300, "image/png"));

  const struct {
    const char* way;
    bool ownRedirects;  // the job's own headers: Trawlix follows each hop itself
    bool throughProxy;
  } cases[] = {
      {"direct, libcurl's redirects", false, false},
      {"direct, Trawlix's own redirects", true, false},
      {"through a proxy", false, true},
  };
  TransferPool pool;
  BrowserSettings settings;
  settings.sandbox = false;  // the tests may run as root
  settings.protocolDeadlineSeconds = 30;
  BrowserHost browsers(settings);
  browsers.Acquire();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    auto manners = std::make_shared<HostManners>();
    manners->resolve = {insideName + ":127.0.0.1"};
    if (c.ownRedirects) manners->headers = {HeaderRule{"127.0.0.2", false, "X-Gallery: members"}};
    if (c.throughProxy) {
      manners->proxy = HostManners::Proxy::This;
      manners->proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());
    }
    RenderRules rules;
    rules.timeout = std::chrono::seconds(60);
    rules.privateAddress = PrivateButTheSite;
    RenderFetcher fetcher(std::make_unique<TMFHttpGet>(pool), browsers, std::move(rules));
    std::optional<PageResult> result;
    fetcher.Fetch(PageRequest{.url = site.Url("/page.html"),
                              .agent = "TrawlixTest/1.0",
                              .maxBodyBytes = int64_t{1} << 20,
                              .accept = PageRequest::Accept::Document,
                              .render = true,
                              .manners = manners},
                  [&result](FetchId, PageResult& done) { result = std::move(done); });
    ASSERT_TRUE(testing::WaitUntil([&] { return result.has_value(); }, 120000));
    ASSERT_TRUE(result->received) << result->failureText;
    // Directly the address is the connection's; through the proxy, the name's.
    EXPECT_NE(result->renderNote.find(c.throughProxy ? "by-name.png (refused: inside.test is at "
                                                     : "by-name.png (refused: its server is at "),
              std::string::npos)
        << result->renderNote;
    EXPECT_NE(result->renderNote.find("127.0.0.1, a private address a public page may not reach"),
              std::string::npos)
        << result->renderNote;

    // The page's own image came, through the proxy when there is one; nothing reached inside.
    const LoopbackServer& asked = c.throughProxy ? proxy : site;
    bool ownAsked = false;
    for (const auto& request : asked.Requests()) {
      ownAsked = ownAsked || request.target.ends_with("/own.png");
      EXPECT_EQ(request.target.find("by-name"), std::string::npos) << request.target;
      EXPECT_EQ(request.target.find("by-redirect"), std::string::npos) << request.target;
    }
    EXPECT_TRUE(ownAsked);
  }
  EXPECT_TRUE(inside.Requests().empty());
  bool gone = false;
  browsers.Release([&gone] { gone = true; });
  EXPECT_TRUE(testing::WaitUntil([&] { return gone; }, 60000));
}

}  // namespace
}  // namespace trawlix
