#include "cli/cli_options.h"

#include <map>
#include <utility>

#include "platform/errors.h"
#include "platform/int_conv.h"

namespace trawlix {

const char* const kCliUsage =
    "Usage: trawlix-harvest [options] URL\n"
    "       trawlix-harvest [options] --engine yahoo|google --keyword WORD\n"
    "\n"
    "Harvests the images of a web site (or of an image search) into a folder, the way\n"
    "the Trawlix window does. Options not given take the stored defaults of the Add Job\n"
    "dialog ($XDG_CONFIG_HOME/Trawlix/Trawlix.conf).\n"
    "\n"
    "  --save-path DIR          folder under which the job folder is made\n"
    "  --max-pages N            stop after more than N pages\n"
    "  --max-images N           stop after more than N images\n"
    "  --depth N                search depth (levels of links from the start URL)\n"
    "  --stay-on-site, --no-stay-on-site\n"
    "  --cache, --no-cache      fetch images from caches when allowed\n"
    "  --size MIN-MAX           keep images of MIN to MAX kilobytes; --no-size for any size\n"
    "  --types LIST             comma-separated from gif,jpg,jpeg,png,xbm,bmp\n"
    "  --url-include KEYWORDS   follow only URLs with one of the keywords (a;b;c)\n"
    "  --url-exclude KEYWORDS   never follow URLs with any of the keywords\n"
    "  --page-include KEYWORDS  take images only from pages with all the keywords\n"
    "  --page-exclude KEYWORDS  take images only from pages with none of the keywords\n"
    "  --no-url-include, --no-url-exclude, --no-page-include, --no-page-exclude\n"
    "  --page-include-case, --page-include-word, --page-exclude-case, --page-exclude-word\n"
    "                           case-sensitive or whole-word page keyword tests\n"
    "  --results FILE           write every link found to FILE\n"
    "  --timeout SECONDS        time-out of one page fetch (300)\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 when the job ran, 2 when the command line or the job's settings are\n"
    "wrong, 130 when interrupted with Ctrl-C.\n";

namespace {

using Edit = std::function<void(TAddJobForm&)>;

// A form text filled from an option's value.
Edit SetText(std::string TAddJobForm::*field, std::string value) {
  return [field, value = std::move(value)](TAddJobForm& form) { form.*field = value; };
}

Edit SetFlag(bool TAddJobForm::*field, bool value) {
  return [field, value](TAddJobForm& form) { form.*field = value; };
}

// A keyword filter switched on with its keywords.
Edit SetFilter(bool TAddJobForm::*on, std::string TAddJobForm::*text, std::string value) {
  return [on, text, value = std::move(value)](TAddJobForm& form) {
    form.*on = true;
    form.*text = value;
  };
}

bool ParseTypes(const std::string& list, std::array<bool, 6>& wanted) {
  static const std::map<std::string, size_t> kIndex = {{"gif", 0}, {"jpg", 1}, {"jpeg", 2},
                                                       {"png", 3}, {"xbm", 4}, {"bmp", 5}};
  wanted.fill(false);
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = std::min(list.find(',', start), list.size());
    const std::string name = list.substr(start, comma - start);
    if (!name.empty()) {
      const auto found = kIndex.find(name);
      if (found == kIndex.end()) return false;
      wanted[found->second] = true;
    }
    start = comma + 1;
  }
  return true;
}

}  // namespace

void CliOptions::ApplyTo(TAddJobForm& form) const {
  for (const Edit& edit : formEdits) edit(form);
}

