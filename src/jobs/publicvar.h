#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/image_formats.h"
#include "imaging/image_header.h"
#include "jobs/search_engines.h"
#include "render/render_settings.h"
#include "transport/host_manners.h"

namespace trawlix {

using KeywordList = std::vector<std::string>;

// The options of one job, filled by the Add Job dialog and read by the window, the crawler
// and the downloads. It does not change while a job runs.
struct Tjobinfo {
  std::string starturl;
  bool bsearchengine = false;
  std::string searchengine;
  int32_t enginekind = 0;  // -1 start URL, 1 Yahoo, 2 Google, 3 an engine described as data
  std::shared_ptr<const EngineDescription> engine;  // the one of a kind 3 job
  std::string keyword;
  int32_t maxpage = 0;
  int32_t maximage = 0;
  std::string jobpath;  // job folder, no trailing separator
  std::string hostname;
  bool bstayonweb = false;
  std::string sitename;
  std::string sitedomain;  // the start host's site (registrable domain), for stay on site
  int32_t searchdepth = 0;
  int32_t concurrentdownloads = 0;
  bool busecache = false;
  bool bfilesize = false;
  int32_t minsize = 0;     // bytes
  int32_t maxsize = 0;     // bytes
  ImageTypeSet filetypes;  // the wanted image types
  bool burlinclude = false;
  KeywordList urlinclude;
  bool burlexclude = false;
  KeywordList urlexclude;
  bool bpageinclude = false;
  KeywordList pageinclude;
  bool bpageinclude_cs = false;
  bool bpageinclude_match = false;
  bool bpageexclude = false;
  KeywordList pageexclude;
  bool bpageexclude_cs = false;
  bool bpageexclude_match = false;
  int32_t hostconnections = 0;           // connections to one host at a time; 0: no cap
  int32_t imagetimeout = 60;             // seconds an image download may receive nothing
  std::string cafile;                    // a CA bundle trusted besides the system's
  int32_t maxpagebytes = 32;             // MB of a page that are read; the rest is not fetched
  int32_t maximagebytes = 256;           // MB an image may have; a larger one fails
  PixelSize minpixels{};                 // an image narrower or lower is not kept; 0: any
  PixelSize maxpixels{};                 // an image wider or higher is not kept; 0: any
  bool bfresh = false;                   // images the folder's record holds are fetched again
  RenderMode render = RenderMode::Auto;  // which pages run their scripts in the browser
  int32_t rendertimeout = 10;            // seconds one page's render may take
  bool robots = true;                    // keep out of what robots.txt disallows
  int32_t wait = 0;                      // seconds from one answer of a host to its next request
  bool randomwait = false;               // each wait between 0.5 and 1.5 times as long
  int64_t limitrate = 0;                 // bytes a second of each transfer; 0: no cap
  std::string useragent = "Internet Explorer";  // empty: no User-Agent header
  std::vector<HeaderRule> headers;              // the user's headers and the hosts they go to
  std::vector<std::string> cookies;             // cookies.txt lines the job starts with
  // The user name and password of the start URL, which keeps the name alone.
  std::optional<HostLogin> login;
  bool netrc = false;  // the logins of ~/.netrc too
  HostManners::Proxy proxy = HostManners::Proxy::System;
  std::string proxyurl;  // with its password, for this job alone
  std::string noproxy;
};

// The stored defaults as last loaded from the settings store; flags are 0 or 1.
struct TStoredDefaults {
  std::string def_savepath;
  int32_t def_maxpage = 0;
  int32_t def_maximage = 0;
  int32_t def_searchdepth = 0;
  int32_t def_busecache = 0;
  int32_t def_bstayonweb = 0;
  int32_t def_bfilesize = 0;
  int32_t def_minsize = 0;  // kilobytes
  int32_t def_maxsize = 0;  // kilobytes
  std::string
      def_downtype;  // '0'/'1' per image type: gif jpg jpeg png xbm bmp webp avif svg tif ico
  int32_t def_burlinclude = 0;
  std::string def_urlinclude;
  int32_t def_burlexclude = 0;
  std::string def_urlexclude;
  int32_t def_bpageinclude = 0;
  int32_t def_bpageinclude_cs = 0;
  int32_t def_bpageinclude_match = 0;
  std::string def_pageinclude;
  int32_t def_bpageexclude = 0;
  int32_t def_bpageexclude_cs = 0;
  int32_t def_bpageexclude_match = 0;
  std::string def_pageexclude;
  int32_t def_hostconnections = 0;
  int32_t def_imagetimeout = 0;
  std::string def_cafile;
  int32_t def_maxpagebytes = 0;
  int32_t def_maximagebytes = 0;
  std::string def_minpixels;  // WxH
  std::string def_maxpixels;
  std::string def_render;  // never, auto or always
  int32_t def_rendertimeout = 0;
  int32_t def_robots = 0;
  int32_t def_wait = 0;
  int32_t def_randomwait = 0;
  std::string def_limitrate;
  std::string def_useragent;
  std::string def_headers;  // one a line, never one that carries a secret
  std::string def_cookies;  // the path of a cookies.txt
  int32_t def_netrc = 0;
  std::string def_proxy;     // system, none or url
  std::string def_proxyurl;  // never with a password
  std::string def_noproxy;
};

// The job the Add Job dialog (or the command line) has accepted, handed from the dialog to
// whoever starts it. A running job keeps its own copy: what changes while it runs (its
// counters, its download slots, its page searchers) is owned by the harvest and crawler
// that change it.
struct TPublicVar {
  Tjobinfo jobinfo;
  bool jobaccepted = false;
};

// Cuts a keyword text at each ';'. Pieces are not trimmed and empty pieces are kept,
// but a ';' in the last position stays at the end of the last piece: "a;;b" gives
// a, (empty), b; "a;" gives the single piece "a;"; the empty text gives no piece.
KeywordList SplitKeywords(std::string_view text);

}  // namespace trawlix
