#include "jobs/job_form.h"

#include "jobs/settings_store.h"
#include "platform/errors.h"
#include "platform/int_conv.h"
#include "transport/crack_url.h"

namespace trawlix {
namespace {

constexpr size_t kMaxFileNameBytes = 255;

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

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
  flag = on;
  if (!on) return true;
  list.clear();
  if (text.empty()) {
    prompter.Message(Prompter::Kind::Plain, emptyMessage);
    return false;
  }
  list = SplitKeywords(text);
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
  if (!job.bsearchengine) {
    job.starturl = form.url;
    if (!crack.Crack(Trim(form.url))) return fail("Invalid Url,please input again");
    job.enginekind = -1;
    job.sitename = SiteName(crack.HostName);
  } else if (job.searchengine == "Yahoo image search") {
    job.starturl =
        endpoints.yahoo + "/search/corbis?p=" + PercentEncodeKeyword(job.keyword) + "&r=all";
    job.enginekind = 1;
  } else if (job.searchengine == "Google image search") {
    job.starturl =
        endpoints.google + "/images?q=" + PercentEncodeKeyword(job.keyword) + "&site=images";
    job.enginekind = 2;
  } else {
    return fail("you should select one Search Engineer of Yahoo ,Google");
  }
  if (!crack.Crack(job.starturl)) return fail("Invalid Url");
  job.hostname = crack.HostName;

  std::string savePath = Trim(form.mediapath);
  if (savePath.empty()) return fail("The directory should not null");
  if (savePath.back() != '/') savePath.push_back('/');
  shared.defaults.def_savepath = savePath;
  job.jobpath = savePath + SafeFileName(job.hostname);
  if (job.bsearchengine) {
    job.jobpath = savePath + SafeFileName(job.hostname + "_" + job.keyword);
  }

  job.maxpage = StrToInt(form.maxpage);
  job.maximage = StrToInt(form.maximage);
  job.bstayonweb = form.stayonweb;
  job.searchdepth = StrToInt(form.searchdepth);
  if (job.bsearchengine) job.searchdepth = 100;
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

  const struct {
    bool on;
    bool Tjobinfo::*flag;
    const char* name;
  } types[] = {{form.gif, &Tjobinfo::bgif, "gif"},    {form.jpg, &Tjobinfo::bjpg, "jpg"},
               {form.jpeg, &Tjobinfo::bjpeg, "jpeg"}, {form.xbm, &Tjobinfo::bxbm, "xbm"},
               {form.png, &Tjobinfo::bpng, "png"},    {form.bmp, &Tjobinfo::bbmp, "bmp"}};
  job.filetypes.clear();
  for (const auto& type : types) {
    job.*type.flag = type.on;
    if (type.on) job.filetypes += type.name;
  }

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
  if (job.searchdepth < 1) return fail("the search depth should >=1 ");
  return true;
}

}  // namespace

std::string PercentEncodeKeyword(const std::string& keyword) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : keyword) {
    const auto byte = static_cast<uint8_t>(c);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      encoded.push_back(c);
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[byte >> 4]);
      encoded.push_back(kHex[byte & 0x0F]);
    }
  }
  return encoded;
}

std::string SafeFileName(const std::string& name) {
  std::string safe = name;
  for (char& c : safe) {
    const auto byte = static_cast<uint8_t>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) c = '_';
  }
  if (safe.empty() || safe == "." || safe == "..") return "_" + safe;
  if (safe.size() > kMaxFileNameBytes) {
    const size_t dot = safe.rfind('.');
    const bool shortExtension = dot != std::string::npos && safe.size() - dot <= 16;
    const std::string extension = shortExtension ? safe.substr(dot) : "";
    size_t keep = kMaxFileNameBytes - extension.size();
    // Never cut a UTF-8 sequence in two.
    while (keep > 0 && (static_cast<uint8_t>(safe[keep]) & 0xC0) == 0x80) --keep;
    safe = safe.substr(0, keep) + extension;
  }
  return safe;
}

TAddJobForm FormFromDefaults(const TStoredDefaults& defaults, const SettingsLoad& load) {
  TAddJobForm form;
  form.mediapath = DefaultSavePath();
  const auto flag = [](int32_t value) { return value != 0; };
  using R = SettingRow;
  if (load.Done(R::savepath)) form.mediapath = defaults.def_savepath;
  if (load.Done(R::maxpage)) form.maxpage = std::to_string(defaults.def_maxpage);
  if (load.Done(R::maximage)) form.maximage = std::to_string(defaults.def_maximage);
  if (load.Done(R::searchdepth)) form.searchdepth = std::to_string(defaults.def_searchdepth);
  if (load.Done(R::busecache)) form.usecache = flag(defaults.def_busecache);
  if (load.Done(R::bstayonweb)) form.stayonweb = flag(defaults.def_bstayonweb);
  if (load.Done(R::bfilesize)) form.filesize = flag(defaults.def_bfilesize);
  if (load.Done(R::minsize)) form.minsize = std::to_string(defaults.def_minsize);
  if (load.Done(R::maxsize)) form.maxsize = std::to_string(defaults.def_maxsize);
  if (load.Done(R::downtype)) {
    const std::string& types = defaults.def_downtype;
    form.gif = DownTypeOn(types, DownType::gif);
    form.jpg = DownTypeOn(types, DownType::jpg);
    form.jpeg = DownTypeOn(types, DownType::jpeg);
    form.png = DownTypeOn(types, DownType::png);
    form.xbm = DownTypeOn(types, DownType::xbm);
    form.bmp = DownTypeOn(types, DownType::bmp);
  }
  if (load.Done(R::burlinclude)) form.urlinclude = flag(defaults.def_burlinclude);
  if (load.Done(R::urlinclude)) form.urlincludeText = defaults.def_urlinclude;
  if (load.Done(R::burlexclude)) form.urlexclude = flag(defaults.def_burlexclude);
  if (load.Done(R::urlexclude)) form.urlexcludeText = defaults.def_urlexclude;
  if (load.Done(R::bpageinclude)) form.pageinclude = flag(defaults.def_bpageinclude);
  if (load.Done(R::bpageinclude_cs)) form.pageincludeCase = flag(defaults.def_bpageinclude_cs);
  if (load.Done(R::bpageinclude_match)) {
    form.pageincludeWord = flag(defaults.def_bpageinclude_match);
  }
  if (load.Done(R::pageinclude)) form.pageincludeText = defaults.def_pageinclude;
  if (load.Done(R::bpageexclude)) form.pageexclude = flag(defaults.def_bpageexclude);
  if (load.Done(R::bpageexclude_cs)) form.pageexcludeCase = flag(defaults.def_bpageexclude_cs);
  if (load.Done(R::bpageexclude_match)) {
    form.pageexcludeWord = flag(defaults.def_bpageexclude_match);
  }
  if (load.Done(R::pageexclude)) form.pageexcludeText = defaults.def_pageexclude;
  return form;
}

bool JobFromForm(const TAddJobForm& form, TPublicVar& shared, Prompter& prompter,
                 const SearchEndpoints& endpoints) {
  shared.jobaccepted = false;
  try {
    shared.jobaccepted = FillJob(form, shared, prompter, endpoints);
  } catch (const TrawlixError& error) {
    prompter.StandardError(error.what());
  }
  return shared.jobaccepted;
}

}  // namespace trawlix
