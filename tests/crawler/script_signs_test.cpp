/*
 * Checks LooksScriptBuilt, which guesses from a page's HTML alone whether its scripts still have
 * to fill it in. The first test gives it short inline snippets, where a sign often stands next to
 * a look-alike that must not count. The second gives it whole fixture pages read from disk, so
 * that the signs are also tried amid ordinary markup.
 */
#include "crawler/script_signs.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fixture_site.h"
#include "support/temp_dir.h"

namespace trawlix {
namespace {

TEST(ScriptSigns, EachSignAndItsLookAlikes) {
  // An empty root element counts, but one that already holds an h1 does not, and id="apple" must
  // not match app. A placeholder data: picture counts only while no data-src names the real one.
  const struct {
    const char* html;
    bool built;
  } cases[] = {
      {R"(<body><div id="__next"></div></body>)", true},
      {"<body><div id=root>\n  </div><script src=app.js></script>", true},
      {"<body><main id='app'></main>", true},
      {R"(<div id="root"><h1>Rendered on the server</h1></div>)", false},
      {R"(<div id="apple"></div>)", false},
      {R"(<script id="__NEXT_DATA__" type="application/json">{}</script>)", true},
      {"<script>window.__NUXT__={}</script>", true},
      {"<photo-grid></photo-grid>", true},
      {"<photo-grid><img src=a.jpg></photo-grid>", false},
      {"<script>fetch('/api/photos')</script>", true},
      {"<script>new IntersectionObserver(show)</script>", true},
      {"<script src=lazy.js>IntersectionObserver</script>", false},
      {"<script>var a = 1;</script><p>fetch( is a word in a text</p>", false},
      {"<img>", true},
      {R"(<img src="data:image/gif;base64,R0lGOD">)", true},
      {R"(<img src="" alt="x">)", true},
      {R"(<img src="data:image/gif;base64,R0lGOD" data-src="real.jpg">)", false},
      {R"(<img srcset="a.jpg 1x, b.jpg 2x">)", false},
      {R"(<IMG SRC="a.jpg">)", false},
      {"<!-- <img> --><img src=a.jpg>", false},
      {"<script>document.write('<img>')</script><img src=a.jpg>", false},
      // Tags and their ends in capitals, as older pages write them.
      {"<SCRIPT>fetch('/api/photos')</SCRIPT>", true},
      {"<SCRIPT SRC=app.js></SCRIPT><DIV ID=root></DIV>", true},
      {"<SCRIPT>var a = 1;</SCRIPT><IMG>", true},
      {"<STYLE>p{}</STYLE><Photo-Grid></Photo-Grid>", true},
      {"<p>plain text and <a href=x.html>a link</a></p>", false},
      {"", false},
  };
  // EXPECT lets the table run on after a mismatch, and the snippet is printed to tell which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(LooksScriptBuilt(c.html), c.built) << c.html;
}

// The fixture site of the render tests: five pages built by their scripts, four plain ones.
TEST(ScriptSigns, TheRenderFixturePages) {
  // The page name is streamed, since the loop would hide which file failed.
  for (const char* page : {"json", "api", "scroll", "lazy", "shadow"}) {
    EXPECT_TRUE(LooksScriptBuilt(
        testing::ReadFile(testing::TestDataPath("render/" + std::string(page) + ".html"))))
        << page;
  }
  for (const char* page : {"index", "plain-gallery", "plain-blog", "plain-links"}) {
    EXPECT_FALSE(LooksScriptBuilt(
        testing::ReadFile(testing::TestDataPath("render/" + std::string(page) + ".html"))))
        << page;
  }
}

}  // namespace
}  // namespace trawlix
