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

// Each rule of RFC 9309 (its section in the row), then cases that real files and the large
// crawlers' parsers make of what the RFC leaves open ("practice"). Each is read for Trawlix
// (and BadBot where the row's user agent names it) and decides one path.
TEST(RobotsTxt, EachRuleDecidesItsPath) {
  const struct {
    const char* section;
    const char* text;
    const char* path;
    bool allowed;
    const char* agent = "Trawlix/1.70";
  } cases[] = {
      // 2.2.1: the product token, in any case, up to what a token cannot hold.
      {"2.2.1", "user-agent: trawlix\ndisallow: /x", "/x", false},
      {"2.2.1", "user-agent: TRAWLIX/2.0\ndisallow: /x", "/x", false},
      {"2.2.1", "user-agent: Trawlixbot\ndisallow: /x", "/x", true},
      {"2.2.1", "user-agent: Trawlix\nallow: /\nuser-agent: *\ndisallow: /", "/x", true},
      {"2.2.1", "user-agent: other\ndisallow: /\nuser-agent: *\ndisallow: /x", "/y", true},
      {"2.2.1", "user-agent: other\ndisallow: /", "/x", true},  // no group, no "*": no rules
      {"2.2.1", "user-agent: *\ndisallow: /a\nuser-agent: *\ndisallow: /b", "/b", false},
      {"2.2.1",
       "user-agent: trawlix\ndisallow: /a\n\nuser-agent: other\ndisallow: /b\n"
       "user-agent: trawlix\ndisallow: /c\n",
       "/c", false},  // matching groups combine
      {"2.2.1", "user-agent: a\nuser-agent: trawlix\nuser-agent: b\ndisallow: /x", "/x", false},
      // The first product token of the agent the user set counts besides Trawlix's.
      {"2.2.1", "user-agent: BadBot\ndisallow: /x", "/x", false, "BadBot/1.0 (+http://b.test/)"},
      {"2.2.1", "user-agent: BadBot\ndisallow: /x\nuser-agent: Trawlix\ndisallow: /y", "/y", false,
       "BadBot/1.0"},
      {"2.2.1", "user-agent: BadBot\ndisallow: /x\nuser-agent: *\ndisallow: /y", "/y", true,
       "BadBot/1.0"},
      // 2.2.2: the longest match decides, in octets; an allow wins a tie; empty is no rule.
      {"2.2.2", "user-agent: *\ndisallow: /\nallow: /p", "/page", true},
      {"2.2.2", "user-agent: *\nallow: /p\ndisallow: /pa", "/page", false},
      {"2.2.2", "user-agent: *\ndisallow: /page\nallow: /page", "/page", true},
      {"2.2.2", "user-agent: *\nallow: /page\ndisallow: /page", "/page", true},
      {"2.2.2", "user-agent: *\ndisallow: /pag*\nallow: /page", "/page", true},
      {"2.2.2", "user-agent: *\ndisallow:", "/anything", true},
      // 5.2: the RFC's example of the longest match.
      {"5.2", "user-agent: *\nallow: /example/page/\ndisallow: /example/page/disallowed.gif",
       "/example/page/disallowed.gif", false},
      {"5.2", "user-agent: *\nallow: /example/page/\ndisallow: /example/page/disallowed.gif",
       "/example/page/other.gif", true},
      {"2.2.2", "user-agent: *\nallow:\ndisallow: /", "/x", false},
      {"2.2.2", "user-agent: *\ndisallow: /", "/robots.txt", true},
      {"2.2.2", "user-agent: *\ndisallow: /x", "/x?y=1", false},
      {"2.2.2", "user-agent: *\ndisallow: /x?y", "/x?y=1", false},
      {"2.2.2", "user-agent: *\ndisallow: /X", "/x", true},  // paths are case-sensitive
      // 2.2.2: both sides percent-encoded alike before they are compared.
      {"2.2.2", "user-agent: *\ndisallow: /ツ/", "/%E3%83%84/a.png", false},
      {"2.2.2", "user-agent: *\ndisallow: /%E3%83%84/", "/ツ/a.png", false},
      {"2.2.2", "user-agent: *\ndisallow: /%e3%83%84/", "/%E3%83%84/a.png", false},
      {"2.2.2", "user-agent: *\ndisallow: /%aa", "/%AA", false},
      {"2.2.2", "user-agent: *\ndisallow: /foo/bar/%62%61%7A", "/foo/bar/baz", false},
      {"2.2.2", "user-agent: *\ndisallow: /foo/bar/baz", "/foo/bar/%62%61%7A", false},
      {"2.2.2", "user-agent: *\ndisallow: /foo/bar?baz=https://foo.bar",
       "/foo/bar?baz=https%3A%2F%2Ffoo.bar", false},
      {"2.2.2", "user-agent: *\ndisallow: /a%2Fb", "/a%2fb", false},
      {"2.2.2", "user-agent: *\ndisallow: /100%25", "/100%", false},
      {"2.2.2", "user-agent: *\ndisallow: /100%", "/100%25", false},
      // 2.2.3: "*" any octets, a final "$" the end, "#" a comment; %2A and %24 literal.
      {"2.2.3", "user-agent: *\ndisallow: /*.php", "/a/b.php?x=1", false},
      {"2.2.3", "user-agent: *\ndisallow: /*.php$", "/a/b.php?x=1", true},
      {"2.2.3", "user-agent: *\ndisallow: /*.php$", "/a/b.php", false},
      {"2.2.3", "user-agent: *\ndisallow: /page$", "/page", false},
      {"2.2.3", "user-agent: *\ndisallow: /page$", "/page.html", true},
      {"2.2.3", "user-agent: *\ndisallow: /$", "/", false},
      {"2.2.3", "user-agent: *\ndisallow: /$", "/x", true},
      {"2.2.3", "user-agent: *\ndisallow: /private*/data", "/private-x/data/1", false},
      {"2.2.3", "user-agent: *\ndisallow: /a*b*c$", "/aXbYc", false},
      {"2.2.3", "user-agent: *\ndisallow: /a*b*c$", "/aXbYcZ", true},
      {"2.2.3", "user-agent: *\ndisallow: /a**b", "/aXb", false},
      {"2.2.3", "user-agent: *\ndisallow: /a%2Ab", "/a*b", false},
      {"2.2.3", "user-agent: *\ndisallow: /a%2Ab", "/aXb", true},
      {"2.2.3", "user-agent: *\ndisallow: /a*b", "/a%2Ab", false},
      {"2.2.3", "user-agent: *\ndisallow: /price%24", "/price$", false},
      {"2.2.3", "user-agent: *\ndisallow: /price$x", "/price$x", false},  // "$" inside: literal
      {"2.2.3", "User-Agent: *\r\nDISALLOW: /x # a note\r\n", "/x/y", false},
      {"2.2.3", "# nothing but notes\n", "/x", true},
      // 2.2.4: other records end no group.
      {"2.2.4", "user-agent: trawlix\ncrawl-delay: 5\nuser-agent: other\ndisallow: /x", "/x",
       false},
      {"2.2.4", "user-agent: trawlix\nsitemap: http://s.test/m.xml\nuser-agent: o\ndisallow: /x",
       "/x", false},
      {"2.2.4", "user-agent: trawlix\nnoindex: /y\ndisallow: /x", "/x", false},
      {"2.2.4", "user-agent: trawlix\ndisallow: /x\nsitemap: http://s.test/m.xml\ndisallow: /y",
       "/y", false},
      // What the RFC leaves open, as the large crawlers' parsers read it.
      {"practice", "\xEF\xBB\xBFuser-agent: *\ndisallow: /x", "/x", false},  // byte order mark
      {"practice", "user-agent: *\rdisallow: /x\r", "/x", false},            // CR alone
      {"practice", "user-agent:*\ndisallow:/x", "/x", false},
      {"practice", "  user-agent : * \n\tdisallow :\t/x  ", "/x", false},
      {"practice", "user-agent: *  # everyone\ndisallow: /x", "/x", false},
      {"practice", "user-agent * \ndisallow /x", "/x", false},  // no colon
      {"practice", "useragent: *\ndisallow: /x", "/x", false},
      {"practice", "user agent: *\ndissallow: /x", "/x", false},
      {"practice", "user-agent: *\ndisalow: /x", "/x", false},
      {"practice", "disallow: /x\n", "/x", true},  // a rule before any group
      {"practice", "user-agent: *\ndisallow: *.gif", "/a/b.gif", false},
      {"practice", "user-agent: *\ndisallow: /*?", "/list?page=2", false},
      {"practice", "user-agent: *\ndisallow: /*?", "/list", true},
      {"practice", "user-agent: *\ndisallow: /*?*sort=", "/list?page=2&sort=up", false},
      {"practice", "user-agent: *\nallow: /$\ndisallow: /", "/", true},
      {"practice", "user-agent: *\nallow: /$\ndisallow: /", "/page", false},
      {"practice", "user-agent: *\ndisallow: /a b", "/a%20b", false},
      {"practice", "user-agent: *\ndisallow: /x\n\nuser-agent: trawlix\n", "/x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + ": " + c.text + " -- " + c.path);
    std::vector<std::string> tokens = {"Trawlix"};
    const std::string_view own = ProductTokenOf(c.agent);
    if (own != "Trawlix") tokens.emplace_back(own);
    EXPECT_EQ(RobotsRules::Parse(c.text, tokens).Allows(c.path), c.allowed);
  }
  EXPECT_TRUE(RobotsRules::AllowAll().Allows("/anything"));

  // 2.5: a rule of 6 KiB against a URL of 8 KiB.
  const std::string longPath = "/" + std::string(6000, 'a');
  EXPECT_FALSE(RobotsRules::Parse("user-agent: *\ndisallow: " + longPath, "Trawlix")
                   .Allows(longPath + std::string(2000, 'b')));
}

TEST(RobotsTxt, TheProductTokenOfAnAgent) {
  const struct {
    const char* agent;
    const char* token;
  } cases[] = {{"BadBot/1.0 (+http://b.test/)", "BadBot"},
               {"Trawlix/1.70", "Trawlix"},
               {"  my_crawler-2", "my_crawler-"},
               {"Mozilla/5.0 (X11)", "Mozilla"},
               {"/1.0", ""},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(ProductTokenOf(c.agent), c.token) << c.agent;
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
