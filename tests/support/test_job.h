#pragma once

#include <string>

#include "jobs/publicvar.h"

namespace trawlix::testing {

// The job record an accepted "Ok" leaves for a start-URL job with the stored defaults.
inline void FillStartUrlJob(Tjobinfo& job, const std::string& starturl,
                            const std::string& jobpath) {
  job.starturl = starturl;
  job.jobpath = jobpath;
  job.filetypes = ImageTypeSet::FromJoinedText("gifjpgjpegxbmpngbmp");
  job.maxpage = 1000;
  job.maximage = 5000;
  job.searchdepth = 3;
  job.concurrentdownloads = 3;
  job.enginekind = -1;
}

}  // namespace trawlix::testing
