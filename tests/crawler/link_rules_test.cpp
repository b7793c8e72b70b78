/*
 * Checks the text rules for links with tables of input and expected result: how a URL is typed,
 * how a value becomes absolute, which values a page's HTML yields, which srcset candidate wins and
 * which extensions a set of image types covers. ScanLinkValues reports through a callback, so the
 * Scan helper turns each found value into one flat string, and a table row can then compare tag,
 * attribute, flags, value and order at once. The tests share no fixture, and a failing row prints
 * its input or its name, so rows can be added or moved freely.
 */
#include "crawler/link_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/image_formats.h"

namespace trawlix {
namespace {

TEST(LinkType, TypesLinksByTheirLastSegment) {
  // The type comes from the last segment without its query, so the dot in /a.b/c does not count
  // and the page is htm. An ampersand ends the extension as well: x.jpg&size=2 is jpg. With
  // nothing after the last dot the rest of the URL decides: /cgi-bin/run. gives cgi, /dbm/x. gives
  // dbm, and a plain x. is unknown. For ftp the scheme wins over the extension, so x.gif there is
  // typed ftp.
  const struct {
    const char* url;
    const char* type;
  } cases[] = {
      {"http://www.a.com", "htm"},
      {"http://h/dir/", "htm"},
      {"http://h/dir/page", "htm"},
      {"http://h/a.b/c", "htm"},
      {"http://h/a.HTML", "htm"},
      {"http://h/a.html", "htm"},
      {"http://h/a.shtml", "htm"},
      {"http://h/a.SHTM", "htm"},
      {"http://h/pic.JPG", "jpg"},
      {"http://h/x.php?id=1&a=b", "php"},
      {"http://h/x.gif?v=1.2", "gif"},
      {"http://h/x.jpg&size=2", "jpg"},
      {"http://h/cgi-bin/run.", "cgi"},
      {"http://h/dbm/x.", "dbm"},
      {"http://h/x.", "unknown"},
      {"ftp://h/x.gif", "ftp"},
      {"HTTP://H/X.GIF", "gif"},
      {"https://h/x.png", "png"},  // https is typed like http
      {"https://h/", "htm"},
      {"h/x.gif", "gif"},  // no scheme: taken as http
  };
  for (const auto& c : cases) EXPECT_EQ(LinkType(c.url), c.type) << c.url;
}

TEST(ResolveLink, MakesValuesAbsoluteAsABrowserDoes) {
  // The base has a port, a folder, a file and a query, so each row shows which parts survive.
  // "a.gif" keeps port and folder, "?page=2" keeps the file and replaces the query, an empty value
  // keeps everything, and "//cdn.test/x.jpg" keeps just the scheme.
  const std::string page = "http://h:8080/dir/page.html?q=1";
  const struct {
    const char* value;
    const char* url;
    // A javascript or data value is reported as Web like an ordinary link, so callers have to
    // recognise it by its empty url and not by the scheme.
    LinkScheme kind;
  } cases[] = {
      {"a.gif", "http://h:8080/dir/a.gif", LinkScheme::Web},
      {"/top.gif", "http://h:8080/top.gif", LinkScheme::Web},
      {"../up.png", "http://h:8080/up.png", LinkScheme::Web},
      {"", "http://h:8080/dir/page.html?q=1", LinkScheme::Web},
      {"?page=2", "http://h:8080/dir/page.html?page=2", LinkScheme::Web},
      {"x.gif#top", "http://h:8080/dir/x.gif", LinkScheme::Web},
      {"#top", "http://h:8080/dir/page.html?q=1", LinkScheme::Web},
      {"//cdn.test/x.jpg", "http://cdn.test/x.jpg", LinkScheme::Web},
      {"HTTP://Other/Y.gif", "http://other/Y.gif", LinkScheme::Web},
      {"https://secure/z.gif", "https://secure/z.gif", LinkScheme::Web},
      {"mailto:me@x.test", "me@x.test", LinkScheme::Mail},
      {"MAILTO:", "", LinkScheme::Mail},
      {"file:///c/x.gif", "///c/x.gif", LinkScheme::File},
      {"javascript:void(0)", "", LinkScheme::Web},
      // Only http and https are fetched: other schemes are typed by their scheme.
      {"tel:+123", "tel:+123", LinkScheme::Other},
      {" ftp://files.test/a.gif", "ftp://files.test/a.gif", LinkScheme::Other},
      {"JavaScript:go()", "", LinkScheme::Web},
      {"data:image/png;base64,AAAA", "", LinkScheme::Web},
      // Only the scheme decides: these are paths.
      {"/tags/javascript/logo.png", "http://h:8080/tags/javascript/logo.png", LinkScheme::Web},
      {"/wiki/File:Logo.png", "http://h:8080/wiki/File:Logo.png", LinkScheme::Web},
      {"/mailto:x/y.gif", "http://h:8080/mailto:x/y.gif", LinkScheme::Web},
  };
  for (const auto& c : cases) {
    const ResolvedLink link = ResolveLink(page, c.value);
    EXPECT_EQ(link.url, c.url) << "value: " << c.value;
    EXPECT_EQ(link.scheme, c.kind) << "value: " << c.value;
  }
  // A page without a trailing slash is a file in its folder, as browsers take it.
  EXPECT_EQ(ResolveLink("http://h/blog/post", "img/x.jpg").url, "http://h/blog/img/x.jpg");
  EXPECT_EQ(ResolveLink("http://h/blog/post", "?page=2").url, "http://h/blog/post?page=2");
  // 443 is the default port of https and is left out of the result, whereas the 8080 in the table
  // above is kept.
  EXPECT_EQ(ResolveLink("https://h:443/p/", "x.jpg").url, "https://h/p/x.jpg");
}

// Collects what the scan reports, in order, as strings such as "img src image a.gif", "base href
// base /other/" or "meta content refresh next.html". An empty value leaves the blank at the end,
// as in "a href ".
std::vector<std::string> Scan(const std::string& body) {
  std::vector<std::string> found;
  ScanLinkValues(body, [&](const FoundValue& value) {
    // A srcdoc start is a marker and not a link, so it is noted with its number and the other
    // fields are skipped. The links inside the srcdoc follow as entries of their own.
    if (value.isSrcdocStart) return found.push_back("srcdoc " + std::to_string(value.srcdoc));
    found.push_back(value.tag + " " + value.attribute + (value.imageContext ? " image " : " ") +
                    (value.isBase ? "base " : "") + (value.isRefresh ? "refresh " : "") +
                    value.value);
  });
  return found;
}

using Found = std::vector<std::string>;

TEST(ScanLinkValues, FindsWhatABrowserSees) {
  const struct {
    // A plain C string ends at its first zero byte, so a body containing one needs a std::string,
    // as in the tokenizer table further down.
    const char* body;
    // One srcset gives one value, its best candidate, but several attributes of one tag can each
    // give one, in the order they stand. A data: URL in src gives nothing, which leaves the
    // data-src beside it as the image. Inside a value a line break disappears while the blanks
    // after it stay, and an unknown reference is kept as written.
    Found found;
  } cases[] = {
      {"<a href=\"a.html\">x", {"a href a.html"}},
      {"<img src='b.gif'>", {"img src image b.gif"}},
      {"<a href=a.html title=x>", {"a href a.html"}},
      {"<A HREF=\"x\">y", {"a href x"}},
      {"<a href = \"x\">y", {"a href x"}},
      // A quoted value ends at its own closing quote.
      {"<img src=\"it's.jpg\">", {"img src image it's.jpg"}},
      {"<a href=\"a>b\">y", {"a href a>b"}},
      {"<a href=\"\">x", {"a href "}},
      // Blanks around a value go, tabs and line breaks inside it too; references decode.
      {"<img src=\" a.jpg \">", {"img src image a.jpg"}},
      {"<img src=\"/a/\n  b.jpg\">", {"img src image /a/  b.jpg"}},
      {"<img src=\"q.jpg?a=1&amp;b=2&#38;c=3&#x26;d\">", {"img src image q.jpg?a=1&b=2&c=3&d"}},
      {"<a href=\"x&unknown;y\">", {"a href x&unknown;y"}},
      // srcset and lazy loading.
      {"<img srcset=\"s.jpg 320w, l.jpg 1024w, m.jpg 640w\">", {"img srcset image l.jpg"}},
      {"<img srcset=\"a.jpg, b.jpg 2x, c.jpg 1.5x\">", {"img srcset image b.jpg"}},
      {"<source srcset=\"one.webp\">", {"source srcset image one.webp"}},
      {"<img src=\"data:image/gif;base64,R0lG\" data-src=\"real.jpg\">",
       {"img data-src image real.jpg"}},
      {"<img data-lazy-srcset=\"x.jpg 1x, y.jpg 2x\" data-original=\"o.jpg\">",
       {"img data-lazy-srcset image y.jpg", "img data-original image o.jpg"}},
      {"<video poster=\"p.jpg\"></video>", {"video poster image p.jpg"}},
      {"<meta property=\"og:image\" content=\"og.jpg\">", {"meta content image og.jpg"}},
      {"<meta name=\"twitter:image\" content=\"tw.jpg\">", {"meta content image tw.jpg"}},
      {"<meta name=\"description\" content=\"no.jpg\">", {}},
      {"<link rel=\"image_src\" href=\"i.jpg\">", {"link href image i.jpg"}},
      {"<base href=\"/other/\">", {"base href base /other/"}},
      // CSS in a style attribute and in a style block.
      {"<div style=\"background: url('bg.png') no-repeat\">", {"div style image bg.png"}},
      {"<style>.a { background-image: url(s.jpg) } /* url(no.jpg) */</style>",
       {"style style image s.jpg"}},
      // Comments and script text hold no links.
      {"<!-- <img src=\"c.jpg\"> --><img src=\"d.jpg\">", {"img src image d.jpg"}},
      {"<script>var s = '<img src=\"e.jpg\">';</script><a href=f.html>", {"a href f.html"}},
      // href= in text is no attribute.
      {"see href=\"x\" here", {}},
      {"", {}},
  };
  // The body doubles as the failure message, since the rows have no names.
  for (const auto& c : cases) EXPECT_EQ(Scan(c.body), c.found) << c.body;
}

TEST(ScanLinkValues, AValueThatNeverEndsStopsAtTheNextTag) {
  // The quote is never closed, so the value runs to the next "<" and takes the ">" with it. The
  // scan then goes on with the second tag as usual.
  EXPECT_EQ(Scan("<img src=\"a.jpg><img src=b.jpg>"),
            (Found{"img src image a.jpg>", "img src image b.jpg"}));
  // No tag follows here that could end the value, so the length limit has to cut it. The 20000
  // characters are there to exceed kMaxValueBytes.
  const std::string huge = "<a href=\"" + std::string(20000, 'x');
  const Found found = Scan(huge);
  // The next check reads found[0], so an empty result must end the test first.
  ASSERT_EQ(found.size(), 1u);
  // The flat string is the seven characters of "a href " plus a value cut to exactly the limit.
  EXPECT_EQ(found[0].size(), std::string("a href ").size() + kMaxValueBytes);
}

TEST(BestSrcsetCandidate, TakesTheLargestWidthElseDensityElseTheFirst) {
  // A width beats a density whatever the numbers: of "a.jpg 2x, b.jpg 100w" the second wins. Among
  // equals the first stays, so "a.jpg, b.jpg" gives a.jpg. Densities are read as floating-point
  // numbers, so 1.5e1x is 15 and beats 2x. A comma in the middle of a URL belongs to it, while one
  // at its end separates candidates and is taken off.
  const struct {
    const char* srcset;
    // An empty string means that no usable candidate is left. Dropping an invalid one does not
    // affect its neighbours: in most rows with a bad a.jpg, b.jpg wins with a mere 1x.
    const char* best;
  } cases[] = {
      {"a.jpg 100w, b.jpg 300w, c.jpg 200w", "b.jpg"},
      {"a.jpg 1x, b.jpg 3x, c.jpg 2x", "b.jpg"},
      {"a.jpg, b.jpg", "a.jpg"},
      {"a.jpg 2x, b.jpg 100w", "b.jpg"},
      {"  img/x.jpg?w=1,2 100w , y.jpg 50w", "img/x.jpg?w=1,2"},
      {"trailing.jpg,", "trailing.jpg"},
      {"", ""},
      // Blanks, line breaks too, separate a URL from its descriptors.
      {"small.jpg 1x,\nbig.jpg\n2x", "big.jpg"},
      {"a,b.jpg 1x, c.jpg 2x", "c.jpg"},  // a comma inside a URL
      // A candidate whose descriptors are not a valid set is dropped.
      {"a.jpg 100w 200w, b.jpg 1x", "b.jpg"},
      {"a.jpg 100w 2x, b.jpg 1x", "b.jpg"},
      {"a.jpg 100h, b.jpg 1x", "b.jpg"},
      {"a.jpg 0w, b.jpg 1x", "b.jpg"},
      {"a.jpg -2x, b.jpg 1x", "b.jpg"},
      {"a.jpg 2.x, b.jpg 1x", "b.jpg"},
      {"a.jpg big, b.jpg 1x", "b.jpg"},
      {"a.jpg (2x), b.jpg 1x", "b.jpg"},
      {"a.jpg 300w 100h, b.jpg 200w", "a.jpg"},  // h with w is valid
      {"a.jpg 1.5e1x, b.jpg 2x", "a.jpg"},
      // No valid candidate: no link.
      {"a.jpg 0w, b.jpg 1q", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(BestSrcsetCandidate(c.srcset), c.best) << c.srcset;
}

// Every place a page's own HTML names an image in.
TEST(ScanLinkValues, FindsEveryImagePlace) {
  // A background attribute may hold a bare URL or CSS, and both give the bare URL. For attributes
  // outside the known places the value itself has to look like an image's URL: "/full/8.jpeg?v=2"
  // counts, "see photo.jpg here" does not because it is prose. An alt or title gives nothing even
  // when it reads "photo.jpg".
  const struct {
    const char* place;
    // A srcdoc value has its references decoded before it is scanned as a document, so
    // &quot;in.gif&quot; works as a quoted attribute there. In the last row the source inside the
    // video is skipped and the one inside the picture counts, so the scan has to know which
    // element it is in.
    std::string body;
    // A refresh with a target gives the bare URL, without "URL=" and the quotes, and one with just
    // a delay gives nothing. Frames are reported without the image mark, because their src names a
    // document.
    Found found;
  } cases[] = {
      {"object data",
       "<object data=\"/pic/1\" type=\"image/png\"></object>",
       {"object data image /pic/1"}},
      {"svg image xlink:href",
       "<svg><image xlink:href=\"/pic/2\"/></svg>",
       {"image xlink:href image /pic/2"}},
      {"svg image href", "<svg><image href=\"/pic/3\"/></svg>", {"image href image /pic/3"}},
      {"embed src", "<embed src=\"/pic/4\">", {"embed src image /pic/4"}},
      {"data-bg", "<div data-bg=\"/bg/5.jpg\"></div>", {"div data-bg image /bg/5.jpg"}},
      {"data-bg as CSS",
       "<div data-bg=\"url('/bg/6.jpg')\"></div>",
       {"div data-bg image /bg/6.jpg"}},
      {"data-background-image",
       "<div data-background-image=\"/bg/7.png\"></div>",
       {"div data-background-image image /bg/7.png"}},
      {"data-bgset as a srcset",
       "<div data-bgset=\"/s.jpg 400w, /l.jpg 1600w\"></div>",
       {"div data-bgset image /l.jpg"}},
      {"an attribute of a gallery",
       "<a data-zoom-image=\"/full/8.jpeg?v=2\">",
       {"a data-zoom-image image /full/8.jpeg?v=2"}},
      {"a custom element's attribute",
       "<photo-card image=\"https://cdn.test/9.webp\">",
       {"photo-card image image https://cdn.test/9.webp"}},
      {"no image in an alt text", "<img alt=\"photo.jpg\" title=\"x.png\">", {}},
      {"no image in words", "<div data-caption=\"see photo.jpg here\">", {}},
      {"a frame written in place",
       "<iframe srcdoc=\"<p><img src=&quot;in.gif&quot;>\"></iframe>",
       {"srcdoc 1", "img src image in.gif"}},
      {"a frameset's frame",
       "<frameset><frame src=\"left.html\"></frameset>",
       {"frame src left.html"}},
      {"a refresh",
       "<meta http-equiv=\"Refresh\" content=\"0; URL='next.html'\">",
       {"meta content refresh next.html"}},
      {"a refresh of the page itself", "<meta http-equiv=refresh content=30>", {}},
      {"a frame's document", "<iframe src=\"frame.html\"></iframe>", {"iframe src frame.html"}},
      {"a video's sources are media",
       "<video poster=p.jpg><source src=v.mp4><track src=t.vtt>"
       "</video><picture><source srcset=s.webp></picture>",
       {"video poster image p.jpg", "source srcset image s.webp"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Scan(c.body), c.found) << c.place;
}

// The lazy loaders' attributes count where they name what is shown: on an image always, on
// another element only when the value names an image by its URL, never on a script, a frame,
// a media source, a link or an anchor. A font is no image.
TEST(ScanLinkValues, LazyAttributesCountWhereTheyNameAnImage) {
  // An img, a picture's source, an image input and a video's poster accept values without an
  // extension, such as "/photo/12". On a div the same kind of value is refused: "1", "/widgets/"
  // and "/bg/12" give nothing, "/img/5.jpg" does.
  const struct {
    const char* place;
    // In the proxy row the image name is percent-encoded within the query, %2Fa%2F6.png, and that
    // is enough for the value to count. The script row with 7.png shows that the element is judged
    // before the extension.
    std::string body;
    // The preloaded picture is reported without the image mark, unlike the other pictures in this
    // table. Of an image-set the densest entry is taken, here the one with 2x. In the style block
    // the urls of @font-face are passed over while the background in the rule after it is still
    // found.
    Found found;
  } cases[] = {
      {"an img's data-src", "<img data-src=\"/photo/12\">", {"img data-src image /photo/12"}},
      {"a picture's source",
       "<picture><source data-srcset=\"/p/1 1x\"></picture>",
       {"source data-srcset image /p/1"}},
      {"an image input",
       "<input type=image data-src=\"/button/3\">",
       {"input data-src image /button/3"}},
      {"a video's poster copy",
       "<video data-poster=\"/still/4\"></video>",
       {"video data-poster image /still/4"}},
      {"a span's number", "<span data-src=\"1\"></span>", {}},
      {"a div's widget folder", "<div data-src=\"/widgets/\"></div>", {}},
      {"a div's picture", "<div data-src=\"/img/5.jpg\"></div>", {"div data-src image /img/5.jpg"}},
      {"a div's picture through a proxy",
       "<div data-original=\"/thumb?src=%2Fa%2F6.png&w=90\">",
       {"div data-original image /thumb?src=%2Fa%2F6.png&w=90"}},
      {"a script's source", "<script data-src=\"/js/app.js\"></script>", {}},
      {"a script named like a picture", "<script data-src=\"/js/7.png\"></script>", {}},
      {"a frame's embed", "<iframe data-src=\"https://player.test/embed/8\"></iframe>", {}},
      {"a video's source", "<video><source data-src=\"/clip/9.mp4\"></video>", {}},
      {"an anchor's copy", "<a data-src=\"/big/10.jpg\" href=x.html>", {"a href x.html"}},
      {"a link's copy", "<link data-src=\"/icon/11.png\">", {}},
      {"a div's background", "<div data-bg=\"/bg/12\"></div>", {}},
      {"a div's background picture",
       "<div data-bg=\"/bg/12.webp\"></div>",
       {"div data-bg image /bg/12.webp"}},
      {"lozad's image-set",
       "<div data-background-image-set=\"url('/s/13.jpg') 1x, url('/l/13.jpg') 2x\"></div>",
       {"div data-background-image-set image /l/13.jpg"}},
      {"a preloaded font", "<link rel=preload as=font href=\"/f/14.woff2\" crossorigin>", {}},
      {"a preloaded picture",
       "<link rel=preload as=image href=\"/i/15.png\">",
       {"link href /i/15.png"}},
      {"a font face",
       "<style>@font-face { font-family: X; src: url(/f/16.woff2) format('woff2'), "
       "url('/f/16.ttf'); } p { background: url(/bg/17.png) }</style>",
       {"style style image /bg/17.png"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Scan(c.body), c.found) << c.place;
}

// Where HTML's tokenizer decides a link, the scan decides it the same way.
TEST(ScanLinkValues, ReadsTagsAsHtmlsTokenizerDoes) {
  // An end tag must match the whole name, so after </scriptx the text is still script and no.gif
  // stays hidden until the real end tag. A legacy reference without a semicolon stays as text
  // before "=" or a letter, which keeps "&copy=2" intact as a query parameter, but decodes before
  // the dot in "&copy.gif".
  const struct {
    const char* rule;
    // The row with U+0000 passes its length, 18, to the constructor, because a string built from
    // the pointer alone would stop at the zero byte. Whoever changes that text has to count it
    // again.
    std::string body;
    // The expected text of the U+0000 row is split into two literals on purpose: a hex escape
    // takes in all hex digits that follow, so a "b" right after \xBD would become part of the
    // escape.
    Found found;
  } cases[] = {
      {"an empty comment <!-->", "<!--><img src=a.gif>", {"img src image a.gif"}},
      {"an empty comment <!--->", "<!---><img src=a.gif>", {"img src image a.gif"}},
      {"--!> ends a comment", "<!-- x --!><img src=a.gif><!-- y -->", {"img src image a.gif"}},
      {"a comment hides its links",
       "<!-- <img src=no.gif> --><img src=a.gif>",
       {"img src image a.gif"}},
      {"</scriptx does not end a script",
       "<script>a</scriptx><img src=no.gif></script >"
       "<img src=a.gif>",
       {"img src image a.gif"}},
      {"</style/ ends a style block",
       "<style>p{}</style/><img src=a.gif>",
       {"img src image a.gif"}},
      {"every named reference",
       "<img src=\"&eacute;&NotNestedGreaterGreater;.gif\">",
       {"img src image \xC3\xA9\xE2\xAA\xA2\xCC\xB8.gif"}},
      {"a legacy name before = stays", "<a href=\"?a=1&copy=2\">", {"a href ?a=1&copy=2"}},
      {"a legacy name before a letter stays", "<a href=\"?x&copyx\">", {"a href ?x&copyx"}},
      {"a legacy name elsewhere decodes", "<a href=\"?x&copy.gif\">", {"a href ?x\xC2\xA9.gif"}},
      {"numeric references without ;", "<a href=\"a&#47b&#x2F;c\">", {"a href a/b/c"}},
      {"a reference to 0x80 as browsers read it", "<a href=\"&#128;\">", {"a href \xE2\x82\xAC"}},
      {"U+0000 as U+FFFD",
       std::string("<a href=\"a\0b&#0;\">", 18),
       {"a href a\xEF\xBF\xBD"
        "b\xEF\xBF\xBD"}},
      {"references first, then line breaks go",
       "<img src=\"a&#10;b.gif&#9;\">",
       {"img src image ab.gif"}},
      {"controls at the ends are trimmed",
       "<img src=\"&#1; a.gif \x01\">",
       {"img src image a.gif"}},
      {"the first of two attributes wins", "<img src=a.gif src=b.gif>", {"img src image a.gif"}},
      {"srcset on img and source only",
       "<div srcset=\"a.jpg 1x\"><img srcset=\"b.jpg 1x\">",
       {"img srcset image b.jpg"}},
  };
  // Decoding comes before the cleaning of the value, so a line break written as &#10; is removed
  // like a real one, and "a&#10;b.gif&#9;" ends up as ab.gif.
  for (const auto& c : cases) EXPECT_EQ(Scan(c.body), c.found) << c.rule;
}

// The third argument is the progress callback. Its answer decides whether the scan goes on, so
// both answers are tried.
TEST(ScanLinkValues, ReportsProgressOnLongPagesAndStopsWhenToldTo) {
  std::string body;
  while (body.size() < 20000) body += "<p>text</p>";
  int calls = 0;
  // The expression counts the call and is true from the first one on, so the scan runs to the end
  // of the body.
  ScanLinkValues(
      body, [](const FoundValue&) {}, [&] { return ++calls > 0; });
  // The body is a little over 20000 characters. With a call about every 4096 characters that makes
  // four full steps.
  EXPECT_GE(calls, 4);

  std::string links;
  // Each tag is 18 to 21 characters long, so the 2000 links fill about 40000 characters, far more
  // than one progress step.
  for (int i = 0; i < 2000; ++i) links += "<img src=\"" + std::to_string(i) + ".gif\"> ";
  int found = 0;
  ScanLinkValues(
      links, [&](const FoundValue&) { ++found; }, [] { return false; });
  // Roughly 200 links fit into the first 4096 characters, so 400 leaves room for a somewhat later
  // stop and is still far from the 2000 that a full scan would find.
  EXPECT_LT(found, 400);  // ended at the first progress call, some 4096 characters in
}

TEST(ImageTypeSet, TakesWholeTypeNamesOnly) {
  // The joined text is split into names before anything is looked up. "pgj" occurs in "gifjpgjpeg"
  // across the border of two names and "gifjpg" is two names at once, so neither is a type, though
  // a plain substring search would find both.
  const struct {
    const char* type;
    // Two spellings of one format are not always interchangeable: tif in the text also admits
    // tiff, but jpeg alone does not admit jpg. An empty text gives a set that wants nothing.
    const char* filetypes;
    // An empty extension is refused even by a set that has types, so a name without an extension
    // does not match by accident.
    bool wanted;
  } cases[] = {
      {"gif", "gifjpgjpegxbmpngbmp", true},
      {"jpeg", "gifjpgjpegxbmpngbmp", true},
      {"jp", "gifjpgjpegxbmpngbmp", false},
      {"pgj", "gifjpgjpegxbmpngbmp", false},
      {"gifjpg", "gifjpgjpegxbmpngbmp", false},
      {"png", "xbmpng", true},
      {"jpg", "jpeg", false},
      {"jpeg", "jpeg", true},
      {"bmp", "", false},
      {"", "gif", false},
      {"webp", "gifjpgjpegxbmpngbmpwebpavif", true},
      {"avif", "gifwebpavif", true},
      {"tif", "pngtif", true},
      {"tiff", "pngtif", true},  // the other extension of tif
      {"tiff", "gifjpgjpegxbmpngbmpwebpavif", false},
      {"ico", "pngsvgico", true},
      {"svg", "gifjpgjpegxbmpngbmpwebpavif", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ImageTypeSet::FromJoinedText(c.filetypes).HasExtension(c.type), c.wanted)
        << c.type << " in " << c.filetypes;
  }
}

}  // namespace
}  // namespace trawlix
