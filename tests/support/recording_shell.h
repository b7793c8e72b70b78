#pragma once

#include <string>
#include <vector>

#include "platform/shell_open.h"

namespace trawlix::testing {

// Records what the program asks the desktop to open.
class RecordingShell final : public ShellOpener {
 public:
  bool Open(const std::string& target) override {
    opened.push_back(target);
    return true;
  }
  std::vector<std::string> opened;
};

}  // namespace trawlix::testing