CliOptions ParseCommandLine(const std::vector<std::string>& args) {
  CliOptions options;
  std::vector<Edit>& edits = options.formEdits;
  std::string url;
  bool haveUrl = false;
  bool keywordJob = false;
  const auto fail = [&](const std::string& message) {
    if (options.usageError.empty()) options.usageError = message;
  };

  const std::map<std::string, Edit> flags = {
      {"--stay-on-site", SetFlag(&TAddJobForm::stayonweb, true)},
      {"--no-stay-on-site", SetFlag(&TAddJobForm::stayonweb, false)},
      {"--cache", SetFlag(&TAddJobForm::usecache, true)},
      {"--no-cache", SetFlag(&TAddJobForm::usecache, false)},
      {"--no-size", SetFlag(&TAddJobForm::filesize, false)},
      {"--no-url-include", SetFlag(&TAddJobForm::urlinclude, false)},
      {"--no-url-exclude", SetFlag(&TAddJobForm::urlexclude, false)},
      {"--no-page-include", SetFlag(&TAddJobForm::pageinclude, false)},
      {"--no-page-exclude", SetFlag(&TAddJobForm::pageexclude, false)},
      {"--page-include-case", SetFlag(&TAddJobForm::pageincludeCase, true)},
      {"--page-include-word", SetFlag(&TAddJobForm::pageincludeWord, true)},
      {"--page-exclude-case", SetFlag(&TAddJobForm::pageexcludeCase, true)},
      {"--page-exclude-word", SetFlag(&TAddJobForm::pageexcludeWord, true)},
  };
  const std::map<std::string, std::function<void(const std::string&)>> valued = {
      {"--save-path",
       [&](const std::string& v) { edits.push_back(SetText(&TAddJobForm::mediapath, v)); }},
      {"--max-pages",
       [&](const std::string& v) { edits.push_back(SetText(&TAddJobForm::maxpage, v)); }},
      {"--max-images",
       [&](const std::string& v) { edits.push_back(SetText(&TAddJobForm::maximage, v)); }},
      {"--depth",
       [&](const std::string& v) { edits.push_back(SetText(&TAddJobForm::searchdepth, v)); }},
      {"--size",
       [&](const std::string& v) {
         const size_t dash = v.find('-', 1);
         if (dash == std::string::npos)
           return fail("--size takes MIN-MAX in kilobytes, not '" + v + "'");
         edits.push_back(SetFlag(&TAddJobForm::filesize, true));
         edits.push_back(SetText(&TAddJobForm::minsize, v.substr(0, dash)));
         edits.push_back(SetText(&TAddJobForm::maxsize, v.substr(dash + 1)));
       }},
      {"--types",
       [&](const std::string& v) {
         std::array<bool, 6> wanted{};
         if (!ParseTypes(v, wanted))
           return fail("--types takes names from gif,jpg,jpeg,png,xbm,bmp, not '" + v + "'");
         edits.push_back([wanted](TAddJobForm& form) {
           form.gif = wanted[0];
           form.jpg = wanted[1];
           form.jpeg = wanted[2];
           form.png = wanted[3];
           form.xbm = wanted[4];
           form.bmp = wanted[5];
         });
       }},
      {"--url-include",
       [&](const std::string& v) {
         edits.push_back(SetFilter(&TAddJobForm::urlinclude, &TAddJobForm::urlincludeText, v));
       }},
      {"--url-exclude",
       [&](const std::string& v) {
         edits.push_back(SetFilter(&TAddJobForm::urlexclude, &TAddJobForm::urlexcludeText, v));
       }},
      {"--page-include",
       [&](const std::string& v) {
         edits.push_back(SetFilter(&TAddJobForm::pageinclude, &TAddJobForm::pageincludeText, v));
       }},
      {"--page-exclude",
       [&](const std::string& v) {
         edits.push_back(SetFilter(&TAddJobForm::pageexclude, &TAddJobForm::pageexcludeText, v));
       }},
      {"--results", [&](const std::string& v) { options.resultsFile = v; }},
      {"--timeout",
       [&](const std::string& v) {
         try {
           options.pageTimeOut = StrToInt(v);
         } catch (const TrawlixError&) {
           return fail("--timeout takes a whole number of seconds, not '" + v + "'");
         }
         if (*options.pageTimeOut < 1) fail("--timeout takes a whole number of seconds above 0");
       }},
      {"--engine",
       [&](const std::string& v) {
         keywordJob = true;
         const std::string engine = v == "yahoo"    ? "Yahoo image search"
                                    : v == "google" ? "Google image search"
                                                    : v;
         edits.push_back(SetText(&TAddJobForm::engine, engine));
       }},
      {"--keyword",
       [&](const std::string& v) {
         keywordJob = true;
         edits.push_back(SetText(&TAddJobForm::keyword, v));
       }},
  };

  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.action = CliOptions::Action::Help;
      return options;
    }
    if (arg == "--version") {
      options.action = CliOptions::Action::Version;
      return options;
    }
    if (!arg.starts_with("--") || arg == "--") {
      if (arg == "--" && i + 1 < args.size()) arg = args[++i];
      if (haveUrl) fail("only one start URL can be given: '" + arg + "'");
      url = arg;
      haveUrl = true;
      continue;
    }
    if (const auto flag = flags.find(arg); flag != flags.end()) {
      edits.push_back(flag->second);
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    if (const size_t equals = arg.find('='); equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    const auto option = valued.find(name);
    if (option == valued.end()) {
      fail("unknown option '" + arg + "'");
      continue;
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        fail(name + " needs a value");
        continue;
      }
      value = args[++i];
    }
    option->second(*value);
  }

  if (keywordJob && haveUrl) fail("give either a start URL or --engine and --keyword, not both");
  if (!keywordJob && !haveUrl) fail("no start URL given");
  if (keywordJob) {
    edits.insert(edits.begin(), SetFlag(&TAddJobForm::startUrlJob, false));
  } else {
    edits.insert(edits.begin(), SetText(&TAddJobForm::url, url));
  }
  return options;
}

}  // namespace trawlix
