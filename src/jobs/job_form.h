#pragma once

#include <string>

#include "jobs/publicvar.h"
#include "platform/prompter.h"

namespace trawlix {

// The Add Job dialog's controls as the user left them: texts as typed, boxes as ticked.
// The initial values are the dialog's design-time ones.
struct TAddJobForm {
  bool startUrlJob = true;  // Ro_starturl selected; otherwise a search-engine keyword job
  std::string url = "http://";
  std::string engine;  // cb_Searchengineer's text
  std::string keyword;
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
};

// The form as the Add Job dialog shows it: the stored defaults of the rows that loaded,
// design-time values for the rest.
struct SettingsLoad;
TAddJobForm FormFromDefaults(const TStoredDefaults& defaults, const SettingsLoad& load);

// Scheme and host of each image-search engine's query URL; tests point them elsewhere.
struct SearchEndpoints {
  std::string yahoo = "http://images.search.yahoo.com";
  std::string google = "http://images.google.com";
};

// The Add Job dialog's "Ok": checks the form step by step and fills shared.jobinfo as the
// checks pass. A failed check is shown through prompter and ends it; a count that is
// not a whole number goes to the standard error box. Sets and returns jobaccepted.
bool JobFromForm(const TAddJobForm& form, TPublicVar& shared, Prompter& prompter,
                 const SearchEndpoints& endpoints = {});

// A keyword as it goes into a query URL: every byte but letters, digits and -._~
// percent-encoded.
std::string PercentEncodeKeyword(const std::string& keyword);

// A text made fit to be one folder or file name: no separator or control character,
// not "." or "..", not empty, at most 255 bytes with its extension kept.
std::string SafeFileName(const std::string& name);

}  // namespace trawlix
