#pragma once

#include <string>
#include <vector>

#include "platform/expected.h"
#include "transport/image_download.h"

namespace trawlix {

// One image of a job folder as the window lists it.
struct ListedImage {
  std::string file;    // the whole path
  std::string url{};   // empty for a file the record does not know
  std::string page{};  // the page that linked it
  SearchResultInfo result{};
};

// The images of a job folder without running a job: those its record knows and that are
// still there, in the record's order, then the image files beside them that the record does
// not know (hidden and partial files left out), by name. Only reads: a running job's folder
// can be listed.
Expected<std::vector<ListedImage>, std::string> ListJobFolder(const std::string& folder);

}  // namespace trawlix
