#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/publicvar.h"

namespace trawlix {

// The job option controls of the Add Job and the global settings dialogs as the user left
// them: texts as typed, boxes as ticked. The initial values are the dialogs' design-time
// ones (the save path is filled in when the dialog is made).
struct JobOptionValues {
  std::string mediapath;
  std::string maxpage = "1000";
  std::string maximage = "5000";
  std::string searchdepth = "3";
  bool usecache = true;
  bool stayonweb = false;
  bool filesize = false;
  std::string minsize = "0";
  std::string maxsize = "0";
  bool gif = true;
  bool jpg = true;
  bool jpeg = true;
  bool png = true;
  bool xbm = true;
  bool bmp = true;
  bool webp = true;
  bool avif = true;
  bool svg = false;
  bool tif = false;
  bool ico = false;
  bool urlinclude = false;
  std::string urlincludeText;
  bool urlexclude = true;
  std::string urlexcludeText = "ads;doubleclick";
  bool pageinclude = false;
  std::string pageincludeText;
  bool pageincludeCase = false;
  bool pageincludeWord = false;
  bool pageexclude = false;
  std::string pageexcludeText;
  bool pageexcludeCase = false;
  bool pageexcludeWord = false;
  std::string hostconnections = "0";
  std::string imagetimeout = "60";
  std::string cafile;
  std::string maxpagebytes = "32";
  std::string maximagebytes = "256";
  std::string minpixels;  // WxH; empty: no limit
  std::string maxpixels;
  std::string render = "auto";
  std::string rendertimeout = "10";
  bool robots = true;
  std::string wait = "0";
  bool randomwait = false;
  std::string limitrate;
  std::string useragent = "Internet Explorer";
  // One header a line, for the start URL's site; "[HOST] Name: value" for HOST alone.
  std::string headers;
  std::string cookies;  // a cookies.txt whose cookies the job starts with; empty: none
  bool netrc = false;
  std::string proxy = "system";  // system, none or url
  std::string proxyurl;          // the proxy of "url"
  std::string noproxy;           // hosts that go direct, separated by commas
};

// How a stored option is read, corrected and shown.
enum class OptionKind {
  Path,        // a folder; empty loads as the default save path
  Count,       // a whole number; below 1 loads as its default
  Size,        // a whole number; below 0 loads as 0
  Flag,        // "1" or "0"; any other number loads as its fallback
  ImageTypes,  // one '1' or '0' per wanted image type, in the order of ImageType
  Keywords,    // a keyword list, taken as stored
  Number,      // a whole number; below 0 loads as its default
  File,        // a file path, taken as stored
  Pixels,      // a pixel size "WxH", taken as stored; empty is no limit
  Choice,      // one of the row's choices, stored by its name
  Rate,        // bytes a second with an optional k or M ("200k"); empty is no cap
  Text,        // a text, taken as stored
  Headers,     // header lines; one that carries a secret is never stored
  ProxyUrl,    // an http://, https:// or socks5h:// URL; stored without its password
};

// One value of a Choice option: its stored name and what the dialogs call it.
struct OptionChoice {
  const char* name;
  const char* caption;
};

// Where a dialog shows an option: the tabs the two dialogs share, the "Requests" tab both
// have, the proxy's controls (the Add Job's "Proxy" tab, the global settings' "Network"
// page), or the global settings dialog's "Network" page alone.
enum class OptionPage { Shared, Network, Requests, Proxy };

// The two dialogs differ in what an absent "burlexclude" and "urlexclude" load as.
enum class DefaultsFor { AddJob, GlobalSettings };

// One job option, described once: where it is stored, cached, shown and typed, what it
// defaults to, and how it is given on the command line. Everything that loads, writes,
// shows, reads back or parses options walks this table.
struct JobOption {
  const char* key;  // settings key
  OptionKind kind;
  // Where the loaded value is cached: a number (Count, Size, Flag) or a text.
  int32_t TStoredDefaults::*cachedNumber = nullptr;
  std::string TStoredDefaults::*cachedText = nullptr;
  // The dialog's value: an edit's text or a box's tick (none for ImageTypes).
  std::string JobOptionValues::*text = nullptr;
  bool JobOptionValues::*ticked = nullptr;
  const char* control = nullptr;  // the control's object name in both dialogs
  OptionPage page = OptionPage::Shared;
  const char* caption = nullptr;  // a box's caption, an edit's label
  // What an absent value loads as, in the Add Job and in the global settings dialog; for a
  // count also what a value below 1 becomes, for a flag what a number other than 0 or 1 does.
  std::array<int32_t, 2> absentNumber{};
  std::array<const char*, 2> absentText{"", ""};
  int32_t flagFallback = 0;
  int32_t minimum = 0;  // a Number below it loads as its absent default
  // What the Add Job dialog says of a Number below its minimum.
  // (for a File, the words before a path that cannot be read)
  const char* rangeMessage = nullptr;
  // Command line: the option that sets the value (with a value unless a flag), the one that
  // clears a flag, what its value looks like, and its line of help.
  const char* cliName = nullptr;
  const char* cliOffName = nullptr;
  const char* cliValue = nullptr;
  const char* cliHelp = nullptr;
  // A value given on the command line also ticks this flag (a keyword filter's switch).
  const char* switchesOn = nullptr;
  // A Choice's values, in the order the dialogs list them.
  std::span<const OptionChoice> choices{};

