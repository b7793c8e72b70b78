#pragma once

#include <string>
#include <vector>

#include "platform/expected.h"
#include "transport/image_facts.h"

namespace trawlix {

// The images of a job folder without running a job (each its whole path, and what the
// record says of it): those its record knows and that are
// still there, in the record's order, then the image files beside them that the record does
// not know (hidden and partial files left out), by name. Only reads: a running job's folder
// can be listed.
Expected<std::vector<ImageFacts>, std::string> ListJobFolder(const std::string& folder);

}  // namespace trawlix
