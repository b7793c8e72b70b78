/*
 * Turns the argument list into a CliOptions and builds the help text, both largely from the table
 * JobOptions() returns. Settings of the run itself go straight into fields, while changes to the
 * job form are stored as closures in formEdits, which ApplyTo later replays in order on a form
 * that already holds its defaults. Parsing fills two lookup maps, walks the arguments once, then
 * checks which options go together. Errors are collected in usageError instead of thrown, so a
 * caller must look at action and usageError before it uses the rest.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <map>
#include <utility>

#include "platform/errors.h"
#include "platform/int_conv.h"
#include "platform/text.h"

namespace trawlix {

namespace {

using Edit = std::function<void(TAddJobForm&)>;

// A form text filled from an option's value.
template <class Form>
Edit SetText(std::string Form::*field, std::string value) {
  // The closure owns its value and copies it on each call, so one edit can fill several forms,
  // long after the arguments are gone.
  return [field, value = std::move(value)](TAddJobForm& form) { form.*field = value; };
}

// Form is deduced from the member pointer, so a pointer to a member of a base of TAddJobForm works
// too.
template <class Form>
Edit SetFlag(bool Form::*field, bool value) {
  return [field, value](TAddJobForm& form) { form.*field = value; };
}

// Clears every type first, so the list replaces the earlier choice instead of adding to it, and an
// empty list leaves all types off. On false, wanted is only partly filled and must be dropped.
bool ParseTypes(const std::string& list, JobOptionValues& wanted) {
  for (const ImageTypeOption& type : ImageTypes()) wanted.*type.wanted = false;
  size_t start = 0;
  while (start <= list.size()) {
    // The end of the list counts as a last comma. For "gif,png" the first round cuts 0 to 3 and
    // goes on at 4; the second finds no comma, cuts 4 to 7 and sets start to 8, past the size,
    // which ends the loop.
    const size_t comma = std::min(list.find(',', start), list.size());
    const std::string name = list.substr(start, comma - start);
    if (!name.empty()) {
      const ImageFormat* format = FormatByExtension(name);
      // Names are taken as written: "GIF" is no type.
      if (format == nullptr || (name != format->name && name != format->alias)) return false;
      // The format's enum value is the index here, so ImageTypes() must stay in the order of that
      // enum.
      wanted.*ImageTypes()[static_cast<size_t>(format->type)].wanted = true;
    }
    start = comma + 1;
  }
  return true;
}

std::string TypeNames() {
  std::string names;
  for (const ImageTypeOption& type : ImageTypes()) {
    if (!names.empty()) names += ",";
    names += type.Name();
  }
  return names;
}

// "  --name VALUE" padded to the help column, then the help.
void AddHelpLine(std::string& usage, const std::string& names, const char* help) {
  std::string line = "  " + names;
  if (help != nullptr) {
    // Names of up to 24 characters make a line of at most 26 with the indent, which leaves at
    // least one blank before column 27. Longer names push the help to a line of its own.
    if (line.size() >= 27) {
      line += "\n";
      line.append(27, ' ');
    } else {
      line.append(27 - line.size(), ' ');
    }
    line += help;
  }
  usage += line + "\n";
}

}  // namespace

std::string CliUsage() {
  std::string usage =
      "Usage: trawlix-harvest [options] URL\n"
      "       trawlix-harvest [options] --engine yahoo|google --keyword WORD\n"
      "\n"
      "Harvests the images of a web site (or of an image search) into a folder, the way\n"
      "the Trawlix window does. Options not given take the stored defaults of the Add Job\n"
      "dialog ($XDG_CONFIG_HOME/Trawlix/Trawlix.conf).\n"
      "\n";
  for (const JobOption& option : JobOptions()) {
    // The size range has one option for two table entries, so its line is written by hand where
    // maxsize stands, before the test that skips entries without help.
    if (option.key == std::string_view("maxsize")) {
      AddHelpLine(usage, "--size MIN-MAX", "keep images of MIN to MAX kilobytes");
    }
    // A filter's switch is listed with its keywords.
    if (option.cliHelp == nullptr) continue;
    std::string names;
    if (option.cliName != nullptr) {
      names = option.cliName;
      if (option.cliValue != nullptr) names += std::string(" ") + option.cliValue;
    }
    // An option that ticks a filter shows the off name of that filter's switch, because the switch
    // is the entry that carries it.
    const char* off =
        option.switchesOn != nullptr ? Option(option.switchesOn).cliOffName : option.cliOffName;
    if (off != nullptr) names += (names.empty() ? "" : ", ") + std::string(off);
    std::string help = option.cliHelp;
    if (option.kind == OptionKind::ImageTypes) help += " from " + TypeNames();
    AddHelpLine(usage, names, help.c_str());
  }
  AddHelpLine(usage, "--header-for HOST 'NAME: VALUE'",
              "send the header to HOST alone (repeatable); Authorization, Cookie and "
              "Proxy-Authorization are shown nowhere");
  AddHelpLine(usage, "--proxy URL",
              "reach the web through the proxy at URL (http://, https://, socks5h://); hosts "
              "of the stored noproxy go direct");
  AddHelpLine(usage, "--no-proxy", "reach the web directly, whatever http_proxy says");
  AddHelpLine(usage, "--save-cookies FILE",
              "write the cookies of every job to FILE at the end (a cookies.txt, mode 0600)");
  AddHelpLine(usage, "--user NAME",
              "log in as NAME to the start URL's scheme, host and port alone (with a password "
              "option)");
  AddHelpLine(usage, "--password-file FILE", "the password of --user: the first line of FILE");
  AddHelpLine(usage, "--ask-password", "the password of --user: asked on the terminal, not shown");
  AddHelpLine(usage, "--results FILE", "write every link found to FILE");
  AddHelpLine(usage, "--input-file FILE", "one job per start URL in FILE (a line each, # notes)");
  AddHelpLine(usage, "--jobs N", "run up to N jobs of the input file at once (2)");
  AddHelpLine(usage, "--shard K/N",
              "run only the input file's lines whose start host falls to shard K of N (K from "
              "0); every host falls to one shard on every machine");
  AddHelpLine(usage, "--shards N",
              "as --shard, with K from JOB_COMPLETION_INDEX or SLURM_ARRAY_TASK_ID");
  AddHelpLine(usage, "--dry-run", "list the images a job would save on standard output; save none");
  AddHelpLine(usage, "--no-wait",
              "end with 3 at once when another run is using the job folder (it waits otherwise)");
  AddHelpLine(usage, "--fresh",
              "download again what the job folder's record holds (it is skipped otherwise)");
  AddHelpLine(usage, "--timeout SECONDS", "time-out of one page fetch (300)");
  AddHelpLine(usage, "--render-without-sandbox",
              "let the browser run without its sandbox (it cannot start as root otherwise)");
  AddHelpLine(usage, "--engine NAME",
              "an image search instead of a start URL: yahoo, google, openverse, commons, or "
              "one described in $XDG_CONFIG_HOME/Trawlix/engines/NAME.json");
  AddHelpLine(usage, "--keyword WORD", "what the image search looks for");
  AddHelpLine(usage, "--help, --version", nullptr);
  usage +=
      "\n"
      "Exit status:\n"
      "  0    the job ran to its end (pages or images that failed are counted)\n"
      "  2    the command line or the job's settings are wrong\n"
      "  3    the job could not do its work: the start page failed, or the save folder or\n"
      "       the results file cannot be made or written\n"
      "  129  stopped by SIGHUP; 130 by SIGINT (Ctrl-C); 141 by a closed output (SIGPIPE);\n"
      "       143 by SIGTERM\n";
  return usage;
}

// Later edits win over earlier ones on the same field. Header edits append, so applying twice to
// one form would repeat those lines.
void CliOptions::ApplyTo(TAddJobForm& form) const {
  for (const Edit& edit : formEdits) edit(form);
}

// The handlers below capture locals by reference, which holds because they die with this call. The
// edits they push outlive it and therefore capture by value only.
CliOptions ParseCommandLine(const std::vector<std::string>& args) {
  CliOptions options;
  std::vector<Edit>& edits = options.formEdits;
  std::string url;
  bool haveUrl = false;
  bool keywordJob = false;
  // Keeps the first message only, so a follow-on error cannot hide the one that caused it. It
  // returns nothing, which lets a handler report and leave in one statement.
  const auto fail = [&](const std::string& message) {
    if (options.usageError.empty()) options.usageError = message;
  };

  std::map<std::string, Edit> flags;
  std::map<std::string, std::function<void(const std::string&)>> valued;
  for (const JobOption& option : JobOptions()) {
    // Entries with a tick become flags without a value; entries with a text become options that
    // take one. Entries with neither get no handler from this loop.
    if (option.ticked != nullptr) {
      if (option.cliName != nullptr) flags[option.cliName] = SetFlag(option.ticked, true);
      if (option.cliOffName != nullptr) flags[option.cliOffName] = SetFlag(option.ticked, false);
    } else if (option.text != nullptr && option.cliName != nullptr) {
      valued[option.cliName] = [&edits, &option, &fail](const std::string& v) {
        // Only choices are checked at this point; other texts enter the form as typed.
        if (option.kind == OptionKind::Choice && ValueProblem(option, v)) {
          std::string message = option.cliName;
          message += " takes " + ChoiceNames(option) + ", not '" + v + "'";
          return fail(message);
        }
        // Giving the value also ticks the switch it depends on. Since edits run in order, an off
        // flag further along the command line still unticks it.
        if (option.switchesOn != nullptr) {
          edits.push_back(SetFlag(Option(option.switchesOn).ticked, true));
        }
        edits.push_back(SetText(option.text, v));
      };
    }
  }
  // Assigned after the loop, so this handler replaces one the loop may have stored under the same
  // name.
  valued[Option("downtype").cliName] = [&](const std::string& v) {
    JobOptionValues wanted;
    if (!ParseTypes(v, wanted)) {
      return fail("--types takes names from " + TypeNames() + ", not '" + v + "'");
    }
    // Writes every type, ticked or not, so defaults that the list leaves out are turned off.
    edits.push_back([wanted](TAddJobForm& form) {
      for (const ImageTypeOption& type : ImageTypes()) form.*type.wanted = wanted.*type.wanted;
    });
  };
  // Both ends of the size range at once.
  valued["--size"] = [&](const std::string& v) {
    // The search starts at index 1, so a leading dash is no separator: "10-200" splits into "10"
    // and "200", while "-200" is refused.
    const size_t dash = v.find('-', 1);
    if (dash == std::string::npos)
      return fail("--size takes MIN-MAX in kilobytes, not '" + v + "'");
    edits.push_back(SetFlag(&TAddJobForm::filesize, true));
    edits.push_back(SetText(&TAddJobForm::minsize, v.substr(0, dash)));
    edits.push_back(SetText(&TAddJobForm::maxsize, v.substr(dash + 1)));
  };
  // Headers add up: each --header is one more line of the list.
  const auto addHeader = [&](const std::string& line) {
    // One option must stay one line: a value with a line break inside is refused even if each of
    // its lines would parse.
    std::string problem;
    if (!ParseHeaderLines(line, &problem) || line.find('\n') != std::string::npos) {
      return fail(problem.empty() ? "a header is one line" : problem);
    }
    edits.push_back([line](TAddJobForm& form) {
      // Headers already in the form are kept; a line break is put in only where the last line
      // lacks one.
      if (!form.headers.empty() && !form.headers.ends_with('\n')) form.headers += '\n';
      form.headers += line;
    });
  };
  valued[Option("headers").cliName] = [&](const std::string& v) {
    // The bracketed form is refused here and not in addHeader, because --header-for builds that
    // very form and passes it through addHeader.
    if (TrimBlanks(v).starts_with('['))
      return fail("--header takes NAME: VALUE; use --header-for for another host");
    addHeader(v);
  };
  valued["--results"] = [&](const std::string& v) { options.resultsFile = v; };
  valued["--save-cookies"] = [&](const std::string& v) { options.saveCookies = v; };
  valued["--user"] = [&](const std::string& v) {
    // An empty name has to be refused because the checks at the end read an empty user as no login
    // asked for.
    if (v.empty() || v.find(':') != std::string::npos) {
      return fail(
          "--user takes a user name alone; give its password with --password-file or "
          "--ask-password");
    }
    options.user = v;
  };
  valued["--password-file"] = [&](const std::string& v) { options.passwordFile = v; };
  valued["--proxy"] = [&](const std::string& v) {
    // Two edits, the mode and its address. --no-proxy changes the mode alone, so whichever of the
    // two options comes last decides.
    edits.push_back(SetText(&TAddJobForm::proxy, "url"));
    edits.push_back(SetText(&TAddJobForm::proxyurl, v));
  };
  flags["--no-proxy"] = SetText(&TAddJobForm::proxy, "none");
  valued["--input-file"] = [&](const std::string& v) { options.inputFile = v; };
  valued["--jobs"] = [&](const std::string& v) {
    // A number that cannot be read leaves 0, which the range check below refuses with the same
    // message.
    int32_t jobs = 0;
    try {
      jobs = StrToInt(v);
    } catch (const TrawlixError&) {
    }
    if (jobs < 1 || jobs > 64) return fail("--jobs takes a number from 1 to 64, not '" + v + "'");
    options.jobs = jobs;
  };
  valued["--shard"] = [&](const std::string& v) {
    options.shard = ParseShard(v);
    if (!options.shard) fail("--shard takes K/N with K from 0 to N-1, not '" + v + "'");
  };
  valued["--shards"] = [&](const std::string& v) {
    int32_t count = 0;
    try {
      count = StrToInt(v);
    } catch (const TrawlixError&) {
    }
    if (count < 1) return fail("--shards takes a number above 0, not '" + v + "'");
    options.shards = static_cast<uint64_t>(count);
  };
  valued["--timeout"] = [&](const std::string& v) {
    try {
      // Unlike --jobs, the field is assigned directly, so it stays unset when the conversion
      // throws.
      options.pageTimeOut = StrToInt(v);
    } catch (const TrawlixError&) {
      return fail("--timeout takes a whole number of seconds, not '" + v + "'");
    }
    if (*options.pageTimeOut < 1) fail("--timeout takes a whole number of seconds above 0");
  };
  valued["--engine"] = [&](const std::string& v) {
    // Either --engine or --keyword makes the job an image search; the form keeps its own value for
    // the one not given.
    keywordJob = true;
    // Two short names are mapped to full engine names; any other name goes on unchanged and is not
    // checked here.
    const std::string engine = v == "yahoo"    ? "Yahoo image search"
                               : v == "google" ? "Google image search"
                                               : v;
    edits.push_back(SetText(&TAddJobForm::engine, engine));
  };
  valued["--keyword"] = [&](const std::string& v) {
    keywordJob = true;
    edits.push_back(SetText(&TAddJobForm::keyword, v));
  };

  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // Help and version return at once, even after an earlier error: "--jobs 0 --help" still asks
    // for help.
    if (arg == "--help" || arg == "-h") {
      options.action = CliOptions::Action::Help;
      return options;
    }
    if (arg == "--version") {
      options.action = CliOptions::Action::Version;
      return options;
    }
    if (!arg.starts_with("--") || arg == "--") {
      // The argument after "--" is taken as the start URL even if it begins with dashes; the ones
      // after it are read as options again.
      if (arg == "--" && i + 1 < args.size()) arg = args[++i];
      if (haveUrl) fail("only one start URL can be given: '" + arg + "'");
      url = arg;
      haveUrl = true;
      continue;
    }
    if (arg == "--dry-run") {
      options.dryRun = true;
      continue;
    }
    if (arg == "--no-wait") {
      options.noWait = true;
      continue;
    }
    if (arg == "--ask-password") {
      options.askPassword = true;
      continue;
    }
    if (arg == "--render-without-sandbox") {
      options.renderWithoutSandbox = true;
      continue;
    }
    if (arg == "--fresh") {
      edits.push_back(SetFlag(&TAddJobForm::fresh, true));
      continue;
    }
    if (arg == "--header-for") {
      // Two arguments must follow. With fewer, at most one is left, so the loop ends instead of
      // reading it as something else.
      if (i + 2 >= args.size()) {
        fail("--header-for needs a host and a header");
        break;
      }
      const std::string& host = args[++i];
      const std::string& line = args[++i];
      // The host is about to be put in brackets before the header, as in "[a.example] X-Key: 1",
      // so a blank or bracket in it would blur where the host ends.
      if (host.empty() || host.find_first_of(" /[]") != std::string::npos) {
        fail("--header-for takes a host name, not '" + host + "'");
        continue;
      }
      std::string forHost = "[" + host + "] ";
      forHost += line;
      addHeader(forHost);
      continue;
    }
    if (const auto flag = flags.find(arg); flag != flags.end()) {
      edits.push_back(flag->second);
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    // Splits at the first '=' only, so a value may contain more of them. "--results=" gives an
    // empty value and does not take the next argument.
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
      // The next argument is taken whatever it looks like, even with leading dashes.
      value = args[++i];
    }
    option->second(*value);
  }

  // Combinations are checked after the loop because options may come in any order. Errors found
  // while reading the arguments come first and so win over these.
  const bool batch = !options.inputFile.empty();
  if (keywordJob && haveUrl) fail("give either a start URL or --engine and --keyword, not both");
  if (batch && (haveUrl || keywordJob)) fail("give either --input-file or a start URL, not both");
  if (!keywordJob && !haveUrl && !batch) fail("no start URL given");
  if ((options.shard || options.shards) && !batch) fail("--shard and --shards need --input-file");
  const bool password = !options.passwordFile.empty() || options.askPassword;
  if (!options.passwordFile.empty() && options.askPassword) {
    fail("give either --password-file or --ask-password, not both");
  }
  if (password && options.user.empty()) fail("--password-file and --ask-password need --user");
  if (!options.user.empty() && !password) {
    fail("--user needs --password-file FILE or --ask-password");
  }
  if (!options.user.empty() && (batch || keywordJob)) {
    fail("--user logs in to one start URL; in a batch, give each URL its own login");
  }
  // The job's kind or URL goes in front, so the edits from the options run after it. In a batch,
  // url is still empty here.
  if (keywordJob) {
    edits.insert(edits.begin(), SetFlag(&TAddJobForm::startUrlJob, false));
  } else {
    edits.insert(edits.begin(), SetText(&TAddJobForm::url, url));
  }
  return options;
}

}  // namespace trawlix
