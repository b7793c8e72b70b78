// Keyword jobs with the image searches described as data, run as trawlix-harvest --engine
// against a loopback server that answers with canned JSON in each API's documented shape
// (tests/data/engines names the pages), the engines pointed at it by the stored
// "enginebase_ID".
#include <gtest/gtest.h>

#include <QStringList>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/harvest_cli_fixture.h"
#include "jobs/search_engines.h"
#include "support/loopback_server.h"

namespace trawlix {
namespace {

using testing::LoopbackServer;
using testing::Route;

class SearchHarvestTest : public HarvestCliTest {
 protected:
  SearchHarvestTest() {
    const std::string base = server.Url("");
    std::filesystem::create_directories(dir.File("config/Trawlix/engines"));
    testing::WriteFile(dir.File("config/Trawlix/Trawlix.conf"),
                       "[General]\nenginebase_openverse=" + base + "\nenginebase_commons=" + base +
                           "\nenginebase_mine=" + base + "\n");
    // A user's own engine, and one whose description cannot be used.
    testing::WriteFile(dir.File("config/Trawlix/engines/mine.json"),
                       R"({"name": "My search", "request": "{base}/mine?q={keyword}&p={page}",
                           "image": "hits[].src", "creator": "hits[].by"})");
    testing::WriteFile(dir.File("config/Trawlix/engines/broken.json"), R"({"name": "Broken"})");
    catalog = LoadEngineCatalog(dir.File("config/Trawlix/engines"), nullptr);
    for (EngineDescription& engine : catalog.engines) engine.base = base;

    for (const char* path : {"/photos/tawny.jpg", "/wikipedia/commons/0/0b/Cat03.jpg",
                             "/wikipedia/commons/b/bb/Felis_catus-cat_on_snow.jpg", "/own.jpg"}) {
      server.Add(path, Route::Image(700, "image/jpeg"));
    }
    server.Add("/photos/asleep.png", Route::Image(600, "image/png"));
    server.Add("/photos/kitten.gif", Route::Image(500, "image/gif"));
  }

  // The answer to a result page (counted from 0) of an engine for a keyword.
  void Answer(const char* engine, const std::string& keyword, int page, Route route) {
    const std::string url = EngineRequestUrl(*catalog.Find(engine), keyword, page);
    server.Add(url.substr(server.Url("").size()), std::move(route));
  }
  Route Canned(const std::string& name) const {
    std::string body = testing::ReadFile(testing::TestDataPath("engines/" + name));
    for (size_t at = 0; (at = body.find("{main}", at)) != std::string::npos;) {
      body.replace(at, 6, server.Url(""));
    }
    return Route::Page(body, "application/json");
  }

  RunResult Search(const std::string& engine, const std::string& keyword, int depth) {
    return Run({"--save-path", QString::fromStdString(dir.File("saved")), "--no-size", "--timeout",
                "30", "--depth", QString::number(depth), "--engine", QString::fromStdString(engine),
                "--keyword", QString::fromStdString(keyword)});
  }

  // The record's entries of a keyword's folder, by file.
  std::map<std::string, ImageFacts> Recorded(const std::string& keyword) const {
    std::map<std::string, ImageFacts> entries;
    std::istringstream lines(testing::ReadFile(
        dir.File("saved/127.0.0.1_" + keyword + "/" + std::string(TImageRecord::kFileName))));
    for (std::string line; std::getline(lines, line);) {
      if (auto entry = TImageRecord::FromLine(line, "")) entries[entry->path.substr(1)] = *entry;
    }
    return entries;
  }

  size_t Asked(const std::string& prefix) const {
    size_t asked = 0;
    for (const auto& request : server.Requests()) asked += request.target.starts_with(prefix);
    return asked;
  }

