/*
 * Feeds small HTML bodies to a TLinkExtractor and checks what it hands to its sink: the links it
 * reports, the pages it sends on to be followed and the result lines it writes. RecordingSink
 * stores the calls in vectors, and the fixture ties one job, one sink and one extractor together,
 * with page as the address that relative links resolve against. The tests change the job after the
 * extractor is built and expect the change to count, so the extractor has to read the job when it
 * analyses a page. It also remembers URLs between pages, so tables of independent cases build a
 * new extractor for each row.
 */
#include "crawler/link_extractor.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"

namespace trawlix {
namespace {

// Records what the extraction reports, follows and writes.
class RecordingSink final : public TLinkSink {
 public:
  // The copy is stored before the handler runs, so links shows each link as it was reported. The
  // handler's edits to WriteToFile or FollowIfHtmlLink reach the extractor through the reference
  // but do not appear in the stored copy.
  void LinkFound(TLinkFound& link) override {
    links.push_back(link);
    if (onLink) onLink(link);
  }
  bool ResultsOpen() const override { return resultsOpen; }
  void WriteResultLine(const std::string& line) override { lines.push_back(line); }
  void Follow(const std::string& url, int32_t level, int32_t countArea) override {
    followed.push_back(url + " level " + std::to_string(level) + " at " +
                       std::to_string(countArea));
  }
  // Stylesheets go into the same vector as pages, told apart by their prefix. No test here expects
  // one, so an unexpected stylesheet makes a comparison of followed fail.
  void FollowStylesheet(const std::string& url, int32_t level, bool imagesWanted) override {
    followed.push_back("stylesheet " + url + " level " + std::to_string(level) +
                       (imagesWanted ? "" : " without images"));
  }
  bool StopRequested() const override { return stopRequested; }
  bool Yield() override { return true; }

  std::vector<std::string> Urls() const {
    std::vector<std::string> urls;
    for (const TLinkFound& link : links) urls.push_back(link.TypeLink + " " + link.UrlFound);
    return urls;
  }

  // The links that leave to be downloaded.
  std::vector<std::string> Images() const {
    // Leaves the type out. A link that was reported but held back by the page filter is in Urls()
    // and missing here.
    std::vector<std::string> urls;
    for (const TLinkFound& link : links) {
      if (link.WantedImage()) urls.push_back(link.UrlFound);
    }
    return urls;
  }

  std::vector<TLinkFound> links;
  std::vector<std::string> lines;
  std::vector<std::string> followed;
  // Empty unless a test sets it. LinkFound checks it first because calling an empty std::function
  // throws.
  std::function<void(TLinkFound&)> onLink;
  bool resultsOpen = false;
  bool stopRequested = false;
};

// GoogleTest builds a new fixture for each test, so job settings, recorded calls and remembered
// URLs do not carry over from one test to the next.
class LinkExtractorTest : public ::testing::Test {
 protected:
  LinkExtractorTest() {
    // The type names are joined without a separator and split into gif, jpg, jpeg, xbm, png and
    // bmp. This assignment runs after the extractor member has been built with job.
    job.filetypes = ImageTypeSet::FromJoinedText("gifjpgjpegxbmpngbmp");
    page.Crack("http://www.site.test/dir/index.html");
  }
  // Uses the fixture's own extractor and sink: a second call in the same test adds to the recorded
  // links and still knows the URLs of the first.
  void Analyze(const std::string& body, int32_t level = 1) {
    extractor.AnalyzePage(page.Url(), level, body + " ");
  }
  // One row of a table: a page analysed by an extractor that has seen nothing yet, into an
  // empty sink.
  void AnalyzeAfresh(const std::string& body, int32_t level, std::string_view contentType = {}) {
    sink.links.clear();
    sink.followed.clear();
    // The memory of seen URLs belongs to the extractor. Reusing one would drop a URL that an
    // earlier row had already named.
    TLinkExtractor fresh(job, sink);
    // With a limit of 3, a page at level 2 may still have its links followed, so a level 2 row
    // that follows nothing does so for another reason than the depth.
    fresh.DepthSearchLevel = 3;
    fresh.AnalyzePage(page.Url(), level, body, {}, contentType);
  }

