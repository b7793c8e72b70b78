#include "jobs/job_form.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "jobs/settings_store.h"
#include "support/fake_prompter.h"

namespace trawlix {
namespace {

using testing::FakePrompter;

TAddJobForm StartUrlForm(const std::string& url = "http://a.b.c/index.html") {
  TAddJobForm form;
  form.url = url;
  form.mediapath = "/pics";
  form.urlexclude = false;
  return form;
}

TAddJobForm KeywordForm(const std::string& engine, const std::string& keyword) {
  TAddJobForm form = StartUrlForm();
  form.startUrlJob = false;
  form.engine = engine;
  form.keyword = keyword;
  return form;
}

const SearchEndpoints kEndpoints{"http://yahoo.test", "http://google.test"};

TEST(JobFromForm, AStartUrlJobFillsTheRecord) {
  TPublicVar shared;
  FakePrompter prompter;
  ASSERT_TRUE(JobFromForm(StartUrlForm(), shared, prompter, kEndpoints));
  EXPECT_TRUE(prompter.shown.empty());
  const Tjobinfo& job = shared.jobinfo;
  EXPECT_TRUE(shared.jobaccepted);
  EXPECT_FALSE(job.bsearchengine);
  EXPECT_EQ(job.enginekind, -1);
  EXPECT_EQ(job.starturl, "http://a.b.c/index.html");
  EXPECT_EQ(job.hostname, "a.b.c");
  EXPECT_EQ(job.sitename, "b");
  EXPECT_EQ(job.jobpath, "/pics/a.b.c");
  EXPECT_EQ(job.searchdepth, 3);
  EXPECT_EQ(job.concurrentdownloads, 3);
  EXPECT_EQ(job.maxpage, 1000);
  EXPECT_EQ(job.maximage, 5000);
  // The six types of old and, by default, webp and avif.
  EXPECT_EQ(job.filetypes.JoinedText(), "gifjpgjpegxbmpngbmpwebpavif");
  EXPECT_FALSE(job.burlexclude);
  EXPECT_TRUE(job.busecache);
}

// A header goes to the start URL's registrable domain and every host under it; one with a
// host of its own to that host alone.
TEST(JobFromForm, HeadersGoToTheStartSiteOrToTheirOwnHost) {
  TPublicVar shared;
  FakePrompter prompter;
  TAddJobForm form = StartUrlForm("http://www.photos.example.co.uk/gallery/");
  form.headers = "X-Gallery: members\n\n  [CDN.Example.net]   X-Cdn:1  \nAccept: image/*\n";
  form.wait = "2";
  form.limitrate = "1.5k";
  ASSERT_TRUE(JobFromForm(form, shared, prompter, kEndpoints)) << prompter.Texts().front();
  const Tjobinfo& job = shared.jobinfo;
  ASSERT_EQ(job.headers.size(), 3U);
  EXPECT_EQ(job.headers[0].host, "example.co.uk");
  EXPECT_TRUE(job.headers[0].withSubdomains);
  EXPECT_EQ(job.headers[0].line, "X-Gallery: members");
  EXPECT_EQ(job.headers[1].host, "cdn.example.net");
  EXPECT_FALSE(job.headers[1].withSubdomains);
  EXPECT_EQ(job.headers[1].line, "X-Cdn: 1");
  EXPECT_EQ(job.headers[2].line, "Accept: image/*");
  EXPECT_TRUE(job.robots);
  EXPECT_EQ(job.wait, 2);
  EXPECT_EQ(job.limitrate, 1536);
  EXPECT_EQ(job.useragent, "Internet Explorer");

  HostManners manners{.headers = job.headers};
  EXPECT_EQ(manners.HeadersFor("example.co.uk").size(), 2U);
  EXPECT_EQ(manners.HeadersFor("a.b.example.co.uk").size(), 2U);
  EXPECT_TRUE(manners.HeadersFor("badexample.co.uk").empty());
  EXPECT_EQ(manners.HeadersFor("cdn.example.net"), std::vector<std::string>{"X-Cdn: 1"});
  EXPECT_TRUE(manners.HeadersFor("img.cdn.example.net").empty());
}

// The password of the start URL goes to the login alone; the job's URLs keep the user name.
TEST(JobFromForm, TheStartUrlsPasswordIsTakenOut) {
  TPublicVar shared;
  FakePrompter prompter;
  ASSERT_TRUE(JobFromForm(StartUrlForm("https://fan:pa%3A55@pics.test/members/"), shared, prompter,
                          kEndpoints));
  const Tjobinfo& job = shared.jobinfo;
  EXPECT_EQ(job.starturl, "https://fan@pics.test/members/");
  ASSERT_TRUE(job.login);
  EXPECT_EQ(job.login->host, "pics.test");
  EXPECT_EQ(job.login->user, "fan");
  EXPECT_EQ(job.login->password, "pa:55");
  EXPECT_EQ(job.jobpath, "/pics/pics.test");

  ASSERT_TRUE(JobFromForm(StartUrlForm("http://fan@pics.test/"), shared, prompter, kEndpoints));
  EXPECT_EQ(shared.jobinfo.starturl, "http://fan@pics.test/");
  EXPECT_FALSE(shared.jobinfo.login);
}

TEST(JobFromForm, KeywordJobsBuildTheEngineQuery) {
  TPublicVar shared;
  FakePrompter prompter;
  TAddJobForm form = KeywordForm("Yahoo image search", "cats");
  form.searchdepth = "0";
  ASSERT_TRUE(JobFromForm(form, shared, prompter, kEndpoints));
  EXPECT_EQ(shared.jobinfo.starturl, "http://yahoo.test/search/corbis?p=cats&r=all");
  EXPECT_EQ(shared.jobinfo.enginekind, 1);
  EXPECT_EQ(shared.jobinfo.searchdepth, 100);
  EXPECT_EQ(shared.jobinfo.jobpath, "/pics/yahoo.test_cats");

  // The keyword is escaped in the query and made safe in the folder name.
  ASSERT_TRUE(JobFromForm(KeywordForm(" Google image search ", "red/blue & co"), shared, prompter,
                          kEndpoints));
  EXPECT_EQ(shared.jobinfo.starturl,
            "http://google.test/images?q=red%2Fblue%20%26%20co&site=images");
  EXPECT_EQ(shared.jobinfo.enginekind, 2);
  EXPECT_EQ(shared.jobinfo.jobpath, "/pics/google.test_red_blue & co");
  EXPECT_EQ(shared.jobinfo.keyword, "red/blue & co");
}

TEST(JobFromForm, EachCheckShowsItsMessageAndRefusesTheJob) {
  const struct {
    const char* name;
    std::function<void(TAddJobForm&)> change;
    const char* message;
  } cases[] = {
      {"no keyword", [](TAddJobForm& f) { f = KeywordForm("", ""); },
       "The search key word should not be null"},
      {"engine in other case", [](TAddJobForm& f) { f = KeywordForm("yahoo image search", "x"); },
       "you should select one Search Engineer of Yahoo ,Google"},
      {"bad url", [](TAddJobForm& f) { f.url = "www.no-scheme.test"; },
       "Invalid Url,please input again"},
      {"header without a colon",
       [](TAddJobForm& f) { f.headers = "X-Fine: 1\nAuthorization sekrit"; },
       "A header should be given as Name: value, not Authorization: (hidden)"},
      {"header with a host alone", [](TAddJobForm& f) { f.headers = "[cdn.example.net]"; },
       "A header should be given as Name: value, not [cdn.example.net] "},
      {"speed that is no rate", [](TAddJobForm& f) { f.limitrate = "2G"; },
       "The download speed should be bytes a second, with k or M after it (200k, 2M)"},
      {"negative wait", [](TAddJobForm& f) { f.wait = "-3"; }, "The wait should be >=0"},
      {"untrimmed url", [](TAddJobForm& f) { f.url = " http://a.b.c/"; }, "Invalid Url"},
      {"blank save path", [](TAddJobForm& f) { f.mediapath = "   "; },
       "The directory should not null"},
      {"negative size",
       [](TAddJobForm& f) {
         f.filesize = true;
         f.minsize = "-1";
       },
       "The size of image file should be >0 "},
      {"size too large for bytes",
       [](TAddJobForm& f) {
         f.filesize = true;
         f.maxsize = "3000000";
       },
       "The size of image file should be >0 "},
      {"minimum above maximum",
       [](TAddJobForm& f) {
         f.filesize = true;
         f.minsize = "200";
       },
       "The maximum size of a image file should be above the minimum size"},
      {"empty url include", [](TAddJobForm& f) { f.urlinclude = true; },
       "you should input a not null string or do not check the Url include filer checkbox."},
      {"empty url exclude",
       [](TAddJobForm& f) {
         f.urlexclude = true;
         f.urlexcludeText = "";
       },
       "you should input a not null string or do not check the Url filer checkbox."},
      {"empty page include", [](TAddJobForm& f) { f.pageinclude = true; },
       "you should input a not null string or do not check the Page include filer checkbox."},
      {"empty page exclude", [](TAddJobForm& f) { f.pageexclude = true; },
       "you should input a not null string or do not check the Page exclude filer checkbox."},
      {"depth 0", [](TAddJobForm& f) { f.searchdepth = "0"; }, "the search depth should >=1 "},
      {"pages not a number", [](TAddJobForm& f) { f.maxpage = "x"; },
       "'x' is not a valid integer value"},
      {"depth not a number in a keyword job",
       [](TAddJobForm& f) {
         f = KeywordForm("Yahoo image search", "k");
         f.searchdepth = "three";
       },
       "'three' is not a valid integer value"},
      {"minimum not a number",
       [](TAddJobForm& f) {
         f.filesize = true;
         f.minsize = "1k";
       },
       "'1k' is not a valid integer value"},
      {"pixels of one side", [](TAddJobForm& f) { f.minpixels = "800"; },
       "The pixel size should be given as width x height, for example 800x600"},
      {"pixels not numbers", [](TAddJobForm& f) { f.maxpixels = "wide x high"; },
       "The pixel size should be given as width x height, for example 800x600"},
      {"pixel maximum below minimum",
       [](TAddJobForm& f) {
         f.minpixels = "800x600";
         f.maxpixels = "1000x500";
       },
       "The maximum pixel size should be above the minimum pixel size"},
  };
  for (const auto& c : cases) {
    TPublicVar shared;
    shared.jobaccepted = true;
    FakePrompter prompter;
    TAddJobForm form = StartUrlForm();
    c.change(form);
    EXPECT_FALSE(JobFromForm(form, shared, prompter, kEndpoints)) << c.name;
    EXPECT_FALSE(shared.jobaccepted) << c.name;
    EXPECT_EQ(prompter.Texts(), std::vector<std::string>{c.message}) << c.name;
  }
}

TEST(JobFromForm, SizesTypesAndFiltersFollowTheForm) {
  const struct {
    const char* min;
    const char* max;
    int32_t minBytes;
    int32_t maxBytes;
  } sizes[] = {{"0", "0", 0, 100000}, {"5", "5", 5000, 5000}, {"50", "0", 50000, 100000}};
  for (const auto& size : sizes) {
    TPublicVar shared;
    FakePrompter prompter;
    TAddJobForm form = StartUrlForm();
    form.filesize = true;
    form.minsize = size.min;
    form.maxsize = size.max;
    ASSERT_TRUE(JobFromForm(form, shared, prompter, kEndpoints)) << size.min << "-" << size.max;
    EXPECT_EQ(shared.jobinfo.minsize, size.minBytes);
    EXPECT_EQ(shared.jobinfo.maxsize, size.maxBytes);
  }

  TPublicVar shared;
  FakePrompter prompter;
  TAddJobForm form = StartUrlForm("http://host/");
  form.gif = form.jpg = form.jpeg = form.bmp = form.webp = false;
  form.tif = true;
  form.urlinclude = true;
  form.urlincludeText = "a;";
  form.pageinclude = true;
  form.pageincludeText = "a;;b";
  form.pageincludeCase = true;
  ASSERT_TRUE(JobFromForm(form, shared, prompter, kEndpoints));
  EXPECT_EQ(shared.jobinfo.filetypes.JoinedText(), "xbmpngaviftif");
  EXPECT_TRUE(shared.jobinfo.filetypes.Has(ImageType::Tif) &&
              shared.jobinfo.filetypes.Has(ImageType::Avif) &&
              !shared.jobinfo.filetypes.Has(ImageType::Webp));
  EXPECT_EQ(shared.jobinfo.sitename, "");
  EXPECT_EQ(shared.jobinfo.urlinclude, KeywordList{"a;"});
  EXPECT_EQ(shared.jobinfo.pageinclude, (KeywordList{"a", "b"}));
  EXPECT_TRUE(shared.jobinfo.bpageinclude_cs);
  EXPECT_EQ(shared.jobinfo.minpixels, PixelSize{});  // empty: no limit
  EXPECT_FALSE(shared.jobinfo.bfresh);

  form.minpixels = " 800x600 ";
  form.maxpixels = "0x2000";  // an open side
  form.fresh = true;
  ASSERT_TRUE(JobFromForm(form, shared, prompter, kEndpoints));
  EXPECT_EQ(shared.jobinfo.minpixels, (PixelSize{800, 600}));
  EXPECT_EQ(shared.jobinfo.maxpixels, (PixelSize{0, 2000}));
  EXPECT_TRUE(shared.jobinfo.bfresh);
}

TEST(FormFromDefaults, ShowsTheRowsThatLoadedAndDesignTimeValuesForTheRest) {
  TStoredDefaults defaults;
  defaults.def_savepath = "/stored/";
  defaults.def_maxpage = 7;
  defaults.def_maximage = 9;
  SettingsLoad load;
  load.rowsDone = OptionIndex("maximage");  // stopped at "maximage"
  const TAddJobForm form = FormFromDefaults(defaults, load);
  EXPECT_EQ(form.mediapath, "/stored/");
  EXPECT_EQ(form.maxpage, "7");
  EXPECT_EQ(form.maximage, "5000");
  EXPECT_TRUE(form.urlexclude);
  EXPECT_EQ(form.urlexcludeText, "ads;doubleclick");
}

}  // namespace
}  // namespace trawlix