  bool IsNumber() const { return cachedNumber != nullptr; }
};

// Every stored job option, in the order in which they are loaded and written.
std::span<const JobOption> JobOptions();
// The row of a key; throws std::out_of_range for a key that is no option.
const JobOption& Option(std::string_view key);
size_t OptionIndex(std::string_view key);

// The box of one wanted image type, in the order of ImageType (its position in the stored
// "downtype"). What the type is lives in the image format table.
struct ImageTypeOption {
  ImageType type;
  bool JobOptionValues::*wanted;  // the dialog's box
  const char* control;            // the box's object name
  const char* caption;            // the box's caption
  std::string_view Name() const { return FormatOf(type).name; }
};
std::span<const ImageTypeOption> ImageTypes();
// The types whose boxes are ticked.
ImageTypeSet WantedTypes(const JobOptionValues& values);

// The stored text of the wanted image types: one '1' or '0' per type.
std::string ImageTypesText(const JobOptionValues& values);
// Ticks the boxes from a stored text; positions past its end are off. A text of the six
// first types alone (stored before the others came) gives webp and avif its jpg position.
void TickImageTypes(const std::string& stored, JobOptionValues& values);
// The type name an extension stands for ("tiff" is "tif"); the extension itself otherwise.
std::string_view ImageTypeName(std::string_view extension);
bool IsImageTypeName(std::string_view name);
// The link type of an image whose URL names no image type: its content decides.
inline constexpr std::string_view kUntypedImage = "img";
// Whether a position of a stored "downtype" is on.
bool DownTypeOn(const std::string& downtype, size_t position);

// The Add Job dialog's words for a pixel size that is no "WxH".
inline constexpr char kPixelSizeMessage[] =
    "The pixel size should be given as width x height, for example 800x600";

inline constexpr char kPixelOrderMessage[] =
    "The maximum pixel size should be above the minimum pixel size";
// Whether the maximum pixel size is not below the minimum (a side of 0 is open).
inline bool PixelsInOrder(PixelSize minimum, PixelSize maximum) {
  return !((maximum.width > 0 && minimum.width > maximum.width) ||
           (maximum.height > 0 && minimum.height > maximum.height));
}

// Why the Add Job dialog would refuse this value of an option that has a range or a form
// of its own (a Number below its minimum, a File that cannot be read, Pixels that are no
// WxH), in that dialog's words; nothing when it is right or empty. A Number that is no
// whole number throws TrawlixError.
std::optional<std::string> ValueProblem(const JobOption& option, const std::string& text);

// The bytes a second of a Rate text ("200k" is 204800, "2M" 2097152, "" 0); nothing when it
// is no rate.
std::optional<int64_t> ParseRate(std::string_view text);

// One line of a Headers text: the header, and the host it goes to when it names one.
struct HeaderLine {
  std::string host;  // "[HOST]" before it: that host alone; empty: the start URL's site
  std::string line;  // "Name: value"
};
// The header lines of a Headers text (blank lines skipped); nothing when a line is no header,
// and then `problem` says which, without its value when it carries a secret.
std::optional<std::vector<HeaderLine>> ParseHeaderLines(const std::string& text,
                                                        std::string* problem = nullptr);

// The stored names of a Choice option's values, in order: "never, auto, always".
std::string ChoiceNames(const JobOption& option);

// The value of one option as the settings store writes it.
std::string StoredText(const JobOption& option, const JobOptionValues& values);

// The folder under which job folders are made when none is stored: ~/myimages/.
std::string DefaultSavePath();

}  // namespace trawlix
