/*
 * Describes the job options as table rows that tie a key to its stored value, form member, dialog
 * control and command-line switch, and checks and converts their values. Builder functions fill
 * the rows, and callers walk the table or look a row up by key instead of naming form members. The
 * rows hold pointers to members, so one row serves any set of values. Image types have a second
 * table, whose order is also the order of their stored digits. ValueProblem and the job form share
 * the same parsers, and StoredText leaves secrets out of what is saved.
 */
#include "jobs/job_options.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "platform/int_conv.h"
#include "platform/text.h"

namespace trawlix {
namespace {

using D = TStoredDefaults;
using V = JobOptionValues;

// The lines of a list typed one item a line, blanks around them removed, blank ones left out.
std::vector<std::string_view> FilledLines(std::string_view text) {
  // The views point into the caller's text, which has to outlive them. " a ", a blank line and "b"
  // give "a" and "b".
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    // The last line may have no newline; find then returns npos, and the minimum turns that into
    // the end of the text.
    const size_t end = std::min(text.find('\n'), text.size());
    if (const std::string_view line = TrimBlanks(text.substr(0, end)); !line.empty()) {
      lines.push_back(line);
    }
    // Skips the newline as well, but not past the end, which would be undefined for remove_prefix.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// A whole number kept as int32_t in the stored defaults and as typed text in the form. The one
// fallback serves both dialogs. ValueProblem does not check rows of this kind, so a floor has to
// be tested where the value is used, as the job form does for the search depth.
constexpr JobOption Count(const char* key, int32_t D::*cached, std::string V::*text,
                          const char* control, const char* caption, int32_t fallback,
                          const char* cliName, const char* cliHelp) {
  JobOption row{.key = key, .kind = OptionKind::Count, .cachedNumber = cached, .text = text};
  row.control = control;
  row.caption = caption;
  row.absentNumber = {fallback, fallback};
  row.cliName = cliName;
  row.cliValue = "N";
  row.cliHelp = cliHelp;
  return row;
}

// A bound of the file size filter, typed in kilobytes. The row gets no command-line name and no
// absent value here, and the job form supplies 100000 bytes for a maximum of 0.
constexpr JobOption Size(const char* key, int32_t D::*cached, std::string V::*text,
                         const char* control, const char* caption) {
  JobOption row{.key = key, .kind = OptionKind::Size, .cachedNumber = cached, .text = text};
  row.control = control;
  row.caption = caption;
  return row;
}

// The switches of a flag, where null means there is none of that sort. The size filter, for
// example, has only "--no-size", and a keyword filter's flag has only its "--no-" form because the
// keyword option next to it turns the filter on.
struct FlagCli {
  const char* on = nullptr;
  const char* off = nullptr;
  const char* help = nullptr;
};

// absent: what an absent value loads as in the Add Job / global settings dialog.
constexpr JobOption Flag(const char* key, int32_t D::*cached, bool V::*ticked, const char* control,
                         const char* caption, FlagCli cli, std::array<int32_t, 2> absent = {0, 0},
                         int32_t fallback = 0) {
  JobOption row{.key = key, .kind = OptionKind::Flag, .cachedNumber = cached, .ticked = ticked};
  row.control = control;
  row.caption = caption;
  // The first number is for the Add Job dialog and the second for the global settings. With {0,
  // 1}, as burlexclude has it, an absent value is unticked in the one and ticked in the other.
  row.absentNumber = absent;
  row.flagFallback = fallback;
  row.cliName = cli.on;
  row.cliOffName = cli.off;
  row.cliHelp = cli.help;
  return row;
}

// A semicolon-separated keyword list. It goes with a separate flag row that says whether the
// filter is on, and switchesOn holds that row's key, such as "burlinclude" for "urlinclude".
// Renaming a flag's key therefore means changing it here too.
constexpr JobOption Keywords(const char* key, std::string D::*cached, std::string V::*text,
                             const char* control, const char* caption, const char* cliName,
                             const char* switchesOn, const char* cliHelp,
                             const char* absentInGlobalSettings = "") {
  JobOption row{.key = key, .kind = OptionKind::Keywords, .cachedText = cached, .text = text};
  row.control = control;
  row.caption = caption;
  // The two dialogs can differ: an absent urlexclude is empty in Add Job and "ads;doubleclick" in
  // the global settings.
  row.absentText = {"", absentInGlobalSettings};
  row.cliName = cliName;
  row.cliValue = "KEYWORDS";
  row.cliHelp = cliHelp;
  row.switchesOn = switchesOn;
  return row;
}

// A whole number with a floor, on the global settings dialog's "Network" page (an option of
// the transport) unless told otherwise.
constexpr JobOption NetworkNumber(const char* key, int32_t D::*cached, std::string V::*text,
                                  const char* control, const char* caption, int32_t absent,
                                  int32_t minimum, const char* rangeMessage, const char* cliName,
                                  const char* cliValue, const char* cliHelp,
                                  OptionPage page = OptionPage::Network) {
  // Unlike a Count row this one carries a floor and a message, which ValueProblem applies. With a
  // minimum of 1, imagetimeout refuses "0" and accepts "1", while hostconnections has a minimum of
  // 0 and takes "0" as no limit.
  JobOption row{.key = key, .kind = OptionKind::Number, .cachedNumber = cached, .text = text};
  row.control = control;
  row.page = page;
  row.caption = caption;
  row.absentNumber = {absent, absent};
  row.minimum = minimum;
  row.rangeMessage = rangeMessage;
  row.cliName = cliName;
  row.cliValue = cliValue;
  row.cliHelp = cliHelp;
  return row;
}

// Leaves rangeMessage unset, which is why ValueProblem has a wording for CA files to fall back on.
// A further File row needs a message of its own, as the cookies row has.
JobOption CaFileRow() {
  JobOption row{
      .key = "cafile", .kind = OptionKind::File, .cachedText = &D::def_cafile, .text = &V::cafile};
  row.control = "edit_cafile";
  row.page = OptionPage::Network;
  row.caption = "CA certificates trusted besides the system's (a PEM file)";
  row.cliName = "--ca-file";
  row.cliValue = "FILE";
  row.cliHelp = "also trust the CA certificates in FILE (PEM)";
  return row;
}

// A pixel-size limit of the images kept, on the size filter's row.
JobOption PixelsRow(const char* key, std::string D::*cached, std::string V::*text,
                    const char* control, const char* caption, const char* cliName,
                    const char* cliHelp) {
  // Kept as text in the stored defaults too, since "800x600" is two numbers and an empty text has
  // to remain distinct as no limit.
  JobOption row{.key = key, .kind = OptionKind::Pixels, .cachedText = cached, .text = text};
  row.control = control;
  row.caption = caption;
  row.cliName = cliName;
  row.cliValue = "WxH";
  row.cliHelp = cliHelp;
  return row;
}

// The stored key and the form member have different names here: "savepath" fills mediapath, which
// the job form later extends with a folder for the job.
JobOption SavePathRow() {
  JobOption row{.key = "savepath",
                .kind = OptionKind::Path,
                .cachedText = &D::def_savepath,
                .text = &V::mediapath};
  row.control = "edit_mediapath";
  row.caption = "Image save path";
  row.cliName = "--save-path";
  row.cliValue = "DIR";
  row.cliHelp = "folder under which the job folder is made";
  return row;
}

// This row sets neither a text nor a ticked member, because its value is spread over one form flag
// for each image type. StoredText relies on that to recognise it.
JobOption ImageTypesRow() {
  JobOption row{.key = "downtype", .kind = OptionKind::ImageTypes, .cachedText = &D::def_downtype};
  row.caption = "download image file type";
  // One digit for each row of kImageTypes, in its order: gif through avif are on, and svg, tif and
  // ico are off. A type added to that table needs a digit here as well.
  row.absentText = {"11111111000", "11111111000"};
  row.cliName = "--types";
  row.cliValue = "LIST";
  row.cliHelp = "comma-separated wanted image types";
  return row;
}

// The first text is the value that is stored and compared, the second is what the user reads. The
// job form tests for "none" and "url" literally, so those names cannot be changed here alone.
constexpr std::array<OptionChoice, 3> kProxyChoices = {{
    {"system", "Use the system's proxy"},
    {"none", "No proxy"},
    {"url", "This proxy:"},
}};

// How the job's requests reach the web; the command line sets it with --proxy and
// --no-proxy.
JobOption ProxyRow() {
  // No command-line name is set, since two switches share this row instead of one taking its
  // value.
  JobOption row{
      .key = "proxy", .kind = OptionKind::Choice, .cachedText = &D::def_proxy, .text = &V::proxy};
  row.control = "combo_proxy";
  row.page = OptionPage::Proxy;
  row.caption = "Connect to the web";
  row.absentText = {"system", "system"};
  row.choices = kProxyChoices;
  return row;
}

// ParseRenderMode has to know the same names: the job form takes its error message from a check
// against this list when that parser refuses a value.
constexpr std::array<OptionChoice, 3> kRenderChoices = {{
    {"never", "never"},
    {"auto", "when a page needs it"},
    {"always", "always"},
}};

// When pages run their scripts in the headless browser, on the Configure tab.
JobOption RenderRow() {
  JobOption row{.key = "render",
                .kind = OptionKind::Choice,
                .cachedText = &D::def_render,
                .text = &V::render};
  row.control = "combo_render";
  row.caption = "Run page scripts in a headless browser:";
  // Has to be one of the choice names, or a form filled from absent settings would be refused.
  row.absentText = {"auto", "auto"};
  row.cliName = "--render";
  row.cliValue = "MODE";
  row.cliHelp =
      "never, auto or always: run a page's scripts in the headless browser (package "
      "chromium-headless-shell) and take the images they make; auto renders a page that looks "
      "built by its scripts: an empty #__next, #root or #app, __NEXT_DATA__ or __NUXT__, an "
      "empty custom element, IntersectionObserver or fetch( in an inline script, or <img> "
      "tags without an image (auto)";
  row.choices = kRenderChoices;
  return row;
}

// A row shown on another page than its kind's builder puts it.
JobOption OnPage(JobOption row, OptionPage page) {
  // The row came by value, so this changes a copy made for the table and leaves the builder's
  // result for other callers alone.
  row.page = page;
  return row;
}

// A row edited as text on the requests page. The kind selects the check in ValueProblem: Rate,
// Headers, File and ProxyUrl each have one, and plain Text has none. The command-line texts may be
// null, as they are for proxyurl and noproxy.
JobOption TextRow(const char* key, OptionKind kind, std::string D::*cached, std::string V::*text,
                  const char* control, const char* caption, const char* absent, const char* cliName,
                  const char* cliValue, const char* cliHelp) {
  JobOption row{.key = key, .kind = kind, .cachedText = cached, .text = text};
  row.control = control;
  row.page = OptionPage::Requests;
  row.caption = caption;
  row.absentText = {absent, absent};
  row.cliName = cliName;
  row.cliValue = cliValue;
  row.cliHelp = cliHelp;
  return row;
}

JobOption CookiesRow() {
  JobOption row =
      TextRow("cookies", OptionKind::File, &D::def_cookies, &V::cookies, "edit_cookies",
              "Cookies file (a cookies.txt, as browsers export it)", "", "--cookies", "FILE",
              "start with the cookies of FILE (a Netscape cookies.txt); the cookies "
              "sites set go with the job's next requests in any case");
  // Ends in a blank because ValueProblem appends the path to it.
  row.rangeMessage = "The cookies file cannot be read: ";
  return row;
}

// The order here is the order in which JobOptions hands out the rows and the index that
// OptionIndex returns. Keys have to be unique, since the lookup stops at the first equal one. Some
// builders are not constexpr, so the table may be filled during start-up, and static initialisers
// elsewhere cannot count on it.
const std::array kOptions = {
    SavePathRow(),
    Count("maxpage", &D::def_maxpage, &V::maxpage, "edit_maxpage", "Maximun pages will be searched",
          1000, "--max-pages", "stop after more than N pages"),
    Count("maximage", &D::def_maximage, &V::maximage, "edit_maximage",
          "Maximun images will be downloaded", 5000, "--max-images",
          "stop after more than N images"),
    Count("searchdepth", &D::def_searchdepth, &V::searchdepth, "Edit_searchdepth",
          "Search Depth (the MAX level  from start url to the webpage )", 3, "--depth",
          "search depth (levels of links from the start URL)"),
    Flag("busecache", &D::def_busecache, &V::usecache, "ck_usecache", "Use Cache",
         {"--cache", "--no-cache", "fetch images from caches when allowed"}, {1, 1}, 1),
    Flag("bstayonweb", &D::def_bstayonweb, &V::stayonweb, "ck_stayonweb",
         "Stay on Website ( if checked ,don't search the external link )",
         {"--stay-on-site", "--no-stay-on-site", "follow only links on the start site"}),
    Flag("bfilesize", &D::def_bfilesize, &V::filesize, "ck_filesize",
         "The image size should be from (Minimum kb)", {nullptr, "--no-size", "keep any size"}),
    Size("minsize", &D::def_minsize, &V::minsize, "Edit_minsize", "Minimum kb"),
    Size("maxsize", &D::def_maxsize, &V::maxsize, "Edit_maxsize", "to Maximum size(kb)"),
    PixelsRow("minpixels", &D::def_minpixels, &V::minpixels, "edit_minpixels",
              "Images from (width x height pixels)", "--min-pixels",
              "keep images at least W wide and H high (800x600)"),
    PixelsRow("maxpixels", &D::def_maxpixels, &V::maxpixels, "edit_maxpixels", "to", "--max-pixels",
              "keep images at most W wide and H high"),
    ImageTypesRow(),
    Flag("burlinclude", &D::def_burlinclude, &V::urlinclude, "ck_urlinclude",
         "Only follow those Urls which include at least ONE key word of the follow keywords "
         "list .",
         {nullptr, "--no-url-include", nullptr}),
    Keywords("urlinclude", &D::def_urlinclude, &V::urlincludeText, "edit_urlinclude",
             "Url include filer", "--url-include", "burlinclude",
             "follow only URLs with one of the keywords (a;b;c)"),
    Flag("burlexclude", &D::def_burlexclude, &V::urlexclude, "ck_urlexclude",
         "Do not follow those Urls which include  ANY key word of the follow key words list .",
         {nullptr, "--no-url-exclude", nullptr}, {0, 1}),
    Keywords("urlexclude", &D::def_urlexclude, &V::urlexcludeText, "Edit_urlexclude",
             "Url exclude filer", "--url-exclude", "burlexclude",
             "never follow URLs with any of the keywords", "ads;doubleclick"),
    Flag("bpageinclude", &D::def_bpageinclude, &V::pageinclude, "ck_pageinclude",
         "Must present ALL the follow keywords list on the page .",
         {nullptr, "--no-page-include", nullptr}),
    Flag("bpageinclude_cs", &D::def_bpageinclude_cs, &V::pageincludeCase, "ck_pincs",
         "Case sensitive", {"--page-include-case", nullptr, "page include keywords in exact case"}),
    Flag("bpageinclude_match", &D::def_bpageinclude_match, &V::pageincludeWord, "ck_pinmatch",
         "Match whole word",
         {"--page-include-word", nullptr, "page include keywords as whole words"}),
    Keywords("pageinclude", &D::def_pageinclude, &V::pageincludeText, "edit_pageinclude",
             "Page include filer", "--page-include", "bpageinclude",
             "take images only from pages with all the keywords"),
    Flag("bpageexclude", &D::def_bpageexclude, &V::pageexclude, "ck_pageexclude",
         "Must not present ANY keyword of the follow keywords list on the page .",
         {nullptr, "--no-page-exclude", nullptr}),
    Flag("bpageexclude_cs", &D::def_bpageexclude_cs, &V::pageexcludeCase, "ck_pexcs",
         "Case sensitive", {"--page-exclude-case", nullptr, "page exclude keywords in exact case"}),
    Flag("bpageexclude_match", &D::def_bpageexclude_match, &V::pageexcludeWord, "ck_pexmatch",
         "Match whole word",
         {"--page-exclude-word", nullptr, "page exclude keywords as whole words"}),
    Keywords("pageexclude", &D::def_pageexclude, &V::pageexcludeText, "Edit_pageexclude",
             "Page exclude filer", "--page-exclude", "bpageexclude",
             "take images only from pages with none of the keywords"),
    NetworkNumber("hostconnections", &D::def_hostconnections, &V::hostconnections,
                  "edit_hostconnections", "Connections to one host at a time (0: no limit)", 0, 0,
                  "The connections to one host should be >=0", "--max-host-connections", "N",
                  "at most N connections to one host at a time (0: no limit)"),
    NetworkNumber("imagetimeout", &D::def_imagetimeout, &V::imagetimeout, "edit_imagetimeout",
                  "Seconds an image download may receive nothing before it fails", 60, 1,
                  "The image time-out should be >0", "--image-timeout", "SECONDS",
                  "an image that receives nothing for SECONDS fails (60)"),
    CaFileRow(),
    NetworkNumber("maxpagebytes", &D::def_maxpagebytes, &V::maxpagebytes, "edit_maxpagebytes",
                  "Largest page read, in MB (the rest is not fetched)", 32, 1,
                  "The largest page should be >0 MB", "--max-page-size", "MB",
                  "read at most MB of a page and analyse that (32)"),
    NetworkNumber("maximagebytes", &D::def_maximagebytes, &V::maximagebytes, "edit_maximagebytes",
                  "Largest image, in MB (a larger one is not kept)", 256, 1,
                  "The largest image should be >0 MB", "--max-image-size", "MB",
                  "an image larger than MB fails (256)"),
    RenderRow(),
    NetworkNumber("rendertimeout", &D::def_rendertimeout, &V::rendertimeout, "edit_rendertimeout",
                  "Seconds a page's render may take", 10, 1, "The render time-out should be >0",
                  "--render-timeout", "SECONDS",
                  "end a page's render after SECONDS with what it has (10)", OptionPage::Shared),
    Flag("robots", &D::def_robots, &V::robots, "ck_robots", "Obey robots.txt",
         {"--robots", "--no-robots",
          "keep out of what each host's robots.txt disallows, and keep its Crawl-delay (on)"},
         {1, 1}, 1),
    OnPage(
        NetworkNumber("wait", &D::def_wait, &V::wait, "edit_wait",
                      "Seconds from one answer of a host to the next request to it (0: no pause)",
                      0, 0, "The wait should be >=0", "--wait", "SECONDS",
                      "wait SECONDS from one answer of a host to the next request to it, across "
                      "all jobs (0)"),
        OptionPage::Requests),
    OnPage(Flag("randomwait", &D::def_randomwait, &V::randomwait, "ck_randomwait",
                "Vary each wait between 0.5 and 1.5 times as long",
                {"--random-wait", "--no-random-wait",
                 "vary each wait between 0.5 and 1.5 times --wait"}),
           OptionPage::Requests),
    TextRow("limitrate", OptionKind::Rate, &D::def_limitrate, &V::limitrate, "edit_limitrate",
            "Download speed of each transfer at most (200k, 2M; empty: no limit)", "",
            "--limit-rate", "RATE", "read each transfer at most RATE bytes a second (200k, 2M)"),
    TextRow("useragent", OptionKind::Text, &D::def_useragent, &V::useragent, "edit_useragent",
            "User-Agent sent with every request (empty: none)", "Internet Explorer", "--user-agent",
            "TEXT", "send TEXT as the User-Agent (Internet Explorer)"),
    TextRow("headers", OptionKind::Headers, &D::def_headers, &V::headers, "edit_headers",
            "Headers sent to the start URL's site, one a line (\"[HOST] Name: value\" sends one "
            "to HOST instead); Authorization, Cookie and Proxy-Authorization are never stored",
            "", "--header", "'NAME: VALUE'",
            "send the header to the start URL's site (repeatable)"),
    CookiesRow(),
    OnPage(Flag("netrc", &D::def_netrc, &V::netrc, "ck_netrc",
                "Log in with the user names and passwords of ~/.netrc",
                {"--netrc", "--no-netrc",
                 "log in with the logins of ~/.netrc where a server asks for one"}),
           OptionPage::Requests),
    ProxyRow(),
    OnPage(
        TextRow("proxyurl", OptionKind::ProxyUrl, &D::def_proxyurl, &V::proxyurl, "edit_proxyurl",
                "Proxy URL (http://, https:// or socks5h://host:port; its password is never "
                "stored)",
                "", nullptr, nullptr, nullptr),
        OptionPage::Proxy),
    OnPage(TextRow("noproxy", OptionKind::Text, &D::def_noproxy, &V::noproxy, "edit_noproxy",
                   "Hosts that go direct (separated by commas)", "", nullptr, nullptr, nullptr),
           OptionPage::Proxy),
};

// Stored order: gif jpg jpeg png xbm bmp, then the types that came with today's web.
constexpr std::array<ImageTypeOption, kImageTypeCount> kImageTypes = {{
    {ImageType::Gif, &V::gif, "ck_gif", "*.gif"},
    {ImageType::Jpg, &V::jpg, "ck_jpg", "*.jpg "},
    {ImageType::Jpeg, &V::jpeg, "ck_jpeg", "*.jpeg "},
    {ImageType::Png, &V::png, "ck_png", "*.png"},
    {ImageType::Xbm, &V::xbm, "ck_xbm", "*.xbm"},
    {ImageType::Bmp, &V::bmp, "ck_bmp", "*.bmp"},
    {ImageType::Webp, &V::webp, "ck_webp", "*.webp"},
    {ImageType::Avif, &V::avif, "ck_avif", "*.avif"},
    {ImageType::Svg, &V::svg, "ck_svg", "*.svg"},
    {ImageType::Tif, &V::tif, "ck_tif", "*.tif"},
    {ImageType::Ico, &V::ico, "ck_ico", "*.ico"},
}};

// How many types a stored text held before the newer ones came.
constexpr size_t kOldImageTypes = 6;
// Index of jpg both in kImageTypes and in the stored text, so it has to follow any change of that
// order.
constexpr size_t kJpgPosition = 1;

}  // namespace

std::span<const JobOption> JobOptions() { return kOptions; }

// A linear search by exact key. An unknown key is a mistake in the program, not in the user's
// input, so it throws std::out_of_range, which JobFromForm does not catch.
size_t OptionIndex(std::string_view key) {
  for (size_t i = 0; i < kOptions.size(); ++i) {
    if (key == kOptions[i].key) return i;
  }
  throw std::out_of_range("no job option " + std::string(key));
}

// The reference points into the table and stays valid as long as the table does.
const JobOption& Option(std::string_view key) { return kOptions[OptionIndex(key)]; }

std::span<const ImageTypeOption> ImageTypes() { return kImageTypes; }

// A position past the end reads as off, which lets shorter texts from older settings be used as
// they are. Characters other than '1' also count as off: in "1101" position 2 is off, and so is
// position 6.
bool DownTypeOn(const std::string& downtype, size_t position) {
  return position < downtype.size() && downtype[position] == '1';
}

// Writes the digits that TickImageTypes reads back. With only gif and png ticked the text is
// "10010000000".
std::string ImageTypesText(const JobOptionValues& values) {
  std::string text;
  for (const ImageTypeOption& type : kImageTypes) text.push_back(values.*type.wanted ? '1' : '0');
  return text;
}

void TickImageTypes(const std::string& stored, JobOptionValues& values) {
  // The length alone tells an old text from a new one, so a new text must always be written with
  // more than six digits, as ImageTypesText does.
  const bool old = stored.size() <= kOldImageTypes;
  for (size_t i = 0; i < kImageTypes.size(); ++i) {
    bool on = DownTypeOn(stored, i);
    // A user who narrowed the old types gets no new kind of file: webp and avif follow jpg.
    if (old && (kImageTypes[i].type == ImageType::Webp || kImageTypes[i].type == ImageType::Avif)) {
      // "110000" ticks gif and jpg and with them webp and avif, while "100000" ticks gif alone.
      // The other newer types lie beyond the end of an old text and stay off.
      on = DownTypeOn(stored, kJpgPosition);
    }
    values.*kImageTypes[i].wanted = on;
  }
}

// Sets a type that is not ticked explicitly to off. Nothing here refuses a form without a single
// ticked type; the set is then simply empty.
ImageTypeSet WantedTypes(const JobOptionValues& values) {
  ImageTypeSet wanted;
  for (const ImageTypeOption& type : kImageTypes) wanted.Set(type.type, values.*type.wanted);
  return wanted;
}

bool IsImageTypeName(std::string_view name) {
  const ImageFormat* format = FormatByExtension(name);
  // The lookup can also succeed through a format's alias, so the comparison lets only the main
  // name pass.
  return format != nullptr && format->name == name;
}

std::string_view ImageTypeName(std::string_view extension) {
  const ImageFormat* format = FormatByExtension(extension);
  // An alias becomes the main name, and other text comes back unchanged, known or not. The result
  // may be the argument's own view, so the caller's text has to outlive it.
  return format != nullptr && format->alias == extension ? format->name : extension;
}

// Returns nothing for an acceptable value and otherwise the message to show. A number that does
// not convert is not returned as a message: StrToInt throws for it, so callers have to expect an
// exception as well.
std::optional<std::string> ValueProblem(const JobOption& option, const std::string& text) {
  const std::string trimmed(TrimBlanks(text));
  switch (option.kind) {
    case OptionKind::Number:
      if (option.rangeMessage != nullptr && StrToInt(text) < option.minimum) {
        return option.rangeMessage;
      }
      return std::nullopt;
    case OptionKind::File:
      // A blank path means no file and passes. This checks only that the file can be read, not
      // what is in it.
      if (!trimmed.empty() && ::access(trimmed.c_str(), R_OK) != 0) {
        return (option.rangeMessage != nullptr ? option.rangeMessage
                                               : "The CA file cannot be read: ") +
               trimmed;
      }
      return std::nullopt;
    case OptionKind::Pixels:
      // Blank is no limit, so only filled-in text has to parse.
      if (!trimmed.empty() && !ParsePixelSize(trimmed)) return std::string(kPixelSizeMessage);
      return std::nullopt;
    case OptionKind::Choice:
      for (const OptionChoice& choice : option.choices) {
        // The comparison is exact apart from blanks at the ends: "auto" passes and "Auto" is
        // refused.
        if (trimmed == choice.name) return std::nullopt;
      }
      return std::string(option.key) + " should be one of " + ChoiceNames(option);
    case OptionKind::Rate:
      if (!ParseRate(trimmed)) {
        return "The download speed should be bytes a second, with k or M after it (200k, 2M)";
      }
      return std::nullopt;
    case OptionKind::Headers: {
      std::string problem;
      if (!ParseHeaderLines(text, &problem)) return problem;
      return std::nullopt;
    }
    case OptionKind::ProxyUrl: {
      const std::string scheme = FoldedAscii(trimmed.substr(0, trimmed.find("://")));
      if (trimmed.empty() || (trimmed.find("://") != std::string::npos &&
                              (scheme == "http" || scheme == "https" || scheme == "socks5h"))) {
        return std::nullopt;
      }
      // The rejected text may contain a login, so it is quoted with the password taken out.
      return "The proxy should be an http://, https:// or socks5h:// URL, not " +
             WithoutPassword(trimmed).url;
    }
    // Kinds such as Count, Size, Flag and Keywords are not checked here; the job form does that
    // when it fills the job.
    default:
      return std::nullopt;
  }
}

// Joins the stored names, not the labels, because the message tells what may be typed: "system,
// none, url" for the proxy.
std::string ChoiceNames(const JobOption& option) {
  std::string names;
  for (const OptionChoice& choice : option.choices) {
    if (!names.empty()) names += ", ";
    names += choice.name;
  }
  return names;
}

std::optional<int64_t> ParseRate(std::string_view text) {
  text = TrimBlanks(text);
  // Zero stands for no limit, which keeps an empty field apart from a wrong one, for which nothing
  // is returned.
  if (text.empty()) return int64_t{0};
  // The units are powers of 1024, unlike the size filter's kilobytes of 1000: "200k" is 204800 and
  // "1.5M" is 1572864.
  double unit = 1;
  switch (text.back()) {
    case 'k':
    case 'K':
      unit = 1024;
      break;
    case 'm':
    case 'M':
      unit = 1024.0 * 1024;
      break;
    default:
      break;
  }
  if (unit != 1) text.remove_suffix(1);
  // Trimmed once more so that "200 k" is accepted. The copy into a string also gives strtod the
  // terminating null that a view does not promise.
  const std::string number(TrimBlanks(text));
  // strtod alone would also take signs, exponents, hexadecimal and words such as "inf".
  // Restricting the characters first leaves plain decimal numbers.
  if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos) {
    return std::nullopt;
  }
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  // The end test refuses "1.2.3", where strtod stops after "1.2", and a lone ".", where it
  // converts nothing. The upper bound keeps the cast below within int64_t, since converting a
  // larger double would be undefined.
  if (end != number.c_str() + number.size() || !(value >= 0) || value * unit > 1e15) {
    return std::nullopt;
  }
  // Drops a fraction of a byte, so "1.5" gives 1.
  return static_cast<int64_t>(value * unit);
}

// Stops at the first line that is not a header and returns nothing, not the lines read so far. An
// empty text is no error and gives an empty list. The problem pointer may be null when the caller
// needs no message, and it is written only on failure.
std::optional<std::vector<HeaderLine>> ParseHeaderLines(const std::string& text,
                                                        std::string* problem) {
  std::vector<HeaderLine> lines;
  for (std::string_view line : FilledLines(text)) {
    HeaderLine header;
    // The line has at least one character, because FilledLines leaves blank ones out.
    // "[CDN.example.com] X-Key: 1" becomes the host "cdn.example.com" and the line "X-Key: 1".
    if (line.front() == '[') {
      const size_t close = line.find(']');
      // An opening bracket that is never closed leaves the line as it is, and the host test
      // further down refuses it.
      if (close != std::string_view::npos) {
        header.host = FoldedAscii(TrimBlanks(line.substr(1, close - 1)));
        line = TrimBlanks(line.substr(close + 1));
      }
    }
    const bool noHeader = line.empty();  // a host and no header
    // A field name is a token: letters, digits and a few marks, nothing else.
    const size_t colon = line.find(':');
    // Not trimmed on purpose of the token test: in "Name : value" the name ends in a blank and is
    // refused.
    const std::string_view name = colon == std::string_view::npos ? line : line.substr(0, colon);
    const bool token =
        !name.empty() && name.find_first_not_of(
                             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTU"
                             "VWXYZ0123456789!#$%&'*+-.^_`|~") == std::string_view::npos;
    // A blank, slash or bracket in the host shows that something else was typed, such as a whole
    // URL. With no host, a remaining bracket at the start means the prefix was never closed.
    const bool hostOk = header.host.empty()
                            ? !line.starts_with('[')
                            : header.host.find_first_of(" /[]") == std::string::npos;
    // Newlines are gone after the split, but a carriage return left inside the value could still
    // end the header early once it is sent.
    if (noHeader || colon == std::string_view::npos || !token || !hostOk ||
        line.find('\r') != std::string_view::npos) {
      if (problem != nullptr) {
        *problem = "A header should be given as Name: value, not ";
        if (!header.host.empty()) *problem += "[" + header.host + "] ";
        *problem += ShownHeader(line);
      }
      return std::nullopt;
    }
    // Brings each header into one form, with a single blank after the colon: "X-Key:1" becomes
    // "X-Key: 1". A header with nothing after the colon is kept with an empty value.
    header.line = std::string(name) + ": " + std::string(TrimBlanks(line.substr(colon + 1)));
    lines.push_back(std::move(header));
  }
  return lines;
}

std::string StoredText(const JobOption& option, const JobOptionValues& values) {
  // A proxy's password is given again for each job.
  if (option.kind == OptionKind::ProxyUrl) return WithoutPassword(values.*option.text).url;
  // Headers and the proxy URL also have a text member, so they have to be handled before the
  // general case below, which would return them with their secrets.
  if (option.kind == OptionKind::Headers) {
    // A secret is never written to the settings file: it is given again for each job.
    std::string kept;
    for (const std::string_view line : FilledLines(values.*option.text)) {
      std::string_view header = line;
      // The host prefix is removed only for the test, and the kept line still has it. Without a
      // closing bracket npos + 1 wraps to 0, so the whole line is tested.
      if (header.starts_with('[')) header = TrimBlanks(header.substr(header.find(']') + 1));
      if (IsSecretHeader(header)) continue;
      // The newline goes between kept lines, so leaving out the first or last one gives no blank
      // line.
      if (!kept.empty()) kept += '\n';
      kept += line;
    }
    return kept;
  }
  // Returned as typed, blanks included; trimming is left to the code that reads the value.
  if (option.text != nullptr) return values.*option.text;
  if (option.ticked != nullptr) return values.*option.ticked ? "1" : "0";
  // Reached by the image types row, which has neither of the two members tested above.
  return ImageTypesText(values);
}

std::string DefaultSavePath() {
  const char* home = std::getenv("HOME");
  // An unset HOME and an empty one are treated alike, because a null pointer must not reach the
  // string.
  std::string path = home != nullptr && home[0] != '\0' ? home : "";
  // "/home/user" gives "/home/user/myimages/". With no HOME the path is "/myimages/", and a HOME
  // of "/" gives the same without a doubled slash.
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path + "myimages/";
}

}  // namespace trawlix
