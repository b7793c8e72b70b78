/*
 * Parses argument lists with ParseCommandLine and checks either the job form they lead to or the
 * exact text of the refusal. Accepted lists go through Apply, which expects an empty usageError
 * before it lays the options over a fresh TAddJobForm, so a field the arguments leave alone shows
 * the form's own default. Refused lists stand in a table beside their messages. Batch options and
 * the help and version actions are read from CliOptions itself.
 */
#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trawlix {
namespace {

// The error check is an EXPECT because gtest's ASSERT macros cannot be used in a function that
// returns a value. After a usage error the form is therefore still filled and returned, and later
// checks may fail as a consequence.
TAddJobForm Apply(const std::vector<std::string>& args) {
  const CliOptions options = ParseCommandLine(args);
  EXPECT_EQ(options.usageError, "");
  TAddJobForm form;
  options.ApplyTo(form);
  return form;
}

TEST(ParseCommandLine, OptionsChangeTheFormAsTheDialogWould) {
  // Values come both joined with "=" and as the next argument, so both spellings are covered. The
  // last argument belongs to no option and becomes the start URL.
  TAddJobForm form = Apply({"--save-path",
                            "/pics",
                            "--max-pages=12",
                            "--max-images",
                            "7",
                            "--depth",
                            "2",
                            "--stay-on-site",
                            "--no-cache",
                            "--size",
                            "10-200",
                            "--types",
                            "png,gif",
                            "--url-include",
                            "a;b",
                            "--no-url-exclude",
                            "--page-include",
                            "cats",
                            "--page-include-case",
                            "--page-exclude",
                            "dogs",
                            "--page-exclude-word",
                            "http://h/"});
  EXPECT_TRUE(form.startUrlJob);
  EXPECT_EQ(form.url, "http://h/");
  EXPECT_EQ(form.mediapath, "/pics");
  // The form holds numbers as text, so these compare strings.
  EXPECT_EQ(form.maxpage, "12");
  EXPECT_EQ(form.maximage, "7");
  EXPECT_EQ(form.searchdepth, "2");
  EXPECT_TRUE(form.stayonweb);
  EXPECT_FALSE(form.usecache);
  // One option sets three fields: "10-200" turns the size filter on and is split at the dash into
  // "10" and "200".
  EXPECT_TRUE(form.filesize);
  EXPECT_EQ(form.minsize, "10");
  EXPECT_EQ(form.maxsize, "200");
  // The list given to --types decides each of these six flags: the two named are on, the other
  // four off.
  EXPECT_TRUE(form.gif && form.png);
  EXPECT_FALSE(form.jpg || form.jpeg || form.xbm || form.bmp);
  EXPECT_TRUE(form.urlinclude);
  EXPECT_EQ(form.urlincludeText, "a;b");
  EXPECT_FALSE(form.urlexclude);
  // Include has only its case flag and exclude only its word flag, so options wired to the wrong
  // filter would show here.
  EXPECT_TRUE(form.pageinclude && form.pageincludeCase && !form.pageincludeWord);
  EXPECT_TRUE(form.pageexclude && form.pageexcludeWord && !form.pageexcludeCase);

  // Apply starts from a new form, so nothing of the first command line carries over.
  form = Apply({"--engine", "google", "--keyword", "red cars"});
  EXPECT_FALSE(form.startUrlJob);
  EXPECT_EQ(form.engine, "Google image search");
  EXPECT_EQ(form.keyword, "red cars");
  EXPECT_EQ(Apply({"--engine=yahoo", "--keyword=x"}).engine, "Yahoo image search");
  // Unlike google and yahoo, which become full engine names, bing reaches the form as typed.
  EXPECT_EQ(Apply({"--engine", "bing", "--keyword", "x"}).engine, "bing");
  // After "--" an argument that begins with dashes is taken as the start URL, not as an unknown
  // option.
  EXPECT_EQ(Apply({"--", "--odd-url"}).url, "--odd-url");

  // The polite crawler's options; headers add up, in the order given.
  form = Apply({"--no-robots", "--wait", "2", "--random-wait", "--limit-rate", "2M", "--user-agent",
                "PoliteBot/2.0", "--header", "X-A: 1", "--header-for", "cdn.example.net", "X-B: 2",
                "--header=X-C: 3", "http://h/"});
  EXPECT_FALSE(form.robots);
  EXPECT_EQ(form.wait, "2");
  EXPECT_TRUE(form.randomwait);
  EXPECT_EQ(form.limitrate, "2M");
  EXPECT_EQ(form.useragent, "PoliteBot/2.0");
  // Headers are joined by newlines. --header-for takes two values, and its host goes in brackets
  // before its header, which is why --header refuses a value such as "[h] X: 1".
  EXPECT_EQ(form.headers, "X-A: 1\n[cdn.example.net] X-B: 2\nX-C: 3");
  // Robots is on by default, so the false above comes from --no-robots.
  EXPECT_TRUE(Apply({"http://h/"}).robots);
}

TEST(ParseCommandLine, RefusesWhatItCannotTake) {
  // Messages are compared whole, so a change of wording must be made here too. Near misses have
  // rows of their own: "soon" is no number while "0" is one but too small, and 4/4 fails because
  // shards count from 0, which makes 3/4 the last.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{}, "no start URL given"},
      {{"http://a/", "http://b/"}, "only one start URL can be given: 'http://b/'"},
      {{"--engine", "yahoo", "--keyword", "x", "http://a/"},
       "give either a start URL or --engine and --keyword, not both"},
      {{"--bogus", "http://a/"}, "unknown option '--bogus'"},
      {{"--input-file", "jobs.txt", "http://a/"},
       "give either --input-file or a start URL, not both"},
      {{"http://a/", "--depth"}, "--depth needs a value"},
      {{"--size", "100", "http://a/"}, "--size takes MIN-MAX in kilobytes, not '100'"},
      {{"--types", "gif,heic", "http://a/"},
       "--types takes names from gif,jpg,jpeg,png,xbm,bmp,webp,avif,svg,tif,ico, not 'gif,heic'"},
      {{"--timeout", "soon", "http://a/"}, "--timeout takes a whole number of seconds, not 'soon'"},
      {{"--timeout", "0", "http://a/"}, "--timeout takes a whole number of seconds above 0"},
      {{"--header", "[h] X: 1", "http://a/"},
       "--header takes NAME: VALUE; use --header-for for another host"},
      {{"--header-for", "a/b", "X: 1", "http://a/"}, "--header-for takes a host name, not 'a/b'"},
      {{"--jobs", "0", "--input-file", "f"}, "--jobs takes a number from 1 to 64, not '0'"},
      {{"--jobs", "many", "--input-file", "f"}, "--jobs takes a number from 1 to 64, not 'many'"},
      {{"--shard", "4/4", "--input-file", "f"},
       "--shard takes K/N with K from 0 to N-1, not '4/4'"},
      {{"--shards", "0", "--input-file", "f"}, "--shards takes a number above 0, not '0'"},
      {{"--shard", "0/2", "http://a/"}, "--shard and --shards need --input-file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseCommandLine(c.args).usageError, c.error);
  }
  // --shard and --shards may be given together; both are kept, and "1/4" is split into index 1 and
  // count 4.
  const CliOptions batch =
      ParseCommandLine({"--input-file", "f", "--jobs", "3", "--shard", "1/4", "--shards", "4"});
  EXPECT_EQ(batch.usageError, "");
  EXPECT_EQ(batch.jobs, 3);
  ASSERT_TRUE(batch.shard);
  EXPECT_EQ(batch.shard->index, 1u);
  EXPECT_EQ(batch.shard->count, 4u);
  EXPECT_EQ(batch.shards, 4u);
  // Without --jobs the count is 2.
  EXPECT_EQ(ParseCommandLine({"http://a/"}).jobs, 2);
  EXPECT_EQ(ParseCommandLine({"--help"}).action, CliOptions::Action::Help);
  // --version decides the action even after another argument.
  EXPECT_EQ(ParseCommandLine({"x", "--version"}).action, CliOptions::Action::Version);
}

}  // namespace
}  // namespace trawlix
