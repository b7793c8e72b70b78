#pragma once

#include <string>

#include "platform/expected.h"

namespace trawlix {

// The password a file holds: its first line, without its line end. Says why there is none.
Expected<std::string, std::string> ReadPasswordFile(const std::string& path);

// A password typed on the controlling terminal after prompt, not echoed. Says why there is
// none (no terminal).
Expected<std::string, std::string> AskPassword(const std::string& prompt);

}  // namespace trawlix
