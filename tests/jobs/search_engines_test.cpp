#include "jobs/search_engines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "jobs/job_form.h"
#include "platform/settings_backend.h"
#include "support/fake_prompter.h"
#include "support/fixture_site.h"
#include "support/temp_dir.h"

namespace trawlix {
namespace {

using testing::TempDir;

std::string Canned(const std::string& name) {
  return testing::ReadFile(testing::TestDataPath("engines/" + name));
}

const EngineDescription& BuiltIn(const EngineCatalog& catalog, const char* id) {
  const EngineDescription* engine = catalog.Find(id);
  EXPECT_NE(engine, nullptr) << id;
  return *engine;
}

TEST(SearchEngines, TheBuiltInOnesAskAsTheirApisWant) {
  const EngineCatalog catalog = LoadEngineCatalog("/nonexistent", nullptr);
  EXPECT_TRUE(catalog.problems.empty());
  const EngineDescription& openverse = BuiltIn(catalog, "openverse");
  EXPECT_EQ(catalog.Find(openverse.name), &openverse);
  EXPECT_EQ(EngineRequestUrl(openverse, "tabby cats", 0),
            "https://api.openverse.org/v1/images/?q=tabby%20cats&page=1&page_size=20");
  EXPECT_EQ(EngineRequestUrl(openverse, "cats", 1),
            "https://api.openverse.org/v1/images/?q=cats&page=2&page_size=20");
  const EngineDescription& commons = BuiltIn(catalog, "commons");
  const std::string second = EngineRequestUrl(commons, "a&b", 1);
  EXPECT_TRUE(second.starts_with("https://commons.wikimedia.org/w/api.php?action=query"));
  EXPECT_NE(second.find("&gsrsearch=a%26b&"), std::string::npos) << second;
  EXPECT_NE(second.find("&gsroffset=20&"), std::string::npos) << second;
  EXPECT_NE(second.find("&gsrnamespace=6&"), std::string::npos) << second;
  // Wikimedia asks for an agent that names the program.
  EXPECT_TRUE(commons.agent.starts_with("Trawlix/")) << commons.agent;
}

TEST(SearchEngines, AnswersGiveEachResultsImageAndWhatTheSearchSaidOfIt) {
  const EngineCatalog catalog = LoadEngineCatalog("/nonexistent", nullptr);
  const auto openverse =
      ReadEngineAnswer(BuiltIn(catalog, "openverse"), Canned("openverse-page1.json"));
  ASSERT_TRUE(openverse) << openverse.error();
  ASSERT_EQ(openverse.value().size(), 2u);
  const EngineResult& first = openverse.value()[0];
  EXPECT_EQ(first.image, "{main}/photos/tawny.jpg");
  EXPECT_EQ(first.about.title, "Tawny cat on a wall");
  EXPECT_EQ(first.about.creator, "Ann Example");
  EXPECT_EQ(first.about.licence, "by 2.0");
  EXPECT_EQ(first.about.source, "https://www.flickr.com/photos/example/6041383071");
  // A creator the answer has as null is no creator.
  const auto second =
      ReadEngineAnswer(BuiltIn(catalog, "openverse"), Canned("openverse-page2.json"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second.value().at(0).about.creator, "");
  EXPECT_EQ(second.value().at(0).about.title, "Cat & kitten");

  const auto commons = ReadEngineAnswer(BuiltIn(catalog, "commons"), Canned("commons-page1.json"));
  ASSERT_TRUE(commons) << commons.error();
  ASSERT_EQ(commons.value().size(), 2u);
  EXPECT_EQ(commons.value()[0].image, "{main}/wikipedia/commons/b/bb/Felis_catus-cat_on_snow.jpg");
  // Its creators come as HTML: the text is kept, the markup is not.
  EXPECT_EQ(commons.value()[0].about.creator, "Von.grzanka");
  EXPECT_EQ(commons.value()[1].about.creator, "Alvesgaspar & friends");
  EXPECT_EQ(commons.value()[0].about.licence, "CC BY-SA 3.0");
  EXPECT_EQ(commons.value()[0].about.title, "Felis catus-cat on snow");
  EXPECT_EQ(commons.value()[1].about.source, "https://commons.wikimedia.org/wiki/File:Cat03.jpg");
}

TEST(SearchEngines, AnEmptyAnswerHasNoResultsAndAMalformedOneSaysWhy) {
  const EngineCatalog catalog = LoadEngineCatalog("/nonexistent", nullptr);
  const EngineDescription& openverse = BuiltIn(catalog, "openverse");
  const EngineDescription& commons = BuiltIn(catalog, "commons");
  const struct {
    const EngineDescription& engine;
    std::string body;
    std::string error;  // empty: an answer without results
  } cases[] = {
      {openverse, Canned("openverse-empty.json"), ""},
      {commons, Canned("commons-empty.json"), ""},
      {openverse, "<html>Too many requests</html>", "the answer is no JSON object"},
      {openverse, "[1, 2]", "the answer is no JSON object"},
      {openverse, "{\"results\": {\"url\": \"x\"}}", "the answer's \"results\" is no array"},
      {commons, "{\"query\": {\"pages\": 7}}", "the answer's \"query.pages\" is no array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto read = ReadEngineAnswer(c.engine, c.body);
    if (c.error.empty()) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_TRUE(read.value().empty());
    } else {
      ASSERT_FALSE(read);
      EXPECT_TRUE(read.error().starts_with(c.error)) << read.error();
    }
  }
}

TEST(SearchEngines, ADescriptionThatCannotBeUsedSaysWhy) {
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {"{", "not a JSON object"},
      {R"({"request": "http://h/?q={keyword}", "image": "r[].u"})", "\"name\" is missing"},
      {R"({"name": "n", "request": "http://h/", "image": "r[].u"})",
       "\"request\" has no {keyword}"},
      {R"({"name": "n", "request": "http://h/?q={keyword}"})", "\"image\" is missing"},
      {R"({"name": "n", "request": "http://h/?q={keyword}", "image": "r.u"})",
       "\"image\" is no path through one array of results"},
      {R"({"name": "n", "request": "http://h/?q={keyword}", "image": "r[].u", "title": "s[].t"})",
       "\"s[].t\" goes through another array than \"r[].u\""},
      {R"({"name": "n", "request": "file:///etc/{keyword}", "image": "r[].u"})",
       "\"request\" makes no http or https URL"},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseEngineDescription("x", c.json);
    ASSERT_FALSE(parsed) << c.json;
    EXPECT_TRUE(parsed.error().starts_with(c.error)) << parsed.error();
  }
}

// A user's own descriptions join the built-in ones (and may take their place); one that
// cannot be read is named and left out; a stored base points an engine elsewhere.
TEST(SearchEngines, TheUsersOwnEnginesAndTheStoredBases) {
  TempDir dir;
  const std::string folder = dir.File("engines");
  std::filesystem::create_directories(folder);
  testing::WriteFile(folder + "/mine.json",
                     R"({"name": "My search", "base": "http://mine.test",
                         "request": "{base}/s?q={keyword}&p={page}", "image": "hits[].src"})");
  testing::WriteFile(folder + "/broken.json", R"({"name": "Broken", "request": "http://b/"})");
  testing::WriteFile(folder + "/nobase.json",
                     R"({"name": "No base", "request": "{base}/s?q={keyword}", "image": "r[].u"})");
  testing::WriteFile(folder + "/openverse.json",
                     R"({"name": "Openverse mirror", "request": "http://mirror.test/?q={keyword}",
                         "image": "results[].url"})");
  testing::WriteFile(
      dir.File("settings.conf"),
      "[General]\nenginebase_commons=http://127.0.0.1:9\nenginebase_mine=http://x.test\n");
  IniSettingsBackend settings(dir.File("settings.conf"));
  const EngineCatalog catalog = LoadEngineCatalog(folder, &settings);
  ASSERT_EQ(catalog.problems.size(), 2u);
  EXPECT_EQ(catalog.problems[0], "The search engine " + folder +
                                     "/broken.json cannot be used: \"request\" has no {keyword}; "
                                     "it is left out");
  EXPECT_EQ(catalog.problems[1],
            "The search engine nobase asks at /s?q=x, which is no http or https URL (a \"base\" "
            "or the stored enginebase_nobase is missing); it is left out");
  ASSERT_NE(catalog.Find("My search"), nullptr);
  EXPECT_EQ(EngineRequestUrl(*catalog.Find("mine"), "k", 1), "http://x.test/s?q=k&p=2");
  EXPECT_EQ(catalog.Find("openverse")->name, "Openverse mirror");
  EXPECT_EQ(catalog.Find("Broken"), nullptr);
  EXPECT_TRUE(EngineRequestUrl(*catalog.Find("commons"), "k", 0)
                  .starts_with("http://127.0.0.1:9/w/api.php?"));
}

// The Add Job dialog's check: an engine described as data is a keyword job like the two
// others, its depth the number of result pages, its folder the host and the keyword.
TEST(SearchEngines, AKeywordJobWithADescribedEngine) {
  const EngineCatalog catalog = LoadEngineCatalog("/nonexistent", nullptr);
  TAddJobForm form;
  form.startUrlJob = false;
  form.engine = catalog.Find("openverse")->name;
  form.keyword = "cats";
  form.searchdepth = "2";
  form.mediapath = "/tmp/saved";
  TPublicVar shared;
  testing::FakePrompter prompter;
  SearchEndpoints endpoints;
  ASSERT_FALSE(JobFromForm(form, shared, prompter, endpoints));  // no catalog: no such engine
  endpoints.described = &catalog;
  ASSERT_TRUE(JobFromForm(form, shared, prompter, endpoints))
      << (prompter.Texts().empty() ? "" : prompter.Texts().back());
  const Tjobinfo& job = shared.jobinfo;
  EXPECT_EQ(job.enginekind, kDescribedEngine);
  EXPECT_EQ(job.starturl, "https://api.openverse.org/v1/images/?q=cats&page=1&page_size=20");
  EXPECT_EQ(job.searchdepth, 2);
  EXPECT_EQ(job.jobpath, "/tmp/saved/api.openverse.org_cats");
  EXPECT_EQ(job.useragent, catalog.Find("openverse")->agent);
  form.useragent = "Mine/1.0";
  ASSERT_TRUE(JobFromForm(form, shared, prompter, endpoints));
  EXPECT_EQ(shared.jobinfo.useragent, "Mine/1.0");
}

}  // namespace
}  // namespace trawlix
