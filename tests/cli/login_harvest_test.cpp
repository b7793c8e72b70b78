// trawlix-harvest with the user name and password of its start URL: answered to the server
// that asks, taken to no other host, and written nowhere.
#include <gtest/gtest.h>

#include <QStringList>
#include <set>
#include <string>

#include "cli/harvest_cli_fixture.h"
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

}  // namespace
}  // namespace trawlix
