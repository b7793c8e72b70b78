/*
 * Checks which paths a robots.txt lets a crawler fetch. RobotsRules::Parse takes the whole text
 * and the crawler's name, settles on the rules that apply to that name, and Allows and CrawlDelay
 * then answer from those alone. The tables therefore parse anew for each row, even where the text
 * is the same. Paths are given with their query string, which patterns can match as well.
 */
#include "transport/robots_txt.h"

#include <gtest/gtest.h>

#include <string>

namespace trawlix {
namespace {

// The example of RFC 9309 (section 5.1), and what each crawler may fetch by it.
constexpr char kRfcExample[] =
    "User-Agent: *\n"
    "Disallow: *.gif$\n"
    "Disallow: /example/\n"
    "Allow: /publications/\n"
    "\n"
    "User-Agent: foobot\n"
    "Disallow:/\n"
    "Allow:/example/page.html\n"
    "Allow:/example/allowed.gif\n"
    "\n"
    "User-Agent: barbot\n"
    "User-Agent: bazbot\n"
    "Disallow: /example/page.html\n"
    "\n"
    "User-Agent: quxbot\n";

// A group that names the crawler replaces the "*" group instead of adding to it. That is why
// bazbot may fetch /example/other.html, although "*" disallows /example/, and why quxbot, whose
// own group is empty, may fetch anything.
TEST(RobotsTxt, TheRfcExampleForEachCrawler) {
  const struct {
    const char* agent;
    const char* path;
    bool allowed;
  } cases[] = {
      {"foobot", "/example/page.html", true},
      {"foobot", "/example/allowed.gif", true},
      {"foobot", "/other", false},
      {"FooBot", "/", false},  // the token matches in any case
      {"barbot", "/example/page.html", false},
      {"bazbot", "/example/page.html", false},
      {"bazbot", "/example/other.html", true},
      {"quxbot", "/example/page.html", true},  // its group has no rules
      {"Trawlix", "/a.gif", false},            // no group of its own: "*"
      {"Trawlix", "/a.gif?size=2", true},      // "$" ends the path
      {"Trawlix", "/example/x.html", false},
      {"Trawlix", "/publications/x", true},
      {"Trawlix", "/robots.txt", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RobotsRules::Parse(kRfcExample, c.agent).Allows(c.path), c.allowed)
        << c.agent << " " << c.path;
  }
}

// Length is measured on the pattern, not by the order of lines. For /page, "/p" (2 characters)
// beats "/" (1) and allows, while "/pa" (3) beats "/p" and disallows. The name is compared up to
// its version, so Trawlix/1.70 is this crawler's group and Trawlixbot is not.
TEST(RobotsTxt, TheLongestMatchDecidesAndAllowWinsATie) {
  const struct {
    const char* text;
    const char* path;
    bool allowed;
  } cases[] = {
      {"user-agent: *\ndisallow: /\nallow: /p", "/page", true},
      {"user-agent: *\nallow: /p\ndisallow: /pa", "/page", false},
      {"user-agent: *\ndisallow: /page\nallow: /page", "/page", true},
      {"user-agent: *\ndisallow: /*.php", "/a/b.php?x=1", false},
      {"user-agent: *\ndisallow: /*.php$", "/a/b.php?x=1", true},
      {"user-agent: *\ndisallow: /private*/data", "/private-x/data/1", false},
      {"user-agent: *\ndisallow: /a*b*c$", "/aXbYc", false},
      {"user-agent: *\ndisallow: /a*b*c$", "/aXbYcZ", true},
      {"user-agent: *\ndisallow:", "/anything", true},  // an empty Disallow allows
      {"User-Agent: *\r\nDISALLOW: /x # a note\r\n", "/x/y", false},
      {"# nothing but notes\n", "/x", true},
      {"disallow: /x\n", "/x", true},  // a rule before any group
      {"user-agent: Trawlix/1.70\ndisallow: /x\nuser-agent: *\nallow: /", "/x", false},
      {"user-agent: Trawlixbot\ndisallow: /x\n", "/x", true},  // another crawler's token
      {"user-agent: trawlix\ndisallow: /a\n\nuser-agent: other\ndisallow: /b\n"
       "user-agent: trawlix\ndisallow: /c\n",
       "/c", false},  // its groups are combined
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RobotsRules::Parse(c.text, "Trawlix").Allows(c.path), c.allowed)
        << c.text << " -- " << c.path;
  }
  EXPECT_TRUE(RobotsRules::AllowAll().Allows("/anything"));
}

// A file built to make matching slow costs time linear in what it holds.
TEST(RobotsTxt, AHostileFileIsReadAndMatchedInBoundedWork) {
  std::string hostile = "user-agent: *\n";
  // The pattern is a slash, a thousand times "a*", then "b$": 2003 characters. A matcher that
  // backtracks would try countless ways to share the letters of the path among the stars before it
  // found no b at the end.
  std::string stars = "/";
  for (int i = 0; i < 1000; ++i) stars += "a*";
  stars += "b$";
  while (hostile.size() < 2 * kMaxRobotsBytes) hostile += "disallow: " + stars + "\n";
  const RobotsRules rules = RobotsRules::Parse(hostile, "Trawlix");
  // Without a final b no rule matches, which is the costly case; with it the same rules match and
  // disallow. No clock is read here: a matcher that blows up shows as a test that does not finish.
  const std::string path = "/" + std::string(4000, 'a');
  EXPECT_TRUE(rules.Allows(path));
  EXPECT_FALSE(rules.Allows(path + "b"));
}

TEST(RobotsTxt, CrawlDelayOfTheChosenGroup) {
  // 2.5 has an exact binary form, so comparing doubles for equality holds here.
  EXPECT_EQ(RobotsRules::Parse("user-agent: *\ncrawl-delay: 2.5\n", "Trawlix").CrawlDelay(), 2.5);
  // A delay set for another crawler must not leak into this one's rules.
  EXPECT_EQ(RobotsRules::Parse("user-agent: other\ncrawl-delay: 9\n", "Trawlix").CrawlDelay(),
            std::nullopt);
  // A value that is no number counts as no delay at all, not as a delay of 0.
  EXPECT_EQ(RobotsRules::Parse("user-agent: *\ncrawl-delay: soon\n", "Trawlix").CrawlDelay(),
            std::nullopt);
}

}  // namespace
}  // namespace trawlix
