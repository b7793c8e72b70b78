#include "crawler/css_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trawlix {
namespace {

// An import is marked in the text itself, so a row checks target and kind at once: @import
// "base.css" gives "import base.css", while url(x.png) gives just "x.png".
std::vector<std::string> Scan(const std::string& css) {
  std::vector<std::string> found;
  ScanCss(css, [&](const CssReference& reference) {
    found.push_back((reference.isImport ? "import " : "") + reference.url);
  });
  return found;
}

TEST(ScanCss, FindsUrlValuesInEveryForm) {
  const struct {
    const char* css;
    std::vector<std::string> found;
  } cases[] = {
      {"a{background:url(x.png)}", {"x.png"}},
      {"a{background:url( 'y.png' )}", {"y.png"}},
      {"a{background:URL(\"z.png\")}", {"z.png"}},
      {"a{background:url(\"a b.png\")}", {"a b.png"}},
      {"a{background:url(\"q\\\".png\")}", {"q\".png"}},
      {"a{background:url(e\\2e png)}", {"e.png"}},  // a hex escape and the blank that ends it
      {"/* url(no.png) */ a{background:url(yes.png)}", {"yes.png"}},
      {"a{content:\"url(not.png)\"}", {}},
      {"a{background:url()}", {}},
      {"a{background:myurl(no.png)}", {}},
      {"@import \"base.css\"; @import url(more.css) screen;",
       {"import base.css", "import more.css"}},
      // image-set(): the option of the largest resolution, url() or a bare string.
      {"a{background:image-set(url(1x.png) 1x, url(2x.png) 2x)}", {"2x.png"}},
      {"a{background:-webkit-image-set('a.png' 1x, \"b.png\" 3x, 'c.png' 2x)}", {"b.png"}},
      {"a{background:image-set('a.png' 192dpi, 'b.png' 1.5dppx)}", {"a.png"}},
      {"a{background:image-set('a.avif' type('image/avif') 2x, 'b.jpg' 1x)}", {"a.avif"}},
      {"a{background:image-set('a.txt' type('text/plain') 2x, 'b.jpg')}", {"b.jpg"}},
      {"a{background:image-set('only.png'), url(after.png)}", {"only.png", "after.png"}},
      // An option that is a gradient is no image, and does not end the image-set().
      {"a{background:image-set(linear-gradient(red, blue) 1x, url(two.gif) 2x,"
       " url(one-half.gif) 1.5x)}",
       {"two.gif"}},
      {"a{background:image-set(radial-gradient(rgb(1,2,3), red) 3x, 'a.png' 1x)}", {"a.png"}},
      {"a{background:url(never-closed.png", {"never-closed.png"}},
      {"/* never closed url(x.png)", {}},
      {"@import \" \"; a{background:url( )}", {}},  // blank targets are none
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Scan(c.css), c.found) << c.css;
}

}  // namespace
}  // namespace trawlix