  Tjobinfo job;
  RecordingSink sink;
  // Has to stay below job and sink: members are initialised in the order of their declaration, and
  // this initialiser uses both.
  TLinkExtractor extractor{job, sink};
  TCrackUrl page;
};

// Ten values go in and three come out. The php, mail, javascript and ftp links and the unwanted
// tiff are dropped, as are the second next.html and the last image, which repeats a.gif with
// another spelling of scheme and host.
TEST_F(LinkExtractorTest, ReportsWantedLinksOnceAndQueuesImagesAndPages) {
  Analyze(
      "<a href=\"next.html\"> <img src=\"a.gif\"> <img src=\"A.GIF\"> <a href=\"x.php?id=1\">"
      "<a href=\"mailto:me@site.test\"> <a href=\"javascript:go()\"> <img src=\"b.tiff\">"
      "<a href=\"ftp://site.test/f.gif\"> <a href=\"next.html\"> "
      "<img src=\"HTTP://WWW.Site.Test/dir/a.gif\">");
  // Only scheme and host fold: A.GIF is another image than a.gif, a.gif on WWW.Site.Test not.
  EXPECT_EQ(sink.Urls(), (std::vector<std::string>{"htm http://www.site.test/dir/next.html",
                                                   "gif http://www.site.test/dir/a.gif",
                                                   "gif http://www.site.test/dir/A.GIF"}));
  EXPECT_EQ(sink.Images(), (std::vector<std::string>{"http://www.site.test/dir/a.gif",
                                                     "http://www.site.test/dir/A.GIF"}));
  // The page was analysed at level 1, so its link goes on at level 2. The images are reported but
  // not followed.
  EXPECT_EQ(sink.followed,
            std::vector<std::string>{"http://www.site.test/dir/next.html level 2 at 8"});

  // Index 1 is a.gif, the second link in document order. Its folder is kept without the closing
  // slash, "/dir", and its path with the file name is "/dir/a.gif".
  const TLinkFound& image = sink.links[1];
  EXPECT_EQ(image.FromUrl, "http://www.site.test/dir/index.html");
  EXPECT_EQ(image.HostName, "www.site.test");
  EXPECT_EQ(image.UrlPath, "/dir");
  EXPECT_EQ(image.UrlPathWithFile, "/dir/a.gif");
  EXPECT_EQ(image.CountArea, 0);
  EXPECT_EQ(image.HrefOrSrc, ' ');
  // No page filter is set in this test, so the page's images pass.
  EXPECT_TRUE(image.ispass);
  // Where each link stood goes out with it.
  EXPECT_EQ(image.Tag + " " + image.Attribute, "img src");
  EXPECT_TRUE(image.ImageContext);
  EXPECT_EQ(sink.links[0].Tag + " " + sink.links[0].Attribute, "a href");
  EXPECT_FALSE(sink.links[0].ImageContext);
}

TEST_F(LinkExtractorTest, FollowsOnlyWhileTheDepthAllowsAndNoStopIsAsked) {
  // A link on a level 2 page would lead to level 3, beyond this limit. It is still reported, just
  // not followed.
  extractor.DepthSearchLevel = 2;
  Analyze("<a href=\"deep.html\">", 2);
  EXPECT_EQ(sink.links.size(), 1u);
  EXPECT_TRUE(sink.followed.empty());
  // Back at level 1 the depth would allow following, so only the stop request can hold the link
  // back. The count of 2 includes the link from the first call.
  sink.stopRequested = true;
  Analyze("<a href=\"other.html\">", 1);
  EXPECT_EQ(sink.links.size(), 2u);
  EXPECT_TRUE(sink.followed.empty());
}

TEST_F(LinkExtractorTest, ThePageFilterDecidesWhetherImagesAreQueued) {
  job.bpageinclude = true;
  // The first body lacks the word, so its image is reported with ispass false. The filter marks
  // images and does not suppress the report.
  job.pageinclude = {"kittens"};
  Analyze("<img src=\"a.gif\"> <a href=\"p.html\">");
  ASSERT_EQ(sink.links.size(), 2u);
  EXPECT_FALSE(sink.links[0].ispass);
  EXPECT_TRUE(sink.Images().empty());
  EXPECT_EQ(sink.followed.size(), 1u);  // pages are followed either way
  // The filter is judged anew for each page. The image needs a new name because a.gif is already
  // known, and the count of 1 is b.gif alone, as the stored a.gif keeps its false ispass.
  Analyze("kittens <img src=\"b.gif\">");
  EXPECT_EQ(sink.Images().size(), 1u);
}

TEST_F(LinkExtractorTest, JobRulesFilterLinks) {
  const struct {
    const char* name;
    // Takes both objects because the rules are spread over them: StayOnSite sits on the extractor,
    // the site's domain and the keyword lists on the job.
    std::function<void(Tjobinfo&, TLinkExtractor&)> setUp;
    std::vector<std::string> reported;
  } cases[] = {
      {"wanted types",
       [](Tjobinfo& job, TLinkExtractor&) { job.filetypes = ImageTypeSet::FromJoinedText("png"); },
       {"htm http://other.test/p.html", "htm http://www.site.test/dir/ads/p.html",
        "png http://www.site.test/dir/b.png"}},
      {"stay on site",
       [](Tjobinfo& job, TLinkExtractor& extractor) {
         extractor.StayOnSite = true;
         job.sitedomain = "site.test";
       },
       {"htm http://www.site.test/dir/ads/p.html", "gif http://www.site.test/dir/a.gif",
        "png http://www.site.test/dir/b.png"}},
      {"stay on site without a site",
       [](Tjobinfo& job, TLinkExtractor& extractor) {
         // With no domain to compare against, the rule lets nothing through, even links to the
         // page's own host.
         extractor.StayOnSite = true;
         job.sitedomain = "";
       },
       {}},
      {"url include",
       [](Tjobinfo& job, TLinkExtractor&) {
         // One matching keyword is enough, found anywhere in the URL and without regard to case:
         // "OTHER" matches other.test and "b.p" matches b.png. With the rule on and no keywords,
         // as in the last row, no link matches and none is reported.
         job.burlinclude = true;
         job.urlinclude = {"OTHER", "b.p"};
       },
       {"htm http://other.test/p.html", "png http://www.site.test/dir/b.png"}},
      {"url exclude",
       [](Tjobinfo& job, TLinkExtractor&) {
         // One hit is enough to drop a link: "ads" removes /dir/ads/p.html, while "doubleclick"
         // matches none of the four.
         job.burlexclude = true;
         job.urlexclude = {"ads", "doubleclick"};
       },
       {"htm http://other.test/p.html", "gif http://www.site.test/dir/a.gif",
        "png http://www.site.test/dir/b.png"}},
      {"url include with no keywords",
       [](Tjobinfo& job, TLinkExtractor&) { job.burlinclude = true; },
       {}},
  };
  for (const auto& c : cases) {
    // Each row gets its own job, sink and extractor. A shared job would carry one row's rule into
    // the next, and a shared extractor would treat the same four URLs as already seen.
    Tjobinfo caseJob;
    caseJob.filetypes = ImageTypeSet::FromJoinedText("gifjpgjpegxbmpngbmp");
    RecordingSink caseSink;
    TLinkExtractor caseExtractor(caseJob, caseSink);
    c.setUp(caseJob, caseExtractor);
    caseExtractor.AnalyzePage(page.Url(), 1,
                              "<a href=\"http://other.test/p.html\"> <a href=\"ads/p.html\">"
                              "<img src=\"a.gif\"> <img src=\"b.png\"> ");
    EXPECT_EQ(caseSink.Urls(), c.reported) << c.name;
  }
}

TEST_F(LinkExtractorTest, SearchEngineRules) {
  job.bsearchengine = true;
  // Under this kind the /images link with start= counts as a page and the tbn image is typed jpg
  // although its URL has no extension. The /imgres link is dropped although it has start= too, and
  // so is the plain x.gif.
  job.enginekind = 2;
  const std::string body =
      "<a href=\"/images?q=cats&start=20\"> <img src=\"/images?q=tbn:abc\">"
      "<a href=\"/imgres?imgurl=x&start=1\"> <img src=\"x.gif\"> ";
  extractor.AnalyzePage(page.Url(), 1, body);
  EXPECT_EQ(sink.Urls(),
            (std::vector<std::string>{"htm http://www.site.test/images?q=cats&start=20",
                                      "jpg http://www.site.test/images?q=tbn:abc"}));
  EXPECT_EQ(sink.Images(), std::vector<std::string>{"http://www.site.test/images?q=tbn:abc"});

  // A copy, so that the fixture's extractor keeps its own settings. With kind 1 and a keyword,
  // cats.gif passes by its name and x100wm.jpg passes without the keyword, while dogs.gif and the
  // page link are dropped.
  Tjobinfo yahoo = job;
  yahoo.enginekind = 1;
  yahoo.keyword = "cats";
  RecordingSink yahooSink;
  TLinkExtractor yahooExtractor(yahoo, yahooSink);
  yahooExtractor.AnalyzePage(page.Url(), 1,
                             "<img src=\"cats.gif\"> <img src=\"dogs.gif\"> "
                             "<img src=\"x100wm.jpg\"> <a href=\"more.html\"> ");
  EXPECT_EQ(yahooSink.Urls(),
            (std::vector<std::string>{"gif http://www.site.test/dir/cats.gif",
                                      "jpg http://www.site.test/dir/x100wm.jpg"}));
}

TEST_F(LinkExtractorTest, TheResultsFileGetsALinePerLinkAsTheHandlerLeavesIt) {
  sink.resultsOpen = true;
  sink.onLink = [](TLinkFound& link) {
    // The line is written after the handler returns, so its text counts: b.gif's replaces the
    // default line and c.gif's empty text suppresses it. Four links therefore give three lines.
    if (link.UrlFound.ends_with("b.gif")) link.WriteToFile = "custom line";
    if (link.UrlFound.ends_with("c.gif")) link.WriteToFile = "";
    // Stops the following only; the page's line is still written.
    if (link.UrlFound.ends_with("p.html")) link.FollowIfHtmlLink = false;
  };
  Analyze("<img src=a.gif> <img src=b.gif> <img src=c.gif> <a href=p.html>");
  EXPECT_EQ(sink.lines,
            (std::vector<std::string>{"\"gif\";\"http://www.site.test/dir/a.gif\"", "custom line",
                                      "\"htm\";\"http://www.site.test/dir/p.html\""}));
  EXPECT_TRUE(sink.followed.empty());
}

// An empty keyword is no keyword: an exclude list of ";ads" does not drop every link, and an
// empty page keyword does not stop the analysis.
TEST_F(LinkExtractorTest, EmptyKeywordsAreIgnored) {
  job.bpageinclude = true;
  job.pageinclude = {"a", "", "b"};
  job.burlexclude = true;
  // Every string contains the empty string, so taken literally the first entry would drop x.gif
  // too. Only "ads" may count, and it removes ads/y.gif.
  job.urlexclude = {"", "ads"};
  Analyze("a b <img src=x.gif> <img src=ads/y.gif>");
  EXPECT_EQ(sink.Images(), std::vector<std::string>{"http://www.site.test/dir/x.gif"});
}

TEST_F(LinkExtractorTest, AnImageWithoutAnImageExtensionIsStillAnImage) {
  // Where a URL stands decides when its ending names no image type: /photo/12345 in an img is
  // typed img, /photo/678 in an anchor htm. x.svg does name an image type, one this set lacks, so
  // it is dropped.
  job.filetypes = ImageTypeSet::FromJoinedText("jpgpng");
  Analyze(
      "<img src=\"/photo/12345\"> <a href=\"/photo/678\"> <img src=\"pic.php?id=3\">"
      "<img src=\"x.svg\"> <div style=\"background:url(/bg/9)\">");
  EXPECT_EQ(sink.Urls(),
            (std::vector<std::string>{
                "img http://www.site.test/photo/12345", "htm http://www.site.test/photo/678",
                "img http://www.site.test/dir/pic.php?id=3", "img http://www.site.test/bg/9"}));
  EXPECT_EQ(sink.Images().size(), 3u);
}

TEST_F(LinkExtractorTest, TheStartingUrlCountsAsSeen) {
  // MarkSeen answers true for a URL it had not met before. Both links below lead to that same URL,
  // one by resolving, the other by folding scheme and host.
  EXPECT_TRUE(extractor.MarkSeen("http://www.site.test/dir/index.html"));
  Analyze("<a href=\"index.html\"> <a href=\"HTTP://WWW.SITE.TEST/dir/index.html\">");
  EXPECT_TRUE(sink.links.empty());
}

// What a render of the page found comes after the page's own links, in the same rules, with
// the attribute "render"; an image the render had already carries its answer along.
TEST_F(LinkExtractorTest, RenderedLinksJoinThePagesOwnUnderTheirOwnAttribute) {
  // Only the identity of this pointer is compared later, so an empty result will do.
  auto had = std::make_shared<const PageResult>();
  // Relative values resolve against their own base, not the page: the srcset gives its widest
  // candidate, l.jpg, under /shadow/. The row with a blank value yields no link.
  const std::vector<RenderedLink> rendered = {
      {.tag = "request",
       .attribute = "request",
       .value = "http://www.site.test/dir/static.gif",
       .fetched = had},
      {.tag = "request",
       .attribute = "request",
       .value = "http://cdn.site.test/photo/7",
       .fetched = had},
      {.tag = "img", .attribute = "src", .value = "made.gif", .base = "http://www.site.test/dir/"},
      {.tag = "img",
       .attribute = "srcset",
       .value = "s.jpg 100w, l.jpg 900w",
       .base = "http://www.site.test/shadow/"},
      {.tag = "a",
       .attribute = "href",
       .value = "gallery.html",
       .base = "http://www.site.test/dir/"},
      {.tag = "a", .attribute = "href", .value = "ads/banner.gif", .base = ""},
      {.tag = "img", .attribute = "src", .value = "  ", .base = ""},
  };
  job.burlexclude = true;
  job.urlexclude = {"ads"};
  extractor.AnalyzePage(page.Url(), 1, "<img src=static.gif> ", rendered);
  EXPECT_EQ(sink.Urls(),
            (std::vector<std::string>{
                "gif http://www.site.test/dir/static.gif", "img http://cdn.site.test/photo/7",
                "gif http://www.site.test/dir/made.gif", "jpg http://www.site.test/shadow/l.jpg",
                "htm http://www.site.test/dir/gallery.html"}));
  // The checks below index into links, so a wrong count has to end the test here.
  ASSERT_EQ(sink.links.size(), 5U);
  // The page's own img came first and keeps its attribute; it takes the render's answer.
  EXPECT_EQ(sink.links[0].Attribute, "src");
  EXPECT_EQ(sink.links[0].Fetched, had);
  // Only the attribute is replaced by "render"; the tag keeps what the rendered row said.
  EXPECT_EQ(sink.links[1].Attribute, "render");
  EXPECT_EQ(sink.links[1].Tag, "request");
  EXPECT_EQ(sink.links[1].Fetched, had);
  EXPECT_EQ(sink.links[2].Fetched, nullptr);
  EXPECT_EQ(sink.followed,
            std::vector<std::string>{"http://www.site.test/dir/gallery.html level 2 at 0"});
}

// On an https page the browser fetches an http image as https: the image is one, listed by
// the URL the browser used, wherever the page or its DOM names it by http.
TEST_F(LinkExtractorTest, AnHttpImageTheBrowserUpgradedIsListedOnceAsHttps) {
  // Only a.jpg has an https request, so the http spellings of it in the page, the anchor and the
  // DOM all fold into that one. Nothing shows b.jpg being fetched by https, and it keeps http.
  const std::vector<RenderedLink> rendered = {
      {.tag = "request", .attribute = "request", .value = "https://cdn.site.test/a.jpg"},
      {.tag = "img", .attribute = "src", .value = "http://cdn.site.test/a.jpg"},
      {.tag = "img", .attribute = "src", .value = "http://cdn.site.test/b.jpg"},
  };
  extractor.AnalyzePage("https://www.site.test/", 1,
                        "<img src=http://cdn.site.test/a.jpg> <a href=http://cdn.site.test/a.jpg>",
                        rendered);
  EXPECT_EQ(sink.Urls(), (std::vector<std::string>{"jpg https://cdn.site.test/a.jpg",
                                                   "jpg http://cdn.site.test/b.jpg"}));
}

// A page in another encoding: its links' paths go out as UTF-8, their queries in the page's
// encoding, as the WHATWG URL Standard (and a browser) encode them; the encoding comes from
// the Content-Type, else the page's <meta>.
TEST_F(LinkExtractorTest, APageNotInUtf8EncodesPathsAsUtf8AndQueriesInItsOwn) {
  // In the first row the byte FC becomes %C3%BC in the path and stays %FC in the query, and the
  // fragment is dropped. In the Shift_JIS query the bytes 94 4C come out as "%94L", because 4C is
  // the ASCII letter L and needs no escape.
  const struct {
    const char* encoding;
    std::string contentType;
    std::string body;
    std::vector<std::string> urls;
  } cases[] = {
      {"ISO-8859-1 by its header",
       "text/html; charset=ISO-8859-1",
       "<img src=\"/bilder/gr\xFCn.jpg?name=gr\xFCn#gr\xFCn\">",
       {"jpg http://www.site.test/bilder/gr%C3%BCn.jpg?name=gr%FCn"}},
      {"ISO-8859-1 by its meta",
       "text/html",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=latin1\">"
       "<img src=\"caf\xE9.png\">",
       {"png http://www.site.test/dir/caf%C3%A9.png"}},
      {"Shift_JIS by its meta",
       "text/html",
       "<meta charset=\"Shift_JIS\"><img src=\"/\x8E\xCA\x90\x5E/\x94\x4C.jpg?q=\x94\x4C\">",
       {"jpg http://www.site.test/%E5%86%99%E7%9C%9F/%E7%8C%AB.jpg?q=%94L"}},
      {"UTF-8",
       "text/html; charset=utf-8",
       "<img src=\"/gr\xC3\xBCn.gif?n=\xC3\xBC\">",
       {"gif http://www.site.test/gr%C3%BCn.gif?n=%C3%BC"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    AnalyzeAfresh(c.body, 1, c.contentType);
    EXPECT_EQ(sink.Urls(), c.urls);
  }
}

// What each page names, as a browser reads it: a srcdoc's base and title are its own, the
// page's title stands for every image wherever <title> is, a link's password is not kept,
// and a start page that refreshes at once goes on to its target at its own level.
TEST_F(LinkExtractorTest, EachPageNamesWhatABrowserReadsInIt) {
  const struct {
    const char* page;
    // In the first row the base moves only in.gif, inside the srcdoc, to /dir/elsewhere/;
    // after.gif still resolves against the page.
    std::string body;
    int32_t level;
    std::vector<std::string> urls;
    // In the second row the og:image comes before the title and must carry "Horses" all the same,
    // so the title has to be known before the first link is reported.
    std::string title;  // of every image reported
    // The immediate refresh goes on at level 1, where an ordinary link would go on at level 2. A
    // delay of 30 or a page at level 2 gives neither a link nor a follow.
    std::vector<std::string> followed;
  } cases[] = {
      {"a srcdoc's base and title",
       "<iframe srcdoc=\"<title>inner</title><base href='elsewhere/'><img src=in.gif>\">"
       "</iframe><img src=\"after.gif\">",
       1,
       {"gif http://www.site.test/dir/elsewhere/in.gif", "gif http://www.site.test/dir/after.gif"},
       "",
       {}},
      {"a title after an og:image",
       "<head><meta property=\"og:image\" content=\"/og.png\"><title>Horses</title></head>"
       "<img src=\"a.gif\">",
       1,
       {"png http://www.site.test/og.png", "gif http://www.site.test/dir/a.gif"},
       "Horses",
       {}},
      {"a link's password",
       "<img src=\"http://u:pw@cdn.site.test/p.gif\">",
       1,
       {"gif http://u@cdn.site.test/p.gif"},
       "",
       {}},
      {"a start page's refresh",
       "<meta http-equiv=refresh content=\"0;url=/moved.html\">",
       1,
       {"htm http://www.site.test/moved.html"},
       "",
       {"http://www.site.test/moved.html level 1 at 0"}},
      {"a slow refresh", "<meta http-equiv=refresh content=\"30;url=/moved.html\">", 1, {}, "", {}},
      {"a deeper page's refresh",
       "<meta http-equiv=refresh content=\"0;url=/moved.html\">",
       2,
       {},
       "",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    AnalyzeAfresh(c.body, c.level);
    EXPECT_EQ(sink.Urls(), c.urls);
    for (const TLinkFound& link : sink.links) {
      // Page links are left out because the expected title is stated for images only.
      if (link.Kind != LinkKind::Page) {
        EXPECT_EQ(link.PageTitle, c.title) << link.UrlFound;
      }
    }
    EXPECT_EQ(sink.followed, c.followed);
  }
}

}  // namespace
}  // namespace trawlix
