#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace trawlix {

// An error the user has to see: the engine throws it, the event-handler boundary
// catches it and shows its text through the Prompter. It never leaves a Qt slot.
class TrawlixError : public std::runtime_error {
 public:
  explicit TrawlixError(const std::string& message) : std::runtime_error(message) {}
};

// The system's messages carry one '%s' for the offending text.
std::string FormatWithArgument(std::string_view pattern, std::string_view argument);

}  // namespace trawlix
