// What a render decides without a browser: which hosts are private, which pages are
// rendered, the stored options, and a fetcher whose browser cannot start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/settings_backend.h"
#include "render/browser_host.h"
#include "render/render_fetcher.h"
#include "render/render_session.h"
#include "render/render_settings.h"
#include "support/event_loop.h"
#include "support/fake_page_fetcher.h"
#include "support/temp_dir.h"

namespace trawlix {
namespace {

TEST(RenderRules, PrivateHosts) {
  const struct {
    const char* url;
    bool isPrivate;
  } cases[] = {
      {"http://127.0.0.1:8080/", true},
      {"http://127.9.9.9/", true},
      {"http://10.1.2.3/", true},
      {"http://172.16.0.1/", true},
      {"http://172.31.255.255/", true},
      {"http://172.32.0.1/", false},
      {"http://192.168.1.1/", true},
      {"http://169.254.169.254/", true},
      {"http://100.64.0.1/", true},
      {"http://100.128.0.1/", false},
      {"http://0.0.0.0/", true},
      {"http://[::1]/", true},
      {"http://[fe80::1]/", true},
      {"http://[fd00::1]/", true},
      {"http://[::ffff:10.0.0.1]/", true},
      {"http://[2001:db8::1]/", false},
      {"http://localhost:3000/", true},
      {"http://app.localhost/", true},
      {"https://example.com/", false},
      {"http://8.8.8.8/", false},
      // The parser's reading of a host counts, not its spelling.
      {"http://0x7f000001/", true},
      {"http://2130706433/", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPrivateHost(c.url), c.isPrivate) << c.url;
}

// A missing content type counts as HTML, and parameters such as the charset don't matter. An HTML
// type is not enough by itself: the 404 row is refused for its status.
TEST(RenderRules, OnlyHtmlDocumentsThatArrivedWholeAreRendered) {
  const struct {
    int status;
    const char* type;
    bool notAccepted;
    bool rendered;
  } cases[] = {
      {200, "text/html; charset=utf-8", false, true},
      {200, "application/xhtml+xml", false, true},
      {200, "", false, true},
      {200, "text/css", false, false},
      {200, "image/png", true, false},
      {404, "text/html", false, false},
  };
  for (const auto& c : cases) {
    PageResult result;
    result.received = true;
    result.statusCode = c.status;
    result.contentType = c.type;
    result.notAccepted = c.notAccepted;
    EXPECT_EQ(IsRenderableDocument(result), c.rendered) << c.status << " " << c.type;
  }
  // A result left at its defaults, without the received flag that the loop sets, must be refused
  // too.
  EXPECT_FALSE(IsRenderableDocument(PageResult{}));
}

TEST(BrowserSettingsStore, LoadsWhatIsRightAndSaysWhatIsNot) {
  testing::TempDir dir;
  testing::WriteFile(
      dir.File("a.conf"),
      "[General]\nrendersandbox=0\nrenderdeadline=30\nrendermemory=512\nrenderslots=2\n"
      "renderheld=48\nrenderimagerequests=10\nrenderrequests=30\n");
  IniSettingsBackend good(dir.File("a.conf"));
  std::vector<std::string> corrected;
  BrowserSettings settings = LoadBrowserSettings(good, corrected);
  EXPECT_TRUE(corrected.empty());
  EXPECT_FALSE(settings.sandbox);
  EXPECT_EQ(settings.protocolDeadlineSeconds, 30);
  // The stored number counts units of 2^20 bytes, so 512 becomes 536870912; renderheld below is
  // scaled the same way.
  EXPECT_EQ(settings.memoryCapBytes, int64_t{512} << 20);
  EXPECT_EQ(settings.renderSlots, 2);
  EXPECT_EQ(settings.budget.maxHeldBytes, int64_t{48} << 20);
  EXPECT_EQ(settings.budget.maxImageRequests, 10);
  EXPECT_EQ(settings.budget.maxRequests, 30);

  testing::WriteFile(dir.File("b.conf"),
                     "[General]\nrendersandbox=2\nrenderdeadline=x\nrendermemory=1\nrenderslots=0\n"
                     "renderheld=1\nrenderimagerequests=0\nrenderrequests=-5\n");
  IniSettingsBackend wrong(dir.File("b.conf"));
  // The list is emptied so that the count below covers the second file alone: seven bad keys, one
  // entry for each.
  corrected.clear();
  settings = LoadBrowserSettings(wrong, corrected);
  EXPECT_EQ(corrected.size(), 7U);
  const BrowserSettings defaults;
  EXPECT_TRUE(settings.sandbox);
  EXPECT_EQ(settings.protocolDeadlineSeconds, defaults.protocolDeadlineSeconds);
  EXPECT_EQ(settings.memoryCapBytes, defaults.memoryCapBytes);
  // This and the two request budgets are compared with literals, so a change of those fallback
  // values fails here, while the comparisons with defaults would follow it.
  EXPECT_EQ(settings.renderSlots, 1);
  EXPECT_EQ(settings.budget.maxHeldBytes, defaults.budget.maxHeldBytes);
  EXPECT_EQ(settings.budget.maxImageRequests, 1000);
  EXPECT_EQ(settings.budget.maxRequests, 2000);
}

// The jobs of a process render one page at a time (renderslots): each render waits for its
// turn, in the order they asked, and a render that gives up its turn passes it on.
TEST(RenderSlots, RendersTakeTurnsAtTheBrowser) {
  BrowserSettings oneAtATime;
  oneAtATime.renderSlots = 1;
  BrowserHost browsers(oneAtATime);
  std::vector<char> granted;
  // The returned id is what CancelRenderWait takes; the callback records the order in which turns
  // are granted.
  const auto wait = [&](char name) {
    return browsers.WaitForRenderSlot([&granted, name] { granted.push_back(name); });
  };
  wait('a');
  const int b = wait('b');
  wait('c');
  // The wait ends at the first grant, and the checks after it show that b and c are still queued
  // behind a.
  ASSERT_TRUE(testing::WaitUntil([&] { return !granted.empty(); }));
  EXPECT_EQ(granted, std::vector<char>{'a'});
  EXPECT_EQ(browsers.Rendering(), 1);
  // b leaves while still queued, before a's turn ends, so the freed slot has to skip it.
  browsers.CancelRenderWait(b);
  browsers.EndRender();  // a's render ends: c's turn, b having left
  ASSERT_TRUE(testing::WaitUntil([&] { return granted.size() == 2; }));
  EXPECT_EQ(granted.back(), 'c');
  browsers.EndRender();
  EXPECT_EQ(browsers.Rendering(), 0);
  // A turn given and left before it was taken goes to the next render.
  const int d = wait('d');
  wait('e');
  // The slot was free when d asked, and the event loop has not been served since, so d leaves
  // before the test has seen its grant. If the slot stayed with d, e would never be called.
  browsers.CancelRenderWait(d);
  // a and c are already recorded, so the third entry has to be e.
  ASSERT_TRUE(testing::WaitUntil([&] { return granted.size() == 3; }));
  EXPECT_EQ(granted.back(), 'e');
  EXPECT_EQ(browsers.Rendering(), 1);
}

TEST(BrowserMemory, AProcessGroupsMemoryIsReadFromProc) {
  EXPECT_GT(GroupMemoryBytes(::getpgrp()), int64_t{1} << 20);
  // 0x7ffffff0 is far above the highest process id Linux hands out, so no such group exists and
  // the sum is 0.
  EXPECT_EQ(GroupMemoryBytes(0x7ffffff0), 0);
}

// A browser that cannot be started leaves every page as it came, and says so once.
TEST(RenderFetcherWithoutBrowser, PagesComeAsTheyCameWithOneNote) {
  BrowserHost browsers(BrowserSettings{.executable = "/nonexistent/browser", .sandbox = false});
  // The pages are added before the fetcher takes ownership of this transport, since the pointer is
  // empty after the move.
  auto transport = std::make_unique<testing::FakePageFetcher>();
  PageResult page = testing::FakePageFetcher::Page("<img src=a.png>");
  page.contentType = "text/html";
  transport->Add("http://a.test/1", page);
  transport->Add("http://a.test/2", page);
  transport->Add("http://a.test/3", page);
  RenderFetcher fetcher(std::move(transport), browsers, {});
  std::map<std::string, PageResult> results;
  for (const char* url : {"http://a.test/1", "http://a.test/2"}) {
    fetcher.Fetch({.url = url, .render = true},
                  [&results, url](FetchId, PageResult& result) { results[url] = result; });
  }
  // This request doesn't ask for rendering, so it shows a plain fetch passing through beside the
  // two that do.
  fetcher.Fetch({.url = "http://a.test/3"},
                [&results](FetchId, PageResult& result) { results["3"] = result; });
  ASSERT_TRUE(testing::WaitUntil([&] { return results.size() == 3; }));
  // Notes are counted over all results, so the test doesn't depend on which page carries the
  // single one.
  int notes = 0;
  for (const auto& [url, result] : results) {
    EXPECT_TRUE(result.received) << url;
    EXPECT_EQ(result.body, "<img src=a.png>");
    EXPECT_TRUE(result.rendered.empty());
    if (!result.renderNote.empty()) {
      ++notes;
      EXPECT_TRUE(result.renderNote.starts_with("rendering is off: cannot start"))
          << result.renderNote;
    }
  }
  EXPECT_EQ(notes, 1);
  EXPECT_FALSE(browsers.Alive());
}

}  // namespace
}  // namespace trawlix