  LoopbackServer server;
  EngineCatalog catalog;
};

TEST_F(SearchHarvestTest, OpenverseResultPagesAreSavedWithTheirLicenceAndCreator) {
  Answer("openverse", "cats", 0, Canned("openverse-page1.json"));
  Answer("openverse", "cats", 1, Canned("openverse-page2.json"));
  Answer("openverse", "cats", 2, Canned("openverse-empty.json"));
  // An API's calls follow its usage rules, not robots.txt (Wikimedia's disallows its /w/);
  // the images still obey it.
  server.Add("/robots.txt", Route::Page("User-agent: *\nDisallow: /v1/\nDisallow: /photos/asleep\n",
                                        "text/plain"));
  const RunResult run = Search("openverse", "cats", 5);
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(Saved(dir.File("saved/127.0.0.1_cats")),
            (std::set<std::string>{"tawny.jpg", "kitten.gif"}))
      << run.errors;
  // Three result pages: the third was empty, so there was no fourth.
  EXPECT_EQ(Asked("/v1/images/"), 3u);
  const auto recorded = Recorded("cats");
  ASSERT_EQ(recorded.count("tawny.jpg"), 1u);
  const ImageFacts& tawny = recorded.at("tawny.jpg");
  EXPECT_EQ(tawny.result.title, "Tawny cat on a wall");
  EXPECT_EQ(tawny.result.creator, "Ann Example");
  EXPECT_EQ(tawny.result.licence, "by 2.0");
  EXPECT_EQ(tawny.result.source, "https://www.flickr.com/photos/example/6041383071");
  EXPECT_EQ(recorded.at("kitten.gif").result.licence, "by-sa 4.0");
  EXPECT_NE(run.errors.find(", 1 kept out by robots.txt"), std::string::npos) << run.errors;
  // The API was asked with the agent its rules want; the broken description was named.
  for (const auto& request : server.Requests()) {
    if (request.target.starts_with("/v1/images/")) {
      EXPECT_TRUE(request.Header("User-Agent").value_or("").starts_with("Trawlix/"));
    }
  }
  EXPECT_NE(run.errors.find("broken.json cannot be used: \"request\" has no {keyword}"),
            std::string::npos)
      << run.errors;
}

TEST_F(SearchHarvestTest, CommonsFilesAreSavedWithTheirLicenceAndCreator) {
  Answer("commons", "cats", 0, Canned("commons-page1.json"));
  const RunResult run = Search("commons", "cats", 1);
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  const auto recorded = Recorded("cats");
  ASSERT_EQ(recorded.size(), 2u) << run.errors;
  const ImageFacts& snow = recorded.at("Felis_catus-cat_on_snow.jpg");
  EXPECT_EQ(snow.result.creator, "Von.grzanka");
  EXPECT_EQ(snow.result.licence, "CC BY-SA 3.0");
  EXPECT_EQ(snow.result.title, "Felis catus-cat on snow");
  EXPECT_EQ(recorded.at("Cat03.jpg").result.licence, "Public domain");
  // A depth of one is one result page.
  EXPECT_EQ(Asked("/w/api.php"), 1u);
}

// What an engine may answer besides results: nothing, something that is no answer, a wait.
TEST_F(SearchHarvestTest, EmptyMalformedAndBusyAnswers) {
  Answer("openverse", "none", 0, Canned("openverse-empty.json"));
  Answer("openverse", "html", 0, Route::Page("<html>blocked</html>"));
  Answer("openverse", "torn", 0, Route::Page("{\"results\": [", "application/json"));
  Answer("openverse", "busy", 0, Route::BusyThen(1, Canned("openverse-page2.json")));
  const struct {
    const char* keyword;
    int exitCode;
    std::set<std::string> saved;
    const char* said;  // on standard error
  } cases[] = {
      {"none", 0, {}, "Done: 1 pages"},
      {"html", 3, {}, "not an answer of Openverse (openly licensed images): its type is text/html"},
      {"torn", 3, {}, "not an answer of Openverse (openly licensed images): the answer is no JSON"},
      {"busy", 0, {"kitten.gif"}, "Done: 1 pages"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword);
    const RunResult run = Search("openverse", c.keyword, 1);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
    EXPECT_EQ(Saved(dir.File(std::string("saved/127.0.0.1_") + c.keyword)), c.saved);
    EXPECT_NE(run.errors.find(c.said), std::string::npos) << run.errors;
  }
}

TEST_F(SearchHarvestTest, AUsersOwnEngine) {
  server.Add(
      "/mine?q=cats&p=1",
      Route::Page(R"({"hits": [{"src": "/own.jpg", "by": "<b>Me</b>"}]})", "application/json"));
  const RunResult run = Search("mine", "cats", 1);
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  const auto recorded = Recorded("cats");
  ASSERT_EQ(recorded.count("own.jpg"), 1u) << run.errors;
  EXPECT_EQ(recorded.at("own.jpg").result.creator, "Me");
  // An engine that is described nowhere is refused as the dialog refuses it.
  const RunResult unknown = Search("nowhere", "cats", 1);
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.errors.find("you should select one Search Engineer of Yahoo ,Google"),
            std::string::npos)
      << unknown.errors;
}

}  // namespace
}  // namespace trawlix
