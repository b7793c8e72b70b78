#include "jobs/job_form.h"

#include <unistd.h>

#include <cstdlib>

#include "jobs/same_site.h"
#include "platform/errors.h"
#include "platform/int_conv.h"
#include "platform/text.h"
#include "transport/cookie_jar.h"
#include "transport/crack_url.h"

namespace trawlix {
namespace {

std::string Trim(std::string_view text) { return std::string(TrimBlanks(text)); }

// The site label of a host: between its first and second dot, empty without a second.
std::string SiteName(const std::string& host) {
  const size_t first = host.find('.');
  if (first == std::string::npos) return "";
  const size_t second = host.find('.', first + 1);
  if (second == std::string::npos) return "";
  return host.substr(first + 1, second - first - 1);
}

// One keyword filter: switched on, its text must not be empty and is split into its list.
bool TakeFilter(bool on, const std::string& text, bool& flag, KeywordList& list,
                const char* emptyMessage, Prompter& prompter) {
  // Written even for a filter that is off. The list then keeps what it held, so it has meaning
  // only together with this flag.
  flag = on;
  if (!on) return true;
  list.clear();
  if (text.empty()) {
    prompter.Message(Prompter::Kind::Plain, emptyMessage);
    return false;
  }
  // An empty keyword (";;", a leading ";") would match everything: it is no keyword.
  list = SplitKeywords(text);
  std::erase(list, std::string());
  // A text such as ";;" passes the first test but holds no keyword, so the list is tested again.
  if (list.empty()) {
    prompter.Message(Prompter::Kind::Plain, emptyMessage);
    return false;
  }
  return true;
}

// The checks and fills, in the dialog's order; false at the first that fails.
bool FillJob(const TAddJobForm& form, TPublicVar& shared, Prompter& prompter,
             const SearchEndpoints& endpoints) {
  Tjobinfo& job = shared.jobinfo;
  const auto fail = [&](const char* message) {
    prompter.Message(Prompter::Kind::Plain, message);
    return false;
  };
  job.bsearchengine = !form.startUrlJob;
  job.searchengine = Trim(form.engine);
  job.keyword = form.keyword;
  if (job.bsearchengine && job.keyword.empty()) {
    return fail("The search key word should not be null");
  }
  TCrackUrl crack;
  job.login.reset();
  job.engine.reset();
  if (!job.bsearchengine) {
    // The password of a URL goes to the transport alone; every URL of the job keeps the user
    // name without it.
    UrlWithoutPassword start = WithoutPassword(form.url);
    job.starturl = start.url;
    job.login = std::move(start.login);
    if (!crack.Crack(Trim(job.starturl))) return fail("Invalid Url,please input again");
    if (!form.loginUser.empty()) {
      const UrlTarget origin = TargetOf(Trim(job.starturl));
      job.login = HostLogin{.host = origin.host,
                            .user = form.loginUser,
                            .password = form.loginPassword,
                            .scheme = origin.scheme,
                            .port = origin.port};
    }
    job.enginekind = -1;
    job.sitename = SiteName(crack.HostName);
    job.sitedomain = SiteDomain(crack.HostName);
  } else if (job.searchengine == "Yahoo image search") {
    job.starturl = endpoints.yahoo +
                   "/search/corbis?p=" + PercentEncode(job.keyword, UrlEscape::AllButUnreserved) +
                   "&r=all";
    job.enginekind = 1;
  } else if (job.searchengine == "Google image search") {
    job.starturl = endpoints.google +
                   "/images?q=" + PercentEncode(job.keyword, UrlEscape::AllButUnreserved) +
                   "&site=images";
    job.enginekind = 2;
  } else if (const EngineDescription* described =
                 endpoints.described ? endpoints.described->Find(job.searchengine) : nullptr) {
    job.engine = std::make_shared<const EngineDescription>(*described);
    job.starturl = EngineRequestUrl(*described, job.keyword, 0);
    job.enginekind = kDescribedEngine;
  } else {
    return fail("you should select one Search Engineer of Yahoo ,Google");
  }
  if (!crack.Crack(job.starturl)) return fail("Invalid Url");
  job.hostname = crack.HostName;

  if (!FillJobOptions(form, job, prompter)) return false;
  job.bfresh = form.fresh;
  std::string savePath = Trim(form.mediapath);
  if (savePath.back() != '/') savePath.push_back('/');
  job.jobpath = savePath + SafeFileName(job.hostname);
  if (job.bsearchengine) {
    job.jobpath = savePath + SafeFileName(job.hostname + "_" + job.keyword);
  }
  // An engine described as data is asked for as many result pages as the depth says.
  if (job.bsearchengine && !job.engine) job.searchdepth = 100;
  // An engine whose usage rules ask for an agent that names the program gets it, unless the
  // user chose an agent of their own.
  if (job.engine && !job.engine->agent.empty() && job.useragent == JobOptionValues{}.useragent) {
    job.useragent = job.engine->agent;
  }
  // A header without a host of its own goes to the start URL's site and nowhere else.
  for (HeaderRule& header : job.headers) {
    if (header.host.empty())
      header = {.host = SiteDomain(crack.HostName), .withSubdomains = true, .line = header.line};
  }
  if (job.netrc && !job.bsearchengine) {
    // libcurl skips a missing file, or one without the host, in silence: the user is told.
    const char* home = std::getenv("HOME");
    const std::string netrc = std::string(home != nullptr ? home : "") + "/.netrc";
    if (const std::optional<std::string> problem = NetrcProblem(netrc, crack.HostName)) {
      prompter.Message(Prompter::Kind::Plain, *problem);
    }
  }
  return true;
}

}  // namespace

bool FillJobOptions(const JobOptionValues& form, Tjobinfo& job, Prompter& prompter) {
  const auto fail = [&](const char* message) {
    prompter.Message(Prompter::Kind::Plain, message);
    return false;
  };
  if (Trim(form.mediapath).empty()) return fail("The directory should not null");
  job.maxpage = StrToInt(form.maxpage);
  job.maximage = StrToInt(form.maximage);
  job.bstayonweb = form.stayonweb;
  job.searchdepth = StrToInt(form.searchdepth);
  job.concurrentdownloads = 3;
  job.busecache = form.usecache;
  job.bfilesize = form.filesize;
  if (job.bfilesize) {
    // Formed in 64 bits: a count too large for 32 bits of bytes is refused below.
    const int64_t minBytes = static_cast<int64_t>(StrToInt(form.minsize)) * 1000;
    int64_t maxBytes = static_cast<int64_t>(StrToInt(form.maxsize)) * 1000;
    if (maxBytes == 0) maxBytes = 100000;
    if (minBytes < 0 || maxBytes < 0 || minBytes > INT32_MAX || maxBytes > INT32_MAX) {
      return fail("The size of image file should be >0 ");
    }
    job.minsize = static_cast<int32_t>(minBytes);
    job.maxsize = static_cast<int32_t>(maxBytes);
    if (job.minsize > job.maxsize) {
      return fail("The maximum size of a image file should be above the minimum size");
    }
  }

  // An empty limit is none; one that is not WxH is refused.
  const auto pixels = [&](const std::string& text, PixelSize& size) {
    size = {};
    if (TrimBlanks(text).empty()) return true;
    const auto parsed = ParsePixelSize(text);
    if (parsed) size = *parsed;
    return parsed.has_value();
  };
  if (!pixels(form.minpixels, job.minpixels) || !pixels(form.maxpixels, job.maxpixels)) {
    return fail(kPixelSizeMessage);
  }
  if (!PixelsInOrder(job.minpixels, job.maxpixels)) return fail(kPixelOrderMessage);

  job.filetypes = WantedTypes(form);

  if (!TakeFilter(form.urlinclude, form.urlincludeText, job.burlinclude, job.urlinclude,
                  "you should input a not null string or do not check the Url include filer "
                  "checkbox.",
                  prompter) ||
      !TakeFilter(form.urlexclude, form.urlexcludeText, job.burlexclude, job.urlexclude,
                  "you should input a not null string or do not check the Url filer checkbox.",
                  prompter)) {
    return false;
  }
  if (!TakeFilter(form.pageinclude, form.pageincludeText, job.bpageinclude, job.pageinclude,
                  "you should input a not null string or do not check the Page include filer "
                  "checkbox.",
                  prompter)) {
    return false;
  }
  if (job.bpageinclude) {
    job.bpageinclude_cs = form.pageincludeCase;
    job.bpageinclude_match = form.pageincludeWord;
  }
  if (!TakeFilter(form.pageexclude, form.pageexcludeText, job.bpageexclude, job.pageexclude,
                  "you should input a not null string or do not check the Page exclude filer "
                  "checkbox.",
                  prompter)) {
    return false;
  }
  if (job.bpageexclude) {
    job.bpageexclude_cs = form.pageexcludeCase;
    job.bpageexclude_match = form.pageexcludeWord;
  }
  // A keyword job of a built-in engine asks for every result page, whatever the depth says.
  const bool depthIgnored = job.bsearchengine && !job.engine;
  if (job.searchdepth < 1 && !depthIgnored) return fail("the search depth should >=1 ");

  job.hostconnections = StrToInt(form.hostconnections);
  if (job.hostconnections < 0) return fail(Option("hostconnections").rangeMessage);
  job.imagetimeout = StrToInt(form.imagetimeout);
  if (job.imagetimeout < 1) return fail(Option("imagetimeout").rangeMessage);
  job.maxpagebytes = StrToInt(form.maxpagebytes);
  if (job.maxpagebytes < 1) return fail(Option("maxpagebytes").rangeMessage);
  job.maximagebytes = StrToInt(form.maximagebytes);
  if (job.maximagebytes < 1) return fail(Option("maximagebytes").rangeMessage);
  job.rendertimeout = StrToInt(form.rendertimeout);
  if (job.rendertimeout < 1) return fail(Option("rendertimeout").rangeMessage);
  if (const auto mode = ParseRenderMode(Trim(form.render))) {
    job.render = *mode;
  } else {
    return fail(ValueProblem(Option("render"), form.render)->c_str());
  }
  job.robots = form.robots;
  job.wait = StrToInt(form.wait);
  if (job.wait < 0) return fail(Option("wait").rangeMessage);
  job.randomwait = form.randomwait;
  if (const auto rate = ParseRate(form.limitrate)) {
    job.limitrate = *rate;
  } else {
    return fail(ValueProblem(Option("limitrate"), form.limitrate)->c_str());
  }
  job.useragent = Trim(form.useragent);
  std::string headerProblem;
  const auto headers = ParseHeaderLines(form.headers, &headerProblem);
  if (!headers) return fail(headerProblem.c_str());
  job.headers.clear();
  // A header without a host keeps none here: the job gives it its start URL's site.
  for (const HeaderLine& header : *headers) {
    job.headers.push_back(HeaderRule{.host = header.host, .line = header.line});
  }
  job.netrc = form.netrc;
  const std::string proxy = Trim(form.proxy);
  job.proxy = proxy == "none"  ? HostManners::Proxy::None
              : proxy == "url" ? HostManners::Proxy::This
                               : HostManners::Proxy::System;
  job.proxyurl = Trim(form.proxyurl);
  job.noproxy = Trim(form.noproxy);
  if (const auto problem = ValueProblem(Option("proxyurl"), job.proxyurl)) {
    return fail(problem->c_str());
  }
  if (job.proxy == HostManners::Proxy::This && job.proxyurl.empty()) {
    return fail("The proxy URL should not be empty");
  }
  job.cookies.clear();
  if (const std::string cookiesFile = Trim(form.cookies); !cookiesFile.empty()) {
    auto cookies = ReadCookiesFile(cookiesFile);
    if (!cookies) {
      prompter.Message(Prompter::Kind::Plain, cookies.error());
      return false;
    }
    if (!cookies.value().skipped.empty()) {
      // The job goes on with the lines that read.
      std::string told = std::to_string(cookies.value().skipped.size()) +
                         (cookies.value().skipped.size() == 1 ? " line was" : " lines were") +
                         " skipped:";
      for (const std::string& why : cookies.value().skipped) told += "\n" + why;
      prompter.Message(Prompter::Kind::Plain, told);
    }
    job.cookies = std::move(cookies).value().lines;
  }
  job.cafile = Trim(form.cafile);
  if (!job.cafile.empty() && ::access(job.cafile.c_str(), R_OK) != 0) {
    prompter.Message(Prompter::Kind::Plain, "The CA file cannot be read: " + job.cafile);
    return false;
  }
  return true;
}

TAddJobForm FormFromDefaults(const TStoredDefaults& defaults, const SettingsLoad& load) {
  TAddJobForm form;
  // Assigns only the options part of the form. The job kind, URL, engine, keyword and fresh flag
  // keep their initial values.
  static_cast<JobOptionValues&>(form) = ValuesFromDefaults(defaults, load);
  return form;
}

bool JobFromForm(const TAddJobForm& form, TPublicVar& shared, Prompter& prompter,
                 const SearchEndpoints& endpoints) {
  // Set first, so a form that ends in an exception counts as refused.
  shared.jobaccepted = false;
  try {
    shared.jobaccepted = FillJob(form, shared, prompter, endpoints);
  } catch (const TrawlixError& error) {
    prompter.StandardError(error.what());
  }
  return shared.jobaccepted;
}

}  // namespace trawlix
