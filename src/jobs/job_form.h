#pragma once

#include <string>

#include "jobs/job_options.h"
#include "jobs/publicvar.h"
#include "jobs/search_engines.h"
#include "jobs/settings_store.h"
#include "platform/prompter.h"

namespace trawlix {

// The Add Job dialog's controls as the user left them: the job kind with its URL or search,
// and the job options. The initial values are the dialog's design-time ones.
struct TAddJobForm : JobOptionValues {
  bool startUrlJob = true;  // Ro_starturl selected; otherwise a search-engine keyword job
  std::string url = "http://";
  std::string engine;  // cb_Searchengineer's text
  std::string keyword;
  bool fresh = false;  // ck_fresh: what the folder's record holds is fetched again
  // A login given apart from the URL (the command line's --user and its password), for the
  // start URL's origin alone; never stored.
  std::string loginUser{};
  std::string loginPassword{};
};

// The form as the Add Job dialog shows it: the stored defaults of the rows that loaded,
// design-time values for the rest.
TAddJobForm FormFromDefaults(const TStoredDefaults& defaults, const SettingsLoad& load);

// Scheme and host of each image-search engine's query URL; tests point them elsewhere.
struct SearchEndpoints {
  std::string yahoo = "http://images.search.yahoo.com";
  std::string google = "http://images.google.com";
  // The engines described as data, which the combo box lists after the two above.
  const EngineCatalog* described = nullptr;
};

// An engine described as data is a keyword job's enginekind 3.
inline constexpr int32_t kDescribedEngine = 3;

// The checks and fills of the job options, in the Add Job dialog's order and words: the one
// check of both dialogs, so the global settings dialog stores nothing a job would refuse.
// A failed check is shown through prompter and ends it (a count that is no whole number
// throws TrawlixError). What depends on the job's URL or search (its folder, the site its
// headers go to) is left to JobFromForm.
bool FillJobOptions(const JobOptionValues& values, Tjobinfo& job, Prompter& prompter);

// The Add Job dialog's "Ok": checks the form step by step and fills shared.jobinfo as the
// checks pass. A failed check is shown through prompter and ends it; a count that is
// not a whole number goes to the standard error box. Sets and returns jobaccepted.
bool JobFromForm(const TAddJobForm& form, TPublicVar& shared, Prompter& prompter,
                 const SearchEndpoints& endpoints = {});

}  // namespace trawlix
